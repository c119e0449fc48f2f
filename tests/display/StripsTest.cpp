#include "display/Strips.h"

#include <gtest/gtest.h>

#include <set>

namespace tavr {
namespace {

const StripSet& S() {
    return PanelStrips();
}

std::set<QRgb> ColoursOf(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours;
}

bool AllBlack(const QImage& image, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != led::kBlack) return false;
        }
    }
    return true;
}

TEST(Strips, HaveTheirFixedSizes) {
    const struct {
        const QImage* strip;
        QSize size;
    } cases[] = {
        {&S().Number[0], {170, 24}}, {&S().Number[1], {118, 16}}, {&S().Number[2], {170, 24}},
        {&S().Number[3], {118, 16}}, {&S().Number[4], {336, 38}}, {&S().LEDBar, {12, 95}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.strip->size(), c.size);
}

TEST(Strips, AreDrawnTheSameEveryTime) {
    const StripSet again = MakeStrips();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(again.Number[i], S().Number[i]) << "Number " << i;
    EXPECT_EQ(again.LEDBar, S().LEDBar);
}

TEST(Strips, UseOnlyTheirPaletteColours) {
    using namespace led;
    const std::set<QRgb> lowContrast{kBlack, kGreen, kDarkGreen};
    const std::set<QRgb> highContrast{kBlack, kGreen};
    EXPECT_EQ(ColoursOf(S().Number[0]), lowContrast);
    EXPECT_EQ(ColoursOf(S().Number[1]), lowContrast);
    EXPECT_EQ(ColoursOf(S().Number[2]), highContrast);
    EXPECT_EQ(ColoursOf(S().Number[3]), highContrast);
    EXPECT_EQ(ColoursOf(S().Number[4]),
              (std::set<QRgb>{kBlack, kGreen, kDarkGreen, kYellow, kRed, kDarkRed}));
    EXPECT_EQ(ColoursOf(S().LEDBar),
              (std::set<QRgb>{kBlack, kGreen, kDarkGreen, kYellow, kDarkYellow, kRed, kDarkRed}));
}

// Glyph cells of the digit strips, as (x, width) in the large and the small strip.
struct DigitCells {
    int index;  // into Number
    const strip::DigitGeometry* g;
};
const DigitCells kDigitStrips[] = {
    {0, &strip::kLarge}, {1, &strip::kSmall}, {2, &strip::kLarge}, {3, &strip::kSmall}};

QImage Glyph(int index, int x, int width) {
    const QImage& s = S().Number[index];
    return s.copy(x, 0, width, s.height());
}

TEST(DigitStrips, HoldTenDistinctDigitsAMinusABlankAndTwoColons) {
    for (const auto& c : kDigitStrips) {
        SCOPED_TRACE(c.index);
        const strip::DigitGeometry& g = *c.g;
        std::vector<QImage> glyphs;
        for (int d = 0; d <= 9; ++d)
            glyphs.push_back(Glyph(c.index, g.DigitX(d), g.Width));
        glyphs.push_back(Glyph(c.index, g.Minus, g.Width));
        glyphs.push_back(Glyph(c.index, g.Blank, g.Width));
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
                EXPECT_NE(glyphs[i], glyphs[j]) << "glyphs " << i << " and " << j;
            }
        }
        EXPECT_NE(Glyph(c.index, g.Colon, g.ColonWidth),
                  Glyph(c.index, g.BlankColon, g.ColonWidth));
        // Nothing is lit on the blank glyphs; 8 and the colon have lit pixels.
        EXPECT_FALSE(ColoursOf(Glyph(c.index, g.Blank, g.Width)).contains(led::kGreen));
        EXPECT_FALSE(ColoursOf(Glyph(c.index, g.BlankColon, g.ColonWidth)).contains(led::kGreen));
        EXPECT_TRUE(ColoursOf(Glyph(c.index, g.DigitX(8), g.Width)).contains(led::kGreen));
        EXPECT_TRUE(ColoursOf(Glyph(c.index, g.Colon, g.ColonWidth)).contains(led::kGreen));
    }
}

TEST(DigitStrips, DrawUnlitSegmentsDottedInLowContrastAndBlackInHighContrast) {
    // Every pixel that is lit in 8 is part of a segment; in the blank digit it is unlit.
    for (const auto& c : kDigitStrips) {
        SCOPED_TRACE(c.index);
        const strip::DigitGeometry& g = *c.g;
        const QImage eight = Glyph(c.index, g.DigitX(8), g.Width);
        const QImage blank = Glyph(c.index, g.Blank, g.Width);
        const bool high = c.index >= 2;
        for (int y = 0; y < eight.height(); ++y) {
            for (int x = 0; x < eight.width(); ++x) {
                // Unlit segments are a checkerboard of dark green dots in low contrast.
                const QRgb unlit = !high && (x + y) % 2 == 0 ? led::kDarkGreen : led::kBlack;
                EXPECT_EQ(blank.pixel(x, y), eight.pixel(x, y) == led::kGreen ? unlit : led::kBlack)
                    << x << "," << y;
            }
        }
    }
}

TEST(DigitStrips, LitSegmentsAreBrightGreen) {
    // The middle of the top segment of the large 7 and of the small 7.
    EXPECT_EQ(S().Number[0].pixel(13 * 7 + 6, 2), led::kGreen);
    EXPECT_EQ(S().Number[2].pixel(13 * 7 + 6, 2), led::kGreen);
    EXPECT_EQ(S().Number[1].pixel(9 * 7 + 4, 1), led::kGreen);
    EXPECT_EQ(S().Number[3].pixel(9 * 7 + 4, 1), led::kGreen);
    // The 1 has no top segment: dotted in low contrast, black in high contrast.
    EXPECT_EQ(S().Number[0].pixel(13 * 1 + 6, 2), led::kDarkGreen);
    EXPECT_EQ(S().Number[0].pixel(13 * 1 + 5, 2), led::kBlack);
    EXPECT_EQ(S().Number[2].pixel(13 * 1 + 6, 2), led::kBlack);
}

TEST(GridStrip, CellsHaveTheColourOfTheirStateAndBlackGapsBetween) {
    using namespace strip;
    const QImage& grid = S().Number[4];
    const struct {
        int x, y;
        QRgb colour;
    } tiles[] = {
        {0, 0, led::kDarkGreen}, {224, 0, led::kDarkGreen},  // tracks 1, 17 unlit
        {0, 6, led::kDarkGreen}, {210, 6, led::kDarkGreen},  // tracks 25, 40 unlit
        {224, 6, led::kDarkRed}, {322, 6, led::kDarkRed},    // bookmarks 1, 8 empty
        {0, 12, led::kGreen},    {322, 12, led::kGreen},     // tracks 1, 24 lit
        {0, 18, led::kGreen},    {224, 18, led::kRed},       // track 25 lit, bookmark set
        {0, 24, led::kYellow},   {322, 24, led::kYellow},    // tracks 1, 24 current
        {210, 30, led::kYellow}, {224, 30, led::kRed},       // track 40, bookmark red
    };
    for (const auto& t : tiles) {
        // The top left corner and the top row are the tile's colour.
        EXPECT_EQ(grid.pixel(t.x, t.y), t.colour) << t.x << "," << t.y;
        EXPECT_EQ(grid.pixel(t.x + kCellWidth - 1, t.y), t.colour) << t.x << "," << t.y;
    }
    for (int cell = 0; cell < 24; ++cell) {
        EXPECT_TRUE(AllBlack(grid, QRect(kCellPitch * cell + kCellWidth, 0, 3, 36))) << cell;
    }
    // Selection mark: a green bar, and next to it the black "no mark".
    for (int x = 0; x < kMarkWidth; ++x) {
        EXPECT_EQ(grid.pixel(x, 36), led::kGreen);
        EXPECT_EQ(grid.pixel(x, 37), led::kGreen);
    }
    EXPECT_TRUE(AllBlack(grid, QRect(kNoMarkX, kMarkY, kMarkWidth, kMarkHeight)));
    EXPECT_TRUE(AllBlack(grid, QRect(kMarkWidth, kMarkY, 1, kMarkHeight)));
}

TEST(GridStrip, EachCellShowsItsOwnNumber) {
    using namespace strip;
    const QImage& grid = S().Number[4];
    // In one state row, no two cells look alike, and the same number looks the same in every
    // state (only the colour differs).
    std::vector<QImage> cells;
    for (int k = 0; k < 24; ++k)
        cells.push_back(grid.copy(kCellPitch * k, kLitY, kCellWidth, 6));
    for (int k = 0; k < 16; ++k) {
        cells.push_back(grid.copy(kCellPitch * k, kLitY + 6, kCellWidth, 6));
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (std::size_t j = i + 1; j < cells.size(); ++j)
            EXPECT_NE(cells[i], cells[j]);
    }
    for (int k = 0; k < 24; ++k) {
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < kCellWidth; ++x) {
                const bool litBlack = grid.pixel(kCellPitch * k + x, kLitY + y) == led::kBlack;
                EXPECT_EQ(grid.pixel(kCellPitch * k + x, kUnlitY + y) == led::kBlack, litBlack);
                EXPECT_EQ(grid.pixel(kCellPitch * k + x, kCurrentY + y) == led::kBlack, litBlack);
            }
        }
    }
}

TEST(LedBarStrip, HasFourRedEightYellowAndTwentyGreenLedsOnAPitchOfThree) {
    using namespace strip;
    const QImage& bar = S().LEDBar;
    for (int i = 0; i < kLedCount; ++i) {
        const QRgb lit = i < 4 ? led::kRed : i < 12 ? led::kYellow : led::kGreen;
        const QRgb unlit = i < 4 ? led::kDarkRed : i < 12 ? led::kDarkYellow : led::kDarkGreen;
        SCOPED_TRACE(i);
        for (int y = 3 * i; y < 3 * i + 2; ++y) {
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(bar.pixel(kLitColumnX + x, y), lit);
                // Unlit: a checkerboard of the dark colour.
                EXPECT_EQ(bar.pixel(x, y), (x + y) % 2 == 0 ? unlit : led::kBlack);
            }
        }
        if (3 * i + 2 < kLedBarHeight) {
            EXPECT_TRUE(AllBlack(bar, QRect(0, 3 * i + 2, 12, 1)));
        }
    }
}

}  // namespace
}  // namespace tavr
