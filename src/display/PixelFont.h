// A tiny fixed pixel font for the numbers on the grid cells and the labels on the buttons.
// Hand-drawn so that it looks the same on every machine, whatever fonts are installed.
#pragma once

#include <QImage>
#include <string_view>

namespace tavr {

inline constexpr int kTinyGlyphHeight = 5;

// Width in pixels of a glyph of the tiny font (3, 1 for the colon); 0 for a character the
// font does not have.
int TinyGlyphWidth(char c);

// Draws the text at (x, y) in the given colour, one blank column between glyphs; returns the
// x after the last glyph. Characters the font does not have are skipped. Positions are logical
// pixels of an image at the given device pixel ratio (display/Scale.h).
int DrawTinyText(QImage& image, int x, int y, std::string_view text, QRgb colour, qreal scale = 1);

// Width of the text as DrawTinyText draws it.
int TinyTextWidth(std::string_view text);

// The number with at least `digits` digits (leading zeros), as DrawTinyText draws it.
void DrawTinyNumber(QImage& image, int x, int y, int number, int digits, QRgb colour,
                    qreal scale = 1);

}  // namespace tavr
