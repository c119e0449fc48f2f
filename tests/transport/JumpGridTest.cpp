// The Jump grid's mouse handling: which cell a point hits, and what a left or right click on a
// track or bookmark cell does. Disc "three": tracks start at 2001, 62001 and 122001 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TransportScenario.h"

namespace tavr::testing {
namespace {

// Tests the Jump grid's mouse handling: Player::JumpCell maps a point to a cell number, 0 meaning
// no cell, and the click tests drive TransportScenario steps such as "cell 1 3" (mouse button,
// then cell) and check log lines and named values. Going by the cases below, the first row holds
// cells 1 to 24 and the second 25 to 48; cells up to 40 stand for tracks and 41 to 48 for
// bookmarks 1 to 8. Scenario clicks act on a disc only after "startup", an insert and a tick.
// Three and Ten build records for those discs with a play mode and a selection.
TEST(JumpCell, PointsToCells) {
    struct Case {
        float x, y;
        std::int32_t cell;
    };
    // Non-finite and huge coordinates must give no cell on the x axis; a NaN y still lands in the
    // first row, as the last case pins.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The cases fix the rounding of x - 8: half-way values round to even, not down, so 21.5 falls
    // in column 2 while 342.5 stays in column 24. Rounding also decides the negative edge: -13.4
    // still reaches column 1, -13.5 drops to column 0.
    const Case cases[] = {
        {8, 0, 1},      {0, 0, 1},        // left of the first column, still inside the box
        {21.4f, 4, 1},                    // X - 8 = 13.4 rounds to 13
        {21.5f, 4, 2},                    // 13.5 rounds to 14: the next column, not truncated to 13
        {22, 4, 2},     {35.5f, 4, 3},    // 27.5 rounds to 28
        {330, 4, 24},   {342.5f, 4, 24},  // 334.5 rounds to the even 334: still column 24
        {343.5f, 4, 0},             // 335.5 rounds to 336: column 25, which the grid does not have
        {400, 4, 0},    {8, 8, 1},  // the rows divide at Y = 8: 8 is the first row
        {8, 8.01f, 25}, {225, 12, 40},    // column 16 of the second row is track 40
        {232, 12, 41},                    // column 17 of the second row is bookmark 1
        {330, 12, 48},  {343.5f, 12, 0},  // the formula's 49: no cell
        {-5.4f, 4, 1},                    // -13.4 rounds to -13, which divides to 0
        {-5.5f, 4, 0},                    // -13.5 rounds to the even -14: column 0, no cell
        {-100, 12, 0},                    // column -6 of the second row would be "cell 18"
        {nan, 4, 0},    {inf, 4, 0},     {-inf, 12, 0}, {1e30f, 12, 0}, {-1e30f, 4, 0}, {8, nan, 1},
    };
    // The message names the point, so a failing row can be told apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(Player::JumpCell(c.x, c.y), c.cell) << "x=" << c.x << " y=" << c.y;
}

// CellX and CellY give the middle of a cell; all 48 middles must map back to their own cell, so
// the helpers and JumpCell have to agree on the grid's geometry.
TEST(JumpCell, EveryCellMiddleHitsItsCell) {
    for (int cell = 1; cell <= 48; ++cell)
        EXPECT_EQ(Player::JumpCell(CellX(cell), CellY(cell)), cell);
}

// The "three" record in the given play mode, with each listed track number marked selected.
DiscRecord Three(std::int16_t mode, std::initializer_list<int> selected = {}) {
    DiscRecord record = TestRecord("three", mode, 0);
    for (int k : selected)
        record.SetSelected(k, true);
    return record;
}

// The same for the "ten" disc, which the Selected In Order stories need for tracks 6 and 7.
DiscRecord Ten(std::int16_t mode, std::initializer_list<int> selected = {}) {
    DiscRecord record = TestRecord("ten", mode, 0);
    for (int k : selected)
        record.SetSelected(k, true);
    return record;
}

// Each story gives a name, extra records, steps, log lines expected after "mark" and values
// expected afterwards; values prefixed "2." are read from the record written back. Stories that
// must not restart play list "RestartPlay:" last. Worked bookmark case: play starts at 2001, so
// "run 59700" stores 61701, 300 ms before track 2 at 62001, and jumping there counts as track 2;
// "run 59500" stores 61501, which stays in track 1.
TEST(JumpGridClicks, Stories) {
    const std::vector<TransportStory> stories = {
        {"a left click on a track plays it",
         {},
         {"startup", "insert three", "tick", "mark", "cell 1 3"},
         {"RestartPlay: From:  122001 PlayMode:  1"},
         {{"CurrentTrack", "3"}, {"Status(0)", "03"}, {"Mode", "526"}, {"Jump", "T=3 C=3"}}},
        {"a left click plays a track also when the drive was stopped",
         {},
         {"startup", "insert three", "tick", "cd stop", "mark", "cell 1 2"},
         {"RestartPlay: From:  62001 PlayMode:  1"},
         {{"CurrentTrack", "2"}, {"Mode", "526"}}},
        {"a left click on a cell beyond the last track changes nothing",
         {},
         {"startup", "insert three", "tick", "mark", "cell 1 20", "cell 2 20", "cell 1 40"},
         {},
         {{"CurrentTrack", "1"}, {"Selected", ""}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"a right click selects a track and a second one takes it out again",
         {},
         {"startup", "insert three", "tick", "cell 2 2", "cell 2 3", "cell 2 3"},
         {},
         {{"Selected", "2"}, {"Status(8)", " 1"}, {"Status(7).Tag", "60000"}}},
        {"a right click in Selected In Order while playing restarts with the new end point",
         {Ten(3, {6})},
         {"startup", "insert ten", "tick", "cell 1 6", "run 10000", "mark", "cell 2 7"},
         {"RestartPlay: From:  1012001 PlayMode:  3"},
         {{"Selected", "6,7"},
          {"To", "1472001"},
          {"Commands", "play 1012001 1472001"},
          {"CurrentTrack", "6"}}},
        {"a right click in Selected In Order while stopped only selects",
         {Ten(3, {6})},
         {"startup", "insert ten", "tick", "cd stop", "mark", "cell 2 7"},
         {},
         {{"Selected", "6,7"}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"a right click in another mode while playing only selects",
         {Ten(1)},
         {"startup", "insert ten", "tick", "mark", "cell 2 7"},
         {},
         {{"Selected", "7"}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"a left click on an unselected track in Selected Random plays it to its end, then a "
         "selected one",
         {Three(4, {3})},
         {"startup", "insert three", "tick", "cell 1 2", "draws 0.1 0.5 0.9", "mark", "run 60000"},
         {"  CDEnded: Play, PlayMode:  4", "PlayTrack: Track  3"},
         {{"CurrentTrack", "3"}}},
        {"with the Title Editor open right clicks select nothing, but bookmarks and left clicks "
         "still work",
         {},
         {"startup", "insert three", "tick", "run 4000", "toggle editor", "mark", "cell 2 2",
          "cell 2 41", "cell 1 3"},
         {"RestartPlay: From:  122001 PlayMode:  1"},
         {{"Selected", ""},
          {"Bookmark(1)", "6001"},
          {"CurrentTrack", "3"},
          {"EditorOpen", "1"},
          {"YDisplay(0)", "192"}}},
        {"a right click on an empty bookmark stores the position, a second clears it",
         {},
         {"startup", "insert three", "tick", "run 59700", "mark", "cell 2 41", "run 1000",
          "cell 2 42", "cell 2 42", "cell 2 48"},
         {},
         {{"Bookmark(1)", "61701"},
          {"Bookmark(2)", "0"},
          {"Bookmark(8)", "62701"},
          {"Grid.bookmarks", "61701,0,0,0,0,0,0,62701"},
          {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"a bookmark is stored while stopped too",
         {},
         {"startup", "insert three", "tick", "run 5000", "cd stop", "cell 2 43"},
         {},
         {{"Bookmark(3)", "7001"}}},
        {"a bookmark stored 300 ms before a track's start jumps to that track",
         {},
         {"startup", "insert three", "tick", "run 59700", "cell 2 41", "cell 1 3", "mark",
          "cell 1 41"},
         {"RestartPlay: From:  61701 PlayMode:  1"},
         {{"CurrentTrack", "2"}, {"Status(0)", "02"}, {"Position", "61701"}}},
        {"a bookmark stored 500 ms before a track's start jumps into the track before",
         {},
         {"startup", "insert three", "tick", "run 59500", "cell 2 41", "cell 1 3", "mark",
          "cell 1 41"},
         {"RestartPlay: From:  61501 PlayMode:  1"},
         {{"CurrentTrack", "1"}, {"Status(0)", "01"}, {"Position", "61501"}}},
        {"a left click on an empty bookmark plays nothing",
         {},
         {"startup", "insert three", "tick", "mark", "cell 1 44"},
         {},
         {{"Commands", ""}, {"CurrentTrack", "1"}},
         {},
         {"RestartPlay:"}},
        {"bookmarks and the selection reach the record when it is written back",
         {},
         {"startup", "insert three", "tick", "run 20000", "cell 2 45", "cell 2 1", "cell 2 3",
          "updatedisc"},
         {},
         {},
         {{"2.Bookmarks(5)", "22001"}, {"2.Selected", "1,3"}}},
    };
    for (const auto& story : stories)
        RunTransportStory(story);
}

// With the Title Editor open, every click must repaint the grid, including ones that change
// nothing: another button, cells past the disc, an empty bookmark, a right click on a track, and
// points outside any cell.
TEST(JumpGridClicks, EveryClickWithADiscRepaintsTheGrid) {
    TransportScenario t(kIni);
    t.Steps({"startup", "insert three", "tick", "editor open"});
    // The baseline count; each click is then compared with the count left by the click before it,
    // so every single click must repaint.
    std::uint32_t draws = t.player().GetPanel().Jump.drawCount;
    // Other buttons, cells beyond the disc, empty bookmarks, locked selection, no cell at all.
    for (const std::string click : {"cell 3 1", "cell 0 2", "cell 1 20", "cell 2 20", "cell 1 47",
                                    "cell 2 3", "click 1 400 4", "click 2 -50 12"}) {
        t.Step(click);
        EXPECT_GT(t.player().GetPanel().Jump.drawCount, draws) << click;
        draws = t.player().GetPanel().Jump.drawCount;
    }
    // The right click "cell 2 3" with the editor open selects nothing, and no click here stores a
    // bookmark.
    EXPECT_EQ(t.Value("Selected"), "");
    EXPECT_EQ(t.Value("Grid.bookmarks"), "0,0,0,0,0,0,0,0");
}

// After the tray opens and a tick, there is no disc: every button on every cell must leave the
// panel's revision, the grid, the bookmarks, the commands and the log as they were.
TEST(JumpGridClicks, WithoutADiscNothingHappensAtAll) {
    TransportScenario t(kIni);
    t.Steps({"startup", "insert three", "tick", "open", "tick", "mark"});
    // A copy of the panel, so later changes show against it.
    const Panel before = t.player().GetPanel();
    // Both buttons on all 48 cells: 96 clicks in all.
    for (int cell = 1; cell <= 48; ++cell) {
        t.Step("cell 1 " + std::to_string(cell));
        t.Step("cell 2 " + std::to_string(cell));
    }
    EXPECT_EQ(t.player().GetPanel().revision, before.revision);
    EXPECT_EQ(t.player().GetPanel().Jump, before.Jump);
    EXPECT_EQ(t.Value("Grid.bookmarks"), "0,0,0,0,0,0,0,0");
    EXPECT_EQ(t.Value("Commands"), "");
    EXPECT_TRUE(t.LogSinceMark().empty());
}

TEST(JumpGridClicks, ATrackTableWiderThanTheDiscIsNeverReadPastItsEnd) {
    // A damaged record claims more tracks than a record holds; the grid clicks on every cell
    // stay within the disc's 39 tracks and 8 bookmarks.
    DiscRecord record = TestRecord("fortytwo");
    record.SetSelected(39, true);
    TransportScenario t(kIni, {record});
    t.Steps({"startup", "insert fortytwo", "tick"});
    for (int cell = 1; cell <= 48; ++cell) {
        for (int button = 1; button <= 2; ++button)
            t.Step("cell " + std::to_string(button) + " " + std::to_string(cell));
    }
    // After every click on every cell the current track never passes 39 and the track count stays
    // 39, so cells 40 to 48 never act as tracks of this disc.
    EXPECT_LE(t.player().State().CurrentTrack, 39);
    EXPECT_EQ(t.Value("TrackCount"), "39");
}

}  // namespace
}  // namespace tavr::testing
