// The hidden picture strips the panel is copied from: LED digits in two contrasts, the cells of
// the Jump grid and the volume bar's LEDs. Their layout is fixed (the drawing routines copy
// rectangles at known places); the pixels are our own artwork, drawn in code so that every
// build produces exactly the same images.
#pragma once

#include <QColor>
#include <QImage>
#include <array>

namespace tavr {

// The colours the strips are drawn in, all from the 16-colour palette of the panel.
namespace led {
inline constexpr QRgb kBlack = 0xFF000000;
inline constexpr QRgb kGreen = 0xFF00FF00;       // lit segment, lit grid cell, lit LED
inline constexpr QRgb kDarkGreen = 0xFF008000;   // unlit segment dots, unlit grid cell
inline constexpr QRgb kYellow = 0xFFFFFF00;      // current grid cell, lit LED
inline constexpr QRgb kDarkYellow = 0xFF808000;  // unlit LED dots
inline constexpr QRgb kRed = 0xFFFF0000;         // set bookmark, lit LED
inline constexpr QRgb kDarkRed = 0xFF800000;     // empty bookmark, unlit LED dots
}  // namespace led

// Cell positions inside the strips.
namespace strip {
// Digit strips Number(0..3): glyph columns.
struct DigitGeometry {
    int Width;       // of a digit glyph
    int Height;      // of the strip and of every glyph
    int Minus;       // x of the minus sign
    int Blank;       // x of the blank digit
    int Colon;       // x of the colon
    int BlankColon;  // x of the blank colon
    int ColonWidth;  //
    int StripWidth;  //
    int DigitX(int d) const { return Width * d; }
};
inline constexpr DigitGeometry kLarge{13, 24, 130, 143, 156, 163, 7, 170};
inline constexpr DigitGeometry kSmall{9, 16, 90, 99, 108, 113, 5, 118};

// Grid strip Number(4).
inline constexpr int kGridWidth = 336;
inline constexpr int kGridHeight = 38;
inline constexpr int kCellWidth = 11;
inline constexpr int kCellHeight = 6;
inline constexpr int kCellPitch = 14;
inline constexpr int kBookmarkX = 224;  // x of bookmark cell 1
inline constexpr int kUnlitY = 0;       // first-row cells; the second row is 6 lower
inline constexpr int kLitY = 12;
inline constexpr int kCurrentY = 24;
inline constexpr int kMarkY = 36;
inline constexpr int kMarkWidth = 13;
inline constexpr int kMarkHeight = 2;
inline constexpr int kMarkX = 0;     // selection mark
inline constexpr int kNoMarkX = 14;  // black: no mark

// LEDBar.
inline constexpr int kLedBarWidth = 12;
inline constexpr int kLedBarHeight = 95;
inline constexpr int kLedColumnWidth = 6;
inline constexpr int kLitColumnX = 6;
inline constexpr int kLedCount = 32;
inline constexpr int kLedPitch = 3;
inline constexpr int kRedLeds = 4;
inline constexpr int kYellowLeds = 8;
}  // namespace strip

struct StripSet {
    // Number[0], [1]: large and small digits, low contrast; [2], [3]: high contrast;
    // [4]: the Jump grid cells.
    std::array<QImage, 5> Number;
    QImage LEDBar;
    // The device pixel ratio the strips are drawn at; their positions above stay logical.
    qreal Scale = 1;
};

// The strips at a device pixel ratio, drawn on first use and never changed afterwards. Needs no
// application object.
const StripSet& PanelStrips(qreal scale = 1);

// Builds a fresh set; PanelStrips() keeps one of these for each scale.
StripSet MakeStrips(qreal scale = 1);

}  // namespace tavr
