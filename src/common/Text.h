// Small text helpers shared by the player and the database manager.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavr {

// Strips blanks and NUL characters from both ends: record texts are blank-padded on disk and
// some writers padded with NUL bytes instead.
std::string TrimText(std::string_view text);

// "5" -> "05", "12" -> "12", "123" -> "123". Negative input is written as its plain decimal.
std::string TwoDigits(std::int64_t n);

// mm:ss of a non-negative millisecond count; 205000 -> "03:25".
std::string FormatMinSec(std::int64_t ms);

// How numbers stand inside session-log lines: a leading blank for zero and positive values,
// a minus sign for negative ones ("CDControl: " + LogNumber(2) == "CDControl:  2").
std::string LogNumber(std::int64_t n);

}  // namespace tavr
