#include "display/Drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavr {
namespace {

constexpr int kBlank = -1;  // the blank digit
constexpr int kColon = -2;
constexpr int kBlankColon = -3;

// What a digit box should show: glyphs of the strip, each at a box x.
struct Placed {
    int glyph;  // 0..9 or one of the constants above
    int x;
};

int StripX(const strip::DigitGeometry& g, int glyph) {
    switch (glyph) {
        case kBlank:
            return g.Blank;
        case kColon:
            return g.Colon;
        case kBlankColon:
            return g.BlankColon;
        default:
            return g.DigitX(glyph);
    }
}

// The box as it should look: black, with each glyph copied in pixel by pixel.
QImage Expected(QSize box, const QImage& strip, const strip::DigitGeometry& g,
                const std::vector<Placed>& glyphs) {
    QImage expected(box, QImage::Format_RGB32);
    expected.fill(led::kBlack);
    for (const Placed& p : glyphs) {
        const int width = p.glyph == kColon || p.glyph == kBlankColon ? g.ColonWidth : g.Width;
        for (int y = 0; y < g.Height; ++y) {
            for (int x = 0; x < width; ++x) {
                expected.setPixel(p.x + x, y, strip.pixel(StripX(g, p.glyph) + x, y));
            }
        }
    }
    return expected;
}

const QImage& DigitStrip(int contrast, bool large) {
    return PanelStrips().Number[(contrast == 0 ? 0 : 2) + (large ? 0 : 1)];
}

struct NumberCase {
    const char* tag;
    int flag;
    int tens, units;
};

const NumberCase kNumberCases[] = {
    {"7", 0, 0, 7},
    {"7", 1, kBlank, 7},
    {"7", 2, 0, 7},  // only flag 1 blanks a leading zero
    {"7", -1, 0, 7},
    {"10", 1, 1, 0},
    {"0", 1, kBlank, 0},
    {"123", 0, 2, 3},  // only the last two digits show
    {"123", 1, 2, 3},
    {"100", 1, kBlank, 0},
    {"-1", 0, kBlank, kBlank},
    {"-1", 1, kBlank, kBlank},
    {"-0.5", 0, kBlank, kBlank},
    {"7.9", 0, 0, 7},  // whole numbers are truncated
    {"", 0, 0, 0},     // no leading number: 0
    {"abc", 0, 0, 0},
    {"abc", 1, kBlank, 0},
    {"42 tracks", 0, 4, 2},
    {"&H10", 0, 1, 6},
    {"1E300", 0, 0, 0},  // beyond any integer: saturates instead of overflowing
};

TEST(DrawNumber, ShowsTheLastTwoDigitsOfTheTag) {
    for (int contrast : {0, 2}) {
        for (bool large : {true, false}) {
            const strip::DigitGeometry& g = large ? strip::kLarge : strip::kSmall;
            const QSize size = large ? kBigNumberBox : kSmallNumberBox;
            const int unitsX = large ? 15 : 11;
            for (const NumberCase& c : kNumberCases) {
                SCOPED_TRACE(std::string(large ? "big " : "small ") + c.tag + " flag " +
                             std::to_string(c.flag) + " contrast " + std::to_string(contrast));
                BoxImage box(size);
                box.Tag = c.tag;
                int copies = 0;
                const DrawSource source{&PanelStrips(), contrast, &copies};
                large ? DrawBigNumber(box, c.flag, source) : DrawSmallNumber(box, c.flag, source);
                EXPECT_EQ(box.Image, Expected(size, DigitStrip(contrast, large), g,
                                              {{c.tens, 0}, {c.units, unitsX}}));
                EXPECT_EQ(copies, 2);
            }
        }
    }
}

TEST(DrawNumber, GlyphsAreExactCellsOfTheStrip) {
    // The acceptance cases, region by region against the strip cells.
    const QImage& large = PanelStrips().Number[0];
    auto cell = [&](int x) { return large.copy(x, 0, 13, 24); };
    const struct {
        const char* tag;
        int flag;
        int tensX, unitsX;  // strip x of the glyphs expected at box x 0 and 15
    } cases[] = {
        {"7", 0, 0, 13 * 7},
        {"7", 1, 143, 13 * 7},
        {"123", 0, 13 * 2, 13 * 3},
        {"-1", 0, 143, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        BoxImage box(kBigNumberBox);
        box.Tag = c.tag;
        DrawBigNumber(box, c.flag);
        EXPECT_EQ(box.Image.copy(0, 0, 13, 24), cell(c.tensX));
        EXPECT_EQ(box.Image.copy(15, 0, 13, 24), cell(c.unitsX));
    }
}

TEST(DrawNumber, HighContrastUsesTheSecondPair) {
    BoxImage low(kSmallNumberBox), high(kSmallNumberBox);
    low.Tag = high.Tag = "-1";
    DrawSmallNumber(low, 0, {&PanelStrips(), 0, nullptr});
    DrawSmallNumber(high, 0, {&PanelStrips(), 2, nullptr});
    EXPECT_NE(low.Image, high.Image);  // dotted blanks against black ones
    BoxImage other(kSmallNumberBox);
    other.Tag = "-1";
    DrawSmallNumber(other, 0, {&PanelStrips(), 7, nullptr});  // any non-zero is high contrast
    EXPECT_EQ(other.Image, high.Image);
}

struct TimeCase {
    const char* tag;
    int flag;
    int minuteTens, minuteUnits, colon, secondTens, secondUnits;
};

const TimeCase kTimeCases[] = {
    {"0", 1, kBlank, 0, kColon, 0, 0},
    {"0", 0, 0, 0, kColon, 0, 0},
    {"4503000", 1, 7, 5, kColon, 0, 3},  // 75:03
    {"205000", 1, kBlank, 3, kColon, 2, 5},
    {"205999", 0, 0, 3, kColon, 2, 5},  // seconds are truncated
    {"205000", 2, 0, 3, kColon, 2, 5},  // only flag 1 blanks the leading zero
    {"3599999", 1, 5, 9, kColon, 5, 9},
    {"6000000", 1, kBlank, 0, kColon, 0, 0},  // 100 minutes: the last two digits
    {"6659000", 0, 1, 0, kColon, 5, 9},       // 110:59
    {"-1000", 1, kBlank, kBlank, kBlankColon, kBlank, kBlank},
    {"-1", 0, kBlank, kBlank, kBlankColon, kBlank, kBlank},
    {"stopped", 1, kBlank, 0, kColon, 0, 0},
};

TEST(DrawTime, ShowsMinutesAndSeconds) {
    for (int contrast : {0, 2}) {
        for (bool large : {true, false}) {
            const strip::DigitGeometry& g = large ? strip::kLarge : strip::kSmall;
            const QSize size = large ? kBigTimeBox : kSmallTimeBox;
            const int at[5] = {0, large ? 15 : 11, large ? 28 : 20, large ? 35 : 25,
                               large ? 50 : 36};
            for (const TimeCase& c : kTimeCases) {
                SCOPED_TRACE(std::string(large ? "big " : "small ") + c.tag + " flag " +
                             std::to_string(c.flag) + " contrast " + std::to_string(contrast));
                BoxImage box(size);
                box.Tag = c.tag;
                int copies = 0;
                const DrawSource source{&PanelStrips(), contrast, &copies};
                large ? DrawBigTime(box, c.flag, source) : DrawSmallTime(box, c.flag, source);
                EXPECT_EQ(box.Image, Expected(size, DigitStrip(contrast, large), g,
                                              {{c.minuteTens, at[0]},
                                               {c.minuteUnits, at[1]},
                                               {c.colon, at[2]},
                                               {c.secondTens, at[3]},
                                               {c.secondUnits, at[4]}}));
                EXPECT_EQ(copies, 5);
            }
        }
    }
}

TEST(DrawTime, SmallTimeRegionsAreExactCellsOfTheStrip) {
    const QImage& small = PanelStrips().Number[1];
    auto cell = [&](int x, int w) { return small.copy(x, 0, w, 16); };
    const struct {
        const char* tag;
        int stripX[5];  // glyphs at box x 0, 11, 20 (colon), 25, 36
    } cases[] = {
        {"0", {99, 0, 108, 0, 0}},
        {"4503000", {63, 45, 108, 0, 27}},
        {"-1000", {99, 99, 113, 99, 99}},
    };
    const int boxX[5] = {0, 11, 20, 25, 36};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        BoxImage box(kSmallTimeBox);
        box.Tag = c.tag;
        DrawSmallTime(box, 1);
        for (int i = 0; i < 5; ++i) {
            const int w = i == 2 ? 5 : 9;
            EXPECT_EQ(box.Image.copy(boxX[i], 0, w, 16), cell(c.stripX[i], w)) << i;
        }
    }
}

TEST(DrawTime, BigTimeOfAHundredMinutesShowsBlankZeroColonZeroZero) {
    const QImage& large = PanelStrips().Number[0];
    BoxImage box(kBigTimeBox);
    box.Tag = "6000000";
    DrawBigTime(box, 1);
    EXPECT_EQ(box.Image.copy(0, 0, 13, 24), large.copy(143, 0, 13, 24));
    EXPECT_EQ(box.Image.copy(15, 0, 13, 24), large.copy(0, 0, 13, 24));
    EXPECT_EQ(box.Image.copy(28, 0, 7, 24), large.copy(156, 0, 7, 24));
    EXPECT_EQ(box.Image.copy(35, 0, 13, 24), large.copy(0, 0, 13, 24));
    EXPECT_EQ(box.Image.copy(50, 0, 13, 24), large.copy(0, 0, 13, 24));
}

TEST(DrawTime, ARedrawReplacesEveryGlyph) {
    BoxImage box(kBigTimeBox), fresh(kBigTimeBox);
    box.Tag = "4503000";
    DrawBigTime(box, 1);
    box.Tag = fresh.Tag = "-1";
    DrawBigTime(box, 1);
    DrawBigTime(fresh, 1);
    EXPECT_EQ(box.Image, fresh.Image);
}

// Volume bar: per column, the rows above `top` come from the unlit LEDs and the rows from
// `top` down from the lit LEDs at the same strip rows.
struct VolumeCase {
    const char* tag;
    int leftTop, rightTop;
};

const VolumeCase kVolumeCases[] = {
    {"0", 95, 95},           {"-1", 0, 0},      // &HFFFFFFFF: both channels full
    {"-2147450880", 48, 48},                    // &H80008000: both at half; 47.5 rows round to 48
    {"&H80008000", 48, 48},  {"65535", 0, 95},  // left full, right silent
    {"-65536", 95, 0},                          // &HFFFF0000
    {"16384", 71, 95},                          // left level 64: 23.75 rows lit
    {"32512", 48, 95},                          // left level 127: 47.13 rows lit
    {"65024", 1, 95},       // &HFE00 as a 32-bit word: level 254, 94.26 rows lit
    {"&HFE00", 1, 0},       // a 16-bit hexadecimal text is negative: the high half is set
    {"&HFF", 95, 95},       // only the low byte: level 0
    {"4294967295", 0, 48},  // saturates to &H7FFFFFFF: right level 127
    {"text", 95, 95},
};

TEST(DrawVolumeBar, FillsEachColumnFromTheBottom) {
    const QImage& bar = PanelStrips().LEDBar;
    for (const VolumeCase& c : kVolumeCases) {
        SCOPED_TRACE(c.tag);
        BoxImage box(kVolumeBarBox);
        // Start from the opposite picture so every row must be drawn.
        box.Tag = "-1";
        DrawVolumeBar(box);
        box.Tag = c.tag;
        DrawVolumeBar(box);
        const int tops[2] = {c.leftTop, c.rightTop};
        const int xs[2] = {0, 7};
        for (int channel = 0; channel < 2; ++channel) {
            const int top = tops[channel], x = xs[channel];
            EXPECT_EQ(box.Image.copy(x, 0, 6, top), bar.copy(0, 0, 6, top)) << channel;
            EXPECT_EQ(box.Image.copy(x, top, 6, 95 - top), bar.copy(6, top, 6, 95 - top))
                << channel;
        }
        for (int y = 0; y < 95; ++y)
            EXPECT_EQ(box.Image.pixel(6, y), led::kBlack) << y;
    }
}

TEST(DrawVolumeBar, HalfVolumeStaysInsideTheBar) {
    BoxImage box(kVolumeBarBox);
    box.Tag = "-2147450880";
    int copies = 0;
    DrawVolumeBar(box, {&PanelStrips(), 0, &copies});
    EXPECT_EQ(copies, 4);
    // The lowest LED of both columns is lit, the LED at the top is not.
    EXPECT_EQ(box.Image.pixel(0, 94), led::kGreen);
    EXPECT_EQ(box.Image.pixel(7, 94), led::kGreen);
    EXPECT_EQ(box.Image.pixel(0, 0), led::kDarkRed);
    EXPECT_EQ(box.Image.pixel(1, 48), led::kGreen);      // the LED at rows 48 and 49: lit
    EXPECT_EQ(box.Image.pixel(1, 45), led::kDarkGreen);  // the one above it: unlit
}

TEST(Drawing, ABoxWithoutAnImageIsLeftAlone) {
    BoxImage box;
    box.Tag = "12";
    int copies = 0;
    const DrawSource source{&PanelStrips(), 0, &copies};
    DrawBigNumber(box, 0, source);
    DrawSmallTime(box, 0, source);
    DrawVolumeBar(box, source);
    EXPECT_EQ(copies, 0);
    EXPECT_TRUE(box.Image.isNull());
}

}  // namespace
}  // namespace tavr
