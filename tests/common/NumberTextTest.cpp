/*
 * Checks, table by table, how text is read as a number and how a double is rounded to 16-bit and
 * 32-bit integers, with the failing input named in each message.
 */
#include "common/NumberText.h"

#include <gtest/gtest.h>

namespace tavr {
namespace {

// The table fixes the reading: no leading number gives 0, and &H text of up to four digits is
// taken as a signed 16-bit value, so &HFFFF is -1 while &H10000 stays 65536; eight digits wrap as
// 32 bits, 0x80008000 being 2147516416 minus 2^32, or -2147450880.
TEST(NumberOfText, ReadsTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},
        {"word", 0},
        {"500", 500},
        {"500ms and more", 500},
        {" 2670", 2670},
        {"1 5", 15},  // blanks inside the number are ignored
        {"\t-1\n20", -120},
        {"0.4", 0.4},
        {"2.5", 2.5},
        {"-5", -5},
        {"+7", 7},
        {".5", 0.5},
        {"1E3", 1000},
        {"1.5e-1x", 0.15},
        {"2E", 2},  // an exponent without digits is not part of the number
        {"&H10", 16},
        {"&hFF", 255},
        {"&HFFFF", -1},
        {"&H10000", 65536},
        {"&H80008000", -2147450880.0},
        {"&HFFFFFFFF", -1},
        {"&O17", 15},
        {"&O9", 0},
        {"&X1", 0},
        {"-", 0},
        {"--1", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NumberOfText(c.text), c.value) << c.text;
}

// Halves go to the even neighbour (0.5 to 0, 1.5 and 2.5 to 2), and values past a type's range
// clamp to its limit: 45000 is 32767 in 16 bits but stays 45000 in 32.
TEST(Rounding, HalfToEvenAndSaturating) {
    const struct {
        double value;
        int r16;
        long r32;
    } cases[] = {
        {0.4, 0, 0},
        {0.5, 0, 0},
        {1.5, 2, 2},
        {2.5, 2, 2},
        {-2.5, -2, -2},
        {-0.6, -1, -1},
        {32767.4, 32767, 32767},
        {45000, 32767, 45000},
        {-40000, -32768, -40000},
        {3e10, 32767, 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToInt16(c.value), c.r16) << c.value;
        EXPECT_EQ(RoundToInt32(c.value), c.r32) << c.value;
    }
}

}  // namespace
}  // namespace tavr
