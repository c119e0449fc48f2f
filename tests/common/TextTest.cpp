/*
 * Tests the text helpers: trimming padding from fields, two-digit numbers, minutes and seconds
 * from milliseconds, and numbers as they appear in the log.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

namespace tavr {
namespace {

// The std::string(ptr, 10) form keeps the embedded NULs that a plain literal would cut short, so
// NULs mixed with blanks are tested as padding.
TEST(TrimText, StripsBlanksAndNulsFromBothEnds) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {std::string(40, '\0'), ""},
        {"  Abbey Road   ", "Abbey Road"},
        {std::string("\0 \0Title \0", 10), "Title"},
        {"Inner  blanks stay", "Inner  blanks stay"},
        {"\tTab\t", "\tTab\t"},  // only blanks and NUL are padding
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimText(c.in), c.out) << '"' << c.in << '"';
}

TEST(TwoDigits, PadsSingleDigits) {
    EXPECT_EQ(TwoDigits(0), "00");
    EXPECT_EQ(TwoDigits(5), "05");
    EXPECT_EQ(TwoDigits(12), "12");
    EXPECT_EQ(TwoDigits(123), "123");
}

// Milliseconds are cut down to whole seconds, so 59999 gives 00:59; 205000 ms is 205 s, or 03:25;
// minutes are not capped at two digits, as 100:00 shows.
TEST(FormatMinSec, MinutesAndSeconds) {
    EXPECT_EQ(FormatMinSec(0), "00:00");
    EXPECT_EQ(FormatMinSec(999), "00:00");
    EXPECT_EQ(FormatMinSec(205000), "03:25");
    EXPECT_EQ(FormatMinSec(59999), "00:59");
    EXPECT_EQ(FormatMinSec(6000000), "100:00");
}

// Zero and positive numbers take a leading blank where a minus would go, so appending LogNumber(2)
// to "CDControl: " gives two blanks.
TEST(LogNumber, LeadingBlankForZeroAndPositive) {
    EXPECT_EQ("CDControl: " + LogNumber(2), "CDControl:  2");
    EXPECT_EQ(LogNumber(0), " 0");
    EXPECT_EQ(LogNumber(-1), "-1");
}

}  // namespace
}  // namespace tavr
