/*
 * Draws text in a five-row pixel font whose glyphs are spelled as rows of '#' and '.' in a table
 * that is searched linearly for each character. Measuring and drawing skip characters the table
 * lacks in the same way, and both put one blank column between consecutive drawn glyphs, so
 * TinyTextWidth equals the advance DrawTinyText makes. Each set pixel goes through FillArtPixel,
 * so positions are logical and glyphs follow the image's device pixel ratio.
 */
#include "display/PixelFont.h"

#include <string>

#include "display/Scale.h"

namespace tavr {

namespace {

struct TinyGlyph {
    char c;
    std::string_view rows[kTinyGlyphHeight];
};

// Digits, the colon and the few letters the button labels need.
constexpr TinyGlyph kGlyphs[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {':', {".", "#", ".", "#", "."}},           {'E', {"###", "#..", "##.", "#..", "###"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
};

const TinyGlyph* Find(char c) {
    for (const TinyGlyph& g : kGlyphs) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

}  // namespace

int TinyGlyphWidth(char c) {
    const TinyGlyph* g = Find(c);
    // The width is taken from the first row, since every row of a glyph in the table has the same
    // length.
    return g ? static_cast<int>(g->rows[0].size()) : 0;
}

int TinyTextWidth(std::string_view text) {
    int width = 0;
    for (char c : text) {
        const int w = TinyGlyphWidth(c);
        if (w == 0) continue;
        // The gap column goes only before a glyph that follows another drawn one: "1:2" gives 3,
        // then 3+1+1 = 5, then 5+1+3 = 9.
        width += (width > 0 ? 1 : 0) + w;
    }
    return width;
}

int DrawTinyText(QImage& image, int x, int y, std::string_view text, QRgb colour, qreal scale) {
    bool first = true;
    for (char c : text) {
        const TinyGlyph* g = Find(c);
        if (!g) continue;
        // Skipped characters add no gap, so "1?2" draws as "12".
        if (!first) ++x;
        first = false;
        for (int row = 0; row < kTinyGlyphHeight; ++row) {
            for (int col = 0; col < static_cast<int>(g->rows[row].size()); ++col) {
                if (g->rows[row][col] == '#') FillArtPixel(image, x + col, y + row, colour, scale);
            }
        }
        x += static_cast<int>(g->rows[0].size());
    }
    // No gap follows the last glyph; text with no known glyph returns the starting x.
    return x;
}

void DrawTinyNumber(QImage& image, int x, int y, int number, int digits, QRgb colour, qreal scale) {
    std::string text = std::to_string(number);
    // Zeros are added only on the left: 7 with two digits becomes "07", and a number longer than
    // `digits` is drawn whole.
    if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
    DrawTinyText(image, x, y, text, colour, scale);
}

}  // namespace tavr
