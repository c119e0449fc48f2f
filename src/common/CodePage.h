// Record texts are Windows-1252 on disk and UTF-8 everywhere else.
#pragma once

#include <string>
#include <string_view>

namespace tavr {

std::string Cp1252ToUtf8(std::string_view bytes);
// The character one byte stands for.
char32_t Cp1252CodePoint(unsigned char byte);

// A character that Windows-1252 cannot hold becomes '?'; malformed UTF-8 bytes do too.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace tavr
