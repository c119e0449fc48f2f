/*
 * Small formatting helpers for padded record texts, times and log numbers; FormatMinSec builds on
 * TwoDigits.
 */
#include "common/Text.h"

namespace tavr {

std::string TrimText(std::string_view text) {
    auto isPad = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isPad(text[begin]))
        ++begin;
    // Empty or all-padding text yields an empty string, because this loop stops at begin.
    while (end > begin && isPad(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TwoDigits(std::int64_t n) {
    std::string digits = std::to_string(n);
    // Only 0..9 gain the zero, so -5 stays "-5".
    if (n >= 0 && n < 10) return "0" + digits;
    return digits;
}

std::string FormatMinSec(std::int64_t ms) {
    // Leftover milliseconds are dropped: 205999 gives "03:25". Minutes above 99 print in full, so
    // 6000000 gives "100:00".
    const std::int64_t minutes = ms / 60000;
    const std::int64_t seconds = (ms - 60000 * minutes) / 1000;
    return TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

std::string LogNumber(std::int64_t n) {
    if (n < 0) return std::to_string(n);
    return " " + std::to_string(n);
}

}  // namespace tavr
