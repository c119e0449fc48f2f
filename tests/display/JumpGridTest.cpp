#include <gtest/gtest.h>

#include <array>
#include <string>

#include "display/Drawing.h"

namespace tavr {
namespace {

using strip::kCellHeight;
using strip::kCellWidth;

// The disc state every case draws with: bookmarks 2, 4, 7 and 8 set (any value of 1 or more),
// tracks 1, 3, 24, 25, 33 and 40 selected (any non-zero value).
struct GridFixture {
    std::array<std::int32_t, 8> bookmarks{0, 120000, -5, 1, 0, 0, 7, 2147483647};
    std::array<std::int16_t, 40> selected{};
    GridFixture() {
        for (int k : {1, 24, 25, 40})
            selected[k - 1] = -1;
        selected[3 - 1] = 1;
        selected[33 - 1] = 5;
    }
};

// One letter per track cell 1..40: u unlit, l lit, c current.
std::string Cells(std::initializer_list<std::pair<int, char>> runs) {
    std::string cells;
    for (auto [count, state] : runs)
        cells.append(count, state);
    return cells;
}

struct GridCase {
    int trackCount, currentTrack;
    std::string cells;
    int trackCopies;  // one per run of equal cells in a row
};

const GridCase kGridCases[] = {
    {0, 0, Cells({{40, 'u'}}), 2},
    {12, 5, Cells({{4, 'l'}, {1, 'c'}, {7, 'l'}, {28, 'u'}}), 5},
    {30, 27, Cells({{26, 'l'}, {1, 'c'}, {3, 'l'}, {10, 'u'}}), 5},
    {7, 0, Cells({{7, 'l'}, {33, 'u'}}), 3},
    {12, 13, Cells({{12, 'l'}, {28, 'u'}}), 3},  // a current track beyond the disc
    {12, -1, Cells({{12, 'l'}, {28, 'u'}}), 3},
    {40, 40, Cells({{39, 'l'}, {1, 'c'}}), 3},
    {45, 0, Cells({{40, 'l'}}), 2},
    {24, 24, Cells({{23, 'l'}, {1, 'c'}, {16, 'u'}}), 3},
    {25, 25, Cells({{24, 'l'}, {1, 'c'}, {15, 'u'}}), 3},
    {39, 1, Cells({{1, 'c'}, {38, 'l'}, {1, 'u'}}), 4},
    {-3, -3, Cells({{40, 'u'}}), 2},
    {20, 9, Cells({{8, 'l'}, {1, 'c'}, {11, 'l'}, {4, 'u'}, {16, 'u'}}), 5},
};

// Strip y of a state's first-row cells.
int StateY(char state) {
    return state == 'c' ? strip::kCurrentY : state == 'l' ? strip::kLitY : strip::kUnlitY;
}

void CopyPixels(QImage& to, int dx, int dy, const QImage& from, int sx, int sy, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            to.setPixel(dx + x, dy + y, from.pixel(sx + x, sy + y));
    }
}

// The grid as it should look: every cell, bookmark and mark copied pixel by pixel from its
// cell of the strip; everything else black.
QImage ExpectedGrid(const GridCase& c, const GridFixture& f) {
    const QImage& grid = PanelStrips().Number[4];
    QImage expected(kJumpGridBox, QImage::Format_RGB32);
    expected.fill(led::kBlack);
    for (int k = 1; k <= 40; ++k) {
        const int row = k <= 24 ? 0 : 1, column = k <= 24 ? k - 1 : k - 25;
        CopyPixels(expected, 9 + 14 * column, 12 * row, grid, 14 * column,
                   StateY(c.cells[k - 1]) + 6 * row, kCellWidth, kCellHeight);
        CopyPixels(expected, 8 + 14 * column, 7 + 12 * row, grid, f.selected[k - 1] ? 0 : 14, 36,
                   13, 2);
    }
    for (int b = 1; b <= 8; ++b) {
        CopyPixels(expected, 233 + 14 * (b - 1), 12, grid, 224 + 14 * (b - 1),
                   f.bookmarks[b - 1] >= 1 ? 18 : 6, kCellWidth, kCellHeight);
    }
    return expected;
}

TEST(DrawJumpGrid, ShowsEachCellInItsStateWithAtMostFiveCopiesForTheTracks) {
    const GridFixture f;
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE("T " + std::to_string(c.trackCount) + " C " + std::to_string(c.currentTrack));
        ASSERT_EQ(c.cells.size(), 40u);
        BoxImage box(kJumpGridBox);
        int copies = 0;
        DrawJumpGrid(box, c.trackCount, c.currentTrack, f.bookmarks, f.selected,
                     {&PanelStrips(), 0, &copies});
        EXPECT_EQ(box.Image, ExpectedGrid(c, f));
        // Eight bookmarks and forty marks are one copy each.
        EXPECT_EQ(copies - 8 - 40, c.trackCopies);
        EXPECT_LE(c.trackCopies, 5);
    }
}

TEST(DrawJumpGrid, CellsAreExactCellsOfTheStrip) {
    // The acceptance cases, cell by cell: T 12 C 5 shows 1..4 and 6..12 lit, 5 yellow.
    const QImage& grid = PanelStrips().Number[4];
    const GridFixture f;
    BoxImage box(kJumpGridBox);
    DrawJumpGrid(box, 12, 5, f.bookmarks, f.selected);
    auto boxCell = [&](int k) {
        return k <= 24 ? box.Image.copy(9 + 14 * (k - 1), 0, 11, 6)
                       : box.Image.copy(9 + 14 * (k - 25), 12, 11, 6);
    };
    EXPECT_EQ(boxCell(1), grid.copy(0, 12, 11, 6));
    EXPECT_EQ(boxCell(5), grid.copy(56, 24, 11, 6));
    EXPECT_EQ(boxCell(12), grid.copy(154, 12, 11, 6));
    EXPECT_EQ(boxCell(13), grid.copy(168, 0, 11, 6));
    EXPECT_EQ(boxCell(24), grid.copy(322, 0, 11, 6));
    EXPECT_EQ(boxCell(25), grid.copy(0, 6, 11, 6));
    EXPECT_EQ(boxCell(40), grid.copy(210, 6, 11, 6));
    EXPECT_EQ(box.Image.copy(233, 12, 11, 6), grid.copy(224, 6, 11, 6));   // bookmark 1 empty
    EXPECT_EQ(box.Image.copy(247, 12, 11, 6), grid.copy(238, 18, 11, 6));  // bookmark 2 set
    EXPECT_EQ(box.Image.copy(8, 7, 13, 2), grid.copy(0, 36, 13, 2));       // track 1 selected
    EXPECT_EQ(box.Image.copy(22, 19, 13, 2), grid.copy(14, 36, 13, 2));    // track 26 not
}

TEST(DrawJumpGrid, ARedrawReplacesThePreviousState) {
    GridFixture f;
    BoxImage box(kJumpGridBox);
    DrawJumpGrid(box, 30, 27, f.bookmarks, f.selected);
    // Then the disc goes: no tracks, bookmarks and selection cleared.
    f.bookmarks.fill(0);
    f.selected.fill(0);
    DrawJumpGrid(box, 0, 0, f.bookmarks, f.selected);
    BoxImage fresh(kJumpGridBox);
    DrawJumpGrid(fresh, 0, 0, f.bookmarks, f.selected);
    EXPECT_EQ(box.Image, fresh.Image);
    EXPECT_EQ(box.Image, ExpectedGrid({0, 0, Cells({{40, 'u'}}), 2}, f));
}

}  // namespace
}  // namespace tavr
