#include "display/Strips.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "display/PixelFont.h"
#include "display/Scale.h"

namespace tavr {

namespace {

// Seven-segment glyphs as pixel art: each letter marks a pixel of that segment (a top, b top
// right, c bottom right, d bottom, e bottom left, f top left, g middle, p colon dot). The
// segments taper at their ends like the segments of a real LED display, so neighbouring
// segments touch at most at a corner and an unlit segment still reads as a separate bar.
constexpr std::string_view kLargeDigit[24] = {
    ".............",  //
    "....aaaaa....",  //
    "...aaaaaaa...",  //
    "..f.aaaaa.b..",  //
    ".fff.....bbb.",  //
    ".fff.....bbb.",  //
    ".fff.....bbb.",  //
    ".fff.....bbb.",  //
    ".fff.....bbb.",  //
    ".fff.....bbb.",  //
    "..f.ggggg.b..",  //
    "...ggggggg...",  //
    "..e.ggggg.c..",  //
    ".eee.....ccc.",  //
    ".eee.....ccc.",  //
    ".eee.....ccc.",  //
    ".eee.....ccc.",  //
    ".eee.....ccc.",  //
    ".eee.....ccc.",  //
    ".eee.....ccc.",  //
    "..e.ddddd.c..",  //
    "...ddddddd...",  //
    "....ddddd....",  //
    ".............",  //
};

constexpr std::string_view kSmallDigit[16] = {
    ".........",  //
    "..aaaaa..",  //
    ".f.aaa.b.",  //
    ".ff...bb.",  //
    ".ff...bb.",  //
    ".ff...bb.",  //
    ".f.....b.",  //
    "..ggggg..",  //
    "..ggggg..",  //
    ".e.....c.",  //
    ".ee...cc.",  //
    ".ee...cc.",  //
    ".ee...cc.",  //
    ".e.ddd.c.",  //
    "..ddddd..",  //
    ".........",  //
};

// The colon dots sit halfway up each half of a digit.
constexpr std::string_view kLargeColon[24] = {
    ".......", ".......", ".......", ".......", ".......", ".......",  //
    "..ppp..", "..ppp..", "..ppp..", ".......", ".......", ".......",  //
    ".......", ".......", ".......", ".......", "..ppp..", "..ppp..",  //
    "..ppp..", ".......", ".......", ".......", ".......", ".......",  //
};

constexpr std::string_view kSmallColon[16] = {
    ".....", ".....", ".....", ".....", "..pp.", "..pp.", ".....", ".....",  //
    ".....", ".....", "..pp.", "..pp.", ".....", ".....", ".....", ".....",  //
};

// Lit segments of 0..9 and of the minus sign.
constexpr std::string_view kSegments[11] = {
    "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg", "g",
};

// Unlit LEDs and segments are a checkerboard of the dark colour on black (FillArtDots): a
// ghost of the figure that shows the shape without competing with what is lit.

// Draws one glyph of a template at strip x; `lit` lists the segment letters that shine.
template <std::size_t Rows>
void DrawGlyph(QImage& strip, int x0, const std::string_view (&art)[Rows], std::string_view lit,
               bool highContrast, qreal scale) {
    for (int y = 0; y < static_cast<int>(Rows); ++y) {
        const std::string_view row = art[y];
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            const char segment = row[x];
            if (segment == '.') continue;
            if (lit.find(segment) != std::string_view::npos) {
                FillArtPixel(strip, x0 + x, y, led::kGreen, scale);
            } else if (!highContrast) {
                FillArtDots(strip, x0 + x, y, led::kDarkGreen, scale, x0);
            }
        }
    }
}

template <std::size_t DigitRows, std::size_t ColonRows>
QImage DigitStrip(const strip::DigitGeometry& g, const std::string_view (&digit)[DigitRows],
                  const std::string_view (&colon)[ColonRows], bool highContrast, qreal scale) {
    QImage strip = ScaledImage({g.StripWidth, g.Height}, scale);
    for (int d = 0; d <= 9; ++d)
        DrawGlyph(strip, g.DigitX(d), digit, kSegments[d], highContrast, scale);
    DrawGlyph(strip, g.Minus, digit, kSegments[10], highContrast, scale);
    DrawGlyph(strip, g.Blank, digit, "", highContrast, scale);
    DrawGlyph(strip, g.Colon, colon, "p", highContrast, scale);
    DrawGlyph(strip, g.BlankColon, colon, "", highContrast, scale);
    return strip;
}

// One grid cell: its two-digit number cut out of a tile of the cell's colour, so that even
// the dark cells of missing tracks read as a row of keys.
void DrawCell(QImage& strip, int x0, int y0, int number, QRgb colour, qreal scale) {
    for (int y = 0; y < strip::kCellHeight; ++y) {
        for (int x = 0; x < strip::kCellWidth; ++x)
            FillArtPixel(strip, x0 + x, y0 + y, colour, scale);
    }
    // Digits at x 2..4 and 6..8 leave an even frame of two columns left and right and the
    // top row above them.
    DrawTinyNumber(strip, x0 + 2, y0 + 1, number, 2, led::kBlack, scale);
}

QImage GridStrip(qreal scale) {
    using namespace strip;
    QImage grid = ScaledImage({kGridWidth, kGridHeight}, scale);
    const struct {
        int y;
        QRgb colour;
    } trackRows[] = {{kUnlitY, led::kDarkGreen}, {kLitY, led::kGreen}, {kCurrentY, led::kYellow}};
    for (const auto& row : trackRows) {
        for (int k = 1; k <= 24; ++k)
            DrawCell(grid, kCellPitch * (k - 1), row.y, k, row.colour, scale);
        for (int k = 25; k <= 40; ++k) {
            DrawCell(grid, kCellPitch * (k - 25), row.y + kCellHeight, k, row.colour, scale);
        }
    }
    const struct {
        int y;
        QRgb colour;
    } bookmarkRows[] = {{kUnlitY + kCellHeight, led::kDarkRed},
                        {kLitY + kCellHeight, led::kRed},
                        {kCurrentY + kCellHeight, led::kRed}};
    for (const auto& row : bookmarkRows) {
        for (int b = 1; b <= 8; ++b) {
            DrawCell(grid, kBookmarkX + kCellPitch * (b - 1), row.y, b, row.colour, scale);
        }
    }
    for (int y = kMarkY; y < kMarkY + kMarkHeight; ++y) {
        for (int x = kMarkX; x < kMarkX + kMarkWidth; ++x)
            FillArtPixel(grid, x, y, led::kGreen, scale);
    }
    return grid;
}

QImage LedBarStrip(qreal scale) {
    using namespace strip;
    QImage bar = ScaledImage({kLedBarWidth, kLedBarHeight}, scale);
    for (int i = 0; i < kLedCount; ++i) {
        QRgb lit = led::kGreen, unlit = led::kDarkGreen;
        if (i < kRedLeds) {
            lit = led::kRed;
            unlit = led::kDarkRed;
        } else if (i < kRedLeds + kYellowLeds) {
            lit = led::kYellow;
            unlit = led::kDarkYellow;
        }
        // Two rows of light, then one black row; the last LED's black row falls off the strip.
        for (int y = kLedPitch * i; y < kLedPitch * i + 2 && y < kLedBarHeight; ++y) {
            for (int x = 0; x < kLedColumnWidth; ++x) {
                FillArtDots(bar, x, y, unlit, scale);
                FillArtPixel(bar, kLitColumnX + x, y, lit, scale);
            }
        }
    }
    return bar;
}

}  // namespace

StripSet MakeStrips(qreal scale) {
    StripSet set;
    set.Scale = scale;
    set.Number[0] = DigitStrip(strip::kLarge, kLargeDigit, kLargeColon, false, scale);
    set.Number[1] = DigitStrip(strip::kSmall, kSmallDigit, kSmallColon, false, scale);
    set.Number[2] = DigitStrip(strip::kLarge, kLargeDigit, kLargeColon, true, scale);
    set.Number[3] = DigitStrip(strip::kSmall, kSmallDigit, kSmallColon, true, scale);
    set.Number[4] = GridStrip(scale);
    set.LEDBar = LedBarStrip(scale);
    return set;
}

const StripSet& PanelStrips(qreal scale) {
    // The sets are kept for good: a desktop has a handful of scales, and a box drawn from a
    // set keeps pointing at it.
    static std::mutex mutex;
    static std::map<qreal, std::unique_ptr<const StripSet>> sets;
    const std::lock_guard lock(mutex);
    auto& set = sets[scale];
    if (!set) set = std::make_unique<const StripSet>(MakeStrips(scale));
    return *set;
}

}  // namespace tavr
