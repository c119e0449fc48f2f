// The Jump grid's mouse handling: a left click plays a track or jumps to a bookmark, a right
// click selects a track or stores and clears a bookmark. The picture is DrawJumpGrid's.
#include <cmath>

#include "common/NumberText.h"
#include "playback/Player.h"

namespace tavr {

namespace {

constexpr int kColumns = 24;
constexpr int kColumnWidth = 14;
constexpr float kFirstColumnX = 8;
constexpr float kRowDivide = 8;
constexpr std::int32_t kTrackCells = 40;
constexpr std::int32_t kBookmarkCells = 8;

constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;

}  // namespace

std::int32_t Player::JumpCell(float x, float y) {
    if (std::isnan(x)) return 0;  // no point at all
    // Rounding to the nearest pixel (halves to even) comes before the truncating division,
    // so the boundary between two columns lies half a pixel before the next column starts.
    const std::int64_t column =
        static_cast<std::int64_t>(RoundToInt32(static_cast<double>(x) - kFirstColumnX)) /
            kColumnWidth +
        1;
    // Outside the 24 columns (a box wider than the grid, or a point left of it) there is no
    // cell, also where the formula would name one of the other row.
    if (column < 1 || column > kColumns) return 0;
    return static_cast<std::int32_t>(column) + (y > kRowDivide ? kColumns : 0);
}

void Player::JumpMouseDown(int button, int /*shift*/, float x, float y) {
    if (state_.DiscPresent == kFalse) return;
    DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t cell = JumpCell(x, y);

    if (cell >= 1 && cell <= kTrackCells) {
        if (cell <= disc.SafeTrackCount()) {
            if (button == kLeftButton) {
                // Plays whatever the mode and the selection; the mode decides how far.
                device_.SetFrom(disc.TrackStart(cell));
                state_.CurrentTrack = cell;
                RestartPlay();
            } else if (button == kRightButton && !state_.TitleEditorOpen) {
                disc.SetSelected(cell, !disc.Selected(cell));
                // A running play whose end point follows the selection takes the new one.
                const PlayModeTraits* traits = StoredTraits(disc.PlayMode);
                if (traits && traits->end == PlayEnd::kSelectedRun && device_.Mode() == kModePlay) {
                    device_.SetFrom(device_.Position());
                    RestartPlay();
                }
                ShowTrack();  // the selection count and length
            }
        }
    } else if (cell > kTrackCells && cell <= kTrackCells + kBookmarkCells) {
        const int b = cell - kTrackCells;
        if (button == kLeftButton) {
            const std::int32_t bookmark = disc.Bookmark(b);
            if (bookmark > 0) {
                device_.SetFrom(bookmark);
                state_.CurrentTrack = TrackAtPosition(bookmark);
                RestartPlay();
            }
        } else if (button == kRightButton) {
            disc.SetBookmark(b, disc.Bookmark(b) < 1 ? device_.Position() : 0);
        }
    }
    DrawJumpGrid();
}

}  // namespace tavr
