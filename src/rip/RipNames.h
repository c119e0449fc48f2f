// The names a rip gives its folder and files: readable on every file system and desktop, and
// never those of files already there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavr::rip {

// The text as a file name: / \ : * ? " < > | and control characters, a leading dot and
// trailing dots and blanks become '_'; a name too long for a file system is cut (at a
// character's boundary) to leave room for what follows it. Empty stays empty.
std::string SafeFileName(std::string_view text);

// Makes the folder `name` in dir (and dir itself), or "name (2)", "name (3)"... when that
// exists, so that a rip never writes among an earlier one's files. Throws RipError.
std::filesystem::path MakeNewFolder(const std::filesystem::path& dir, const std::string& name);

}  // namespace tavr::rip
