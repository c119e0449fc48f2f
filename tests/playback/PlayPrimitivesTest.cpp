// RestartPlay's end points, the current-track rule, the time displays, PlayTrack, CDSkipTo,
// and the play-mode controls.
#include <gtest/gtest.h>

#include "Scenario.h"

namespace tavr::testing {
namespace {

// Builds the "ten" test record with the given play mode, cycle value, selected tracks (numbered
// from 1) and start track, so each test fixes exactly the playback settings it exercises.
DiscRecord Ten(std::int16_t mode, std::int16_t cycle, std::initializer_list<int> selected,
               std::int16_t startTrack) {
    DiscRecord record = TestRecord("ten", mode, cycle);
    for (int k : selected)
        record.SetSelected(k, true);
    record.StartTrack = startTrack;
    return record;
}

// One row of the end-point table: the stored play mode, the tracks marked selected, and the exact
// play command expected once play begins from the record's start track 3.
struct EndPointCase {
    std::int16_t mode;
    std::initializer_list<int> selected;
    const char* play;  // the play command the drive receives, starting at track 3
};

TEST(RestartPlay, EndPointByPlayMode) {
    // The numbers come from the ten-track layout: track 3 starts at 372001, track 4 at 572001,
    // track 5 at 782001 and the disc ends at 2252001, so the command's second number shows where
    // each mode stops.
    const EndPointCase cases[] = {
        {0, {}, "play 372001 572001"},   // the rest of the current track
        {1, {}, "play 372001 2252001"},  // the end of the disc
        {2, {}, "play 372001 572001"},
        {3, {3, 4, 6}, "play 372001 782001"},  // through the run 3-4, to the start of 5
        {3, {}, "play 372001 572001"},         // nothing selected: the current track
        {3, {6}, "play 372001 572001"},        // current track unselected, next unselected
        {4, {}, "play 372001 572001"},
        {7, {}, "play 372001 0"},  // To keeps its value (never set: 0)
    };
    for (const EndPointCase& c : cases) {
        SCOPED_TRACE(c.play);
        // Each case gets a fresh scenario so nothing from the previous mode carries over; startup,
        // insertion and one tick are enough for the drive to have received its play command.
        Scenario s(kIni, {Ten(c.mode, 0, c.selected, 3)});
        for (const char* step : {"startup", "insert ten", "tick"})
            s.Step(step);
        EXPECT_EQ(s.Value("LastCommand"), c.play);
    }
}

TEST(RestartPlay, ClearsPausedAndSetsTheButtons) {
    // Mode 1 plays to the end of the disc, which is why the resumed command below ends at 2252001.
    Scenario s(kIni, {Ten(1, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "run 3000", "pause"})
        s.Step(step);
    EXPECT_EQ(s.Value("Paused"), "-1");
    EXPECT_EQ(s.Value("mnuRemoteControl(3)"), "Pause,enabled,checked");
    EXPECT_EQ(s.Value("Control(3)"), "Disabled(3)");
    // Resuming plays on from where the pause left From, not from the start of the track.
    const std::string pausedAt = s.Value("Position");
    // Restart must start from the position the pause stored and set Paused from -1 back to 0; the
    // three controls in both the main and the small window are then checked for their playing
    // states.
    s.Step("restart");
    EXPECT_EQ(s.Value("LastCommand"), "play " + pausedAt + " 2252001");
    EXPECT_EQ(s.Value("Paused"), "0");
    for (const auto& [name, value] : Expectations{{"Control(1)", "Active(1)"},
                                                  {"Control(2)", "Disabled(2)"},
                                                  {"Control(3)", "Active(3)"},
                                                  {"Mini.Control(1)", "Active(1)"},
                                                  {"Mini.Control(2)", "Disabled(2)"},
                                                  {"Mini.Control(3)", "Active(3)"}})
        EXPECT_EQ(s.Value(name), value) << name;
}

TEST(RestartPlay, APausedDriveThatReportsPauseShowsPaused) {
    // With this option the drive reports pause mode after a pause command, and the player must
    // show that as Paused, with the drive's mode and tooltip to match.
    ScriptedDrive::Options options;
    options.pauseMode = kModePause;
    Scenario s(kIni, {Ten(1, 0, {}, 1)}, options);
    for (const char* step : {"startup", "insert ten", "tick", "run 3000", "mark", "pause"})
        s.Step(step);
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"CDEnded: Command: 'pause' Code: 4"}));
    EXPECT_EQ(s.Value("Mode"), "529");
    EXPECT_EQ(s.Value("ToolTip"), "Paused");
}

// Worked numbers from track 5's start at 782001: 300 or 399 ms before it already counts as track
// 5, while exactly 400 ms before still counts as track 4, so the lead is strictly under 400 ms.
TEST(CurrentTrackRule, CountsATrackFrom400MillisecondsBeforeItsStart) {
    Scenario s(kIni, {Ten(1, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    const Player& p = s.player();
    const std::int32_t start5 = 782001;
    EXPECT_EQ(p.TrackAtPosition(start5 - 300), 5);
    EXPECT_EQ(p.TrackAtPosition(start5 - 399), 5);
    EXPECT_EQ(p.TrackAtPosition(start5 - 400), 4);
    EXPECT_EQ(p.TrackAtPosition(start5 - 500), 4);
    // Position 0 and positions far before the first track's start clamp to track 1 rather than
    // giving track 0.
    EXPECT_EQ(p.TrackAtPosition(0), 1);
    EXPECT_EQ(p.TrackAtPosition(-5000000), 1);
    // At and after the end of the disc the last track holds, never a slot beyond it.
    EXPECT_EQ(p.TrackAtPosition(2252001), 10);
    EXPECT_EQ(p.TrackAtPosition(2252001 - 300), 10);
    EXPECT_EQ(p.TrackAtPosition(999999999), 10);
}

TEST(CurrentTrackRule, NearTheEndOfTheDiscStaysOnTheLastTrack) {
    // Position 2251801 is 200 ms before the disc end at 2252001, inside the 400 ms lead that would
    // otherwise count the slot after track 10; the stop comes first because CDSkipTo acts only
    // while stopped.
    Scenario s(kIni, {TestRecord("ten")});
    for (const char* step : {"startup", "insert ten", "tick", "stop", "skipto 2251801"})
        s.Step(step);
    EXPECT_EQ(s.Value("CurrentTrack"), "10");
    EXPECT_EQ(s.Value("Status(0)"), "10");
}

TEST(CurrentTrackRule, NeverPassesTrack39) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert fortytwo", "tick"})
        s.Step(step);
    // The position is 41 minutes and 100 ms past 2001 on the "fortytwo" disc, and the answer is
    // capped at 39 whatever track that position falls in.
    EXPECT_EQ(s.player().TrackAtPosition(2001 + 41 * 60000 + 100), 39);
}

// Track 1 runs from 2001 to 182001, 180 s: at 65 s in, elapsed is 1:05, remaining is 180 - 65 =
// 115 s or 1:55, and since track 1 opens the disc the disc time equals the track time.
TEST(ShowTrack, TimesInWholeSeconds) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "run 65400"})
        s.Step(step);
    // The last tick was 65 s into track 1.
    EXPECT_EQ(s.Value("Status(1)"), " 1:05");  // elapsed in the track
    EXPECT_EQ(s.Value("Status(2)"), " 1:55");  // remaining
    EXPECT_EQ(s.Value("Status(4)"), " 1:05");  // elapsed on the disc
    EXPECT_EQ(s.Value("Status(3)"), " 3:00");  // the track's length
    EXPECT_EQ(s.Value("Status(0)"), "01");
}

TEST(ShowTrack, RemainingNeverExceedsTheTrackLength) {
    // Track 1's stored length drops to 100 s while track 2 still starts at 182001, so the track's
    // end is its next start.
    DiscRecord record = TestRecord("ten");
    record.SetTrackLength(1, 100000);  // shorter than the gap to track 2
    Scenario s(kIni, {record});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    // Remaining is capped at the stored 100 s (1:40); elapsed is measured from 182001 - 100000 =
    // 82001, which the position near 2001 has not reached, so it clamps to 0:00.
    EXPECT_EQ(s.Value("Status(2)"), " 1:40");
    // Elapsed counts from the next start less the length, and is never negative.
    EXPECT_EQ(s.Value("Status(1)"), " 0:00");
}

TEST(ShowTrack, TheSmallWindowRefreshesOnlyTrackAndTime) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "mini 1", "run 200000"})
        s.Step(step);
    // After 200 s the play is in track 2 (from 182001): the small window shows 02, while the main
    // window's track box keeps its drawn text 01 even though its Tag already holds 2.
    const Panel& panel = s.player().GetPanel();
    EXPECT_EQ(ShownText(panel.MiniStatus[0]), "02");
    // The main window's boxes keep the image they had when the small window took over.
    EXPECT_EQ(ShownText(panel.Status[0]), "01");
    EXPECT_EQ(panel.Status[0].Tag, "2");
    // Draw counts of the main window's remaining and disc-time boxes are taken now, so the next 5
    // s can show they are not redrawn while the small window's time box is.
    const auto remaining = panel.Status[2].drawCount;
    const auto onDisc = panel.Status[4].drawCount;
    s.Step("run 5000");
    EXPECT_EQ(panel.Status[2].drawCount, remaining);
    EXPECT_EQ(panel.Status[4].drawCount, onDisc);
    EXPECT_GT(panel.MiniStatus[1].drawCount, 0u);
}

TEST(StatusUpdate, MinimizedWithoutTitlesInTheCaptionDrawsNothing) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "minimized 1"})
        s.Step(step);
    // The revision is taken before 200 s of play reach track 2; an unchanged revision and
    // CurrentTrack still 1 show that, minimized without titles in the caption, neither the panel
    // nor the current track is updated.
    const auto revision = s.player().GetPanel().revision;
    s.Step("run 200000");  // into track 2
    EXPECT_EQ(s.player().GetPanel().revision, revision);
    EXPECT_EQ(s.Value("CurrentTrack"), "1");
}

TEST(StatusUpdate, MinimizedWithTrackTitlesInTheCaptionFollowsThePlay) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "minimized 1", "titlebar 1"})
        s.Step(step);
    // With track titles in the caption the player still follows the play into track 2 and rewrites
    // the caption, yet the elapsed box is not redrawn while minimized.
    const auto elapsed = s.player().GetPanel().Status[1].drawCount;
    s.Step("run 200000");
    EXPECT_EQ(s.Value("CurrentTrack"), "2");
    EXPECT_EQ(s.Value("Caption"), "Tavrine");  // track 2 has no title
    EXPECT_EQ(s.player().GetPanel().Status[1].drawCount, elapsed);
}

TEST(StatusUpdate, FollowsThePlayIntoTheNextTrack) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "run 179000"})
        s.Step(step);
    // After 179 s the position is about a second before track 2's start at 182001, outside the 400
    // ms lead, so track 1 holds; 1.5 s more passes the start, and track 2's 190 s shows as 3:10.
    EXPECT_EQ(s.Value("CurrentTrack"), "1");
    s.Step("run 1500");
    EXPECT_EQ(s.Value("CurrentTrack"), "2");
    EXPECT_EQ(s.Value("Status(0)"), "02");
    EXPECT_EQ(s.Value("Status(3)"), " 3:10");
}

TEST(PlayTrack, OutOfRangeStops) {
    // Zero, negative and beyond-the-disc track numbers are each rejected by stopping the drive and
    // leaving CurrentTrack at 0.
    for (const char* track : {"0", "-3", "11", "1000"}) {
        SCOPED_TRACE(track);
        Scenario s(kIni);
        for (const char* step : {"startup", "insert ten", "tick", "mark"})
            s.Step(step);
        s.Step(std::string("playtrack ") + track);
        // The log prints the number in a sign slot: a space before non-negative values ("Track
        // 11") and the minus sign in that place for negative ones ("Track -3").
        EXPECT_TRUE(LogContains(s.LogSinceMark(), {std::string("PlayTrack: Track ") +
                                                       (track[0] == '-' ? "" : " ") + track,
                                                   "CDEnded: Command: 'stop' Code: 4"}));
        EXPECT_EQ(s.Value("CurrentTrack"), "0");
        EXPECT_EQ(s.Value("Mode"), "525");
        EXPECT_EQ(s.Value("ToolTip"), "Stopped");
    }
}

TEST(PlayTrack, InRangePlaysTheTrack) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "mark", "playtrack 7"})
        s.Step(step);
    // Track 7 starts at 1232001, and PlayTrack reaches the drive through RestartPlay with that
    // start as From under the stored mode 1.
    EXPECT_TRUE(LogContains(s.LogSinceMark(),
                            {"PlayTrack: Track  7", "RestartPlay: From:  1232001 PlayMode:  1",
                             "CDEnded: Command: 'play' Code: 4"}));
    EXPECT_EQ(s.Value("CurrentTrack"), "7");
    EXPECT_EQ(s.Value("Mode"), "526");
}

TEST(CDSkipTo, OnlyWhileStopped) {
    Scenario s(kIni);
    for (const char* step : {"startup", "insert ten", "tick", "mark", "skipto 572001"})
        s.Step(step);
    // While playing, CDSkipTo neither logs nor touches the drive, and the mode stays as it was.
    EXPECT_TRUE(s.LogSinceMark().empty());
    EXPECT_EQ(s.Value("Mode"), "526");

    // Once stopped, the same call moves the stopped position to 572001, the start of track 4,
    // makes it current and does not start play.
    s.Step("stop");
    s.Step("mark");
    s.Step("skipto 572001");
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"CDSkipTo: Stopped; Skipping to  572001"}));
    EXPECT_EQ(s.Value("Position"), "572001");
    EXPECT_EQ(s.Value("CurrentTrack"), "4");
    EXPECT_EQ(s.Value("Mode"), "525");
}

TEST(SetPlayMode, SingleToAllInOrderRestartsWithTheEndOfTheDisc) {
    // Single plays only to the end of the current track; switching to mode 1 must re-send play
    // from the current position with the disc end 2252001 as the new end point, and swap the
    // YCDMode values of entries 0 and 1.
    Scenario s(kIni, {Ten(0, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "run 10000", "mark", "mode 1"})
        s.Step(step);
    const std::string position = s.Value("Position");
    EXPECT_EQ(s.Value("LastCommand"), "play " + position + " 2252001");
    EXPECT_TRUE(
        LogContains(s.LogSinceMark(), {"RestartPlay: From:  " + position + " PlayMode:  1"}));
    EXPECT_EQ(s.Value("YCDMode(0)"), "&H004000");
    EXPECT_EQ(s.Value("YCDMode(1)"), "&H00C000");
    EXPECT_EQ(s.Value("mnuRemotePlayMode(1)"), "All In Order,enabled,checked");
    EXPECT_EQ(s.Value("mnuRemotePlayMode(0)"), "Single,enabled");
}

TEST(SetPlayMode, SingleToAllRandomRestartsNothingAndForcesCyclic) {
    Scenario s(kIni, {Ten(0, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "run 10000"})
        s.Step(step);
    // Counting drive commands before and after shows that entering a random mode sends nothing; it
    // only forces PlayCycle to -1 and marks the Cyclic menu item disabled and checked.
    const auto commands = s.drive().Commands().size();
    s.Step("mode 2");
    EXPECT_EQ(s.drive().Commands().size(), commands);
    for (const auto& [name, value] :
         Expectations{{"PlayMode", "2"},
                      {"PlayCycle", "-1"},
                      {"YCDMode(5)", "&H00C0C0"},
                      {"YCDMControl(5)", "&H808080"},
                      {"mnuRemotePlayCycle", "Cyclic,disabled,checked"}})
        EXPECT_EQ(s.Value(name), value) << name;

    // Back to Single: Cyclic stays on, and is available again.
    s.Step("mode 0");
    EXPECT_EQ(s.drive().Commands().size(), commands);
    EXPECT_EQ(s.Value("PlayCycle"), "-1");
    EXPECT_EQ(s.Value("YCDMControl(5)"), "&HFFFFFF");
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,enabled,checked");

    // In a random mode the toggle keeps Cyclic on.
    s.Step("mode 4");
    s.Step("cycle");
    EXPECT_EQ(s.Value("PlayCycle"), "-1");
}

TEST(SetPlayMode, CyclicTogglesAndRestartsNothing) {
    Scenario s(kIni, {Ten(1, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    const auto commands = s.drive().Commands().size();
    // Cycle toggles PlayCycle to -1, and mode 5 acts as the Cyclic button rather than a play mode,
    // toggling it back to 0; neither sends a drive command.
    s.Step("cycle");
    EXPECT_EQ(s.Value("PlayCycle"), "-1");
    EXPECT_EQ(s.Value("YCDMode(5)"), "&H00C0C0");
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,enabled,checked");
    s.Step("mode 5");
    EXPECT_EQ(s.Value("PlayCycle"), "0");
    EXPECT_EQ(s.Value("YCDMode(5)"), "&H004040");
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,enabled");
    EXPECT_EQ(s.drive().Commands().size(), commands);
}

TEST(SetPlayMode, AStoredOddCyclicValueStaysOnWhenToggled) {
    Scenario s(kIni, {Ten(1, 5, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "cycle"})
        s.Step(step);
    // A stored PlayCycle of 5 toggles by bitwise NOT: ~5 = -6, which is nonzero and so still
    // counts as on, showing the same YCDMode(5) value as -1.
    EXPECT_EQ(s.Value("PlayCycle"), "-6");
    EXPECT_EQ(s.Value("YCDMode(5)"), "&H00C0C0");
}

TEST(SetPlayMode, OutOfRangeValuesChangeNothing) {
    Scenario s(kIni, {Ten(1, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    const auto revision = s.player().GetPanel().revision;
    // Modes 6, 7 and -1 lie outside 0 to 5 and are ignored: PlayMode stays 1 and the panel
    // revision does not move, so nothing is redrawn.
    for (const char* step : {"mode 6", "mode -1", "mode 7"})
        s.Step(step);
    EXPECT_EQ(s.Value("PlayMode"), "1");
    EXPECT_EQ(s.player().GetPanel().revision, revision);
}

TEST(SetPlayMode, AStoredModeOutOfRangeLightsNoLampAndCanBeLeft) {
    Scenario s(kIni, {Ten(7, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    // A stored mode of 7 matches none of entries 0 to 4, so all five hold the same value; choosing
    // mode 1 afterwards lights entry 1 and restarts play.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Value("YCDMode(" + std::to_string(i) + ")"), "&H004000");
    s.Step("mode 1");
    EXPECT_EQ(s.Value("PlayMode"), "1");
    EXPECT_EQ(s.Value("YCDMode(1)"), "&H00C000");
    EXPECT_EQ(s.Value("LastCommand").substr(0, 4), "play");
}

TEST(SetPlayMode, TheTitleEditorLocksTheModes) {
    Scenario s(kIni, {Ten(2, -1, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "editor open"})
        s.Step(step);
    // Ten(2, -1) is a random mode with Cyclic on; opening the editor changes YDisplay(0), disables
    // the Play Mode menu and gives all six captions one value, so the mode and cycle commands that
    // follow are ignored.
    EXPECT_EQ(s.Value("YDisplay(0)"), "192");
    EXPECT_EQ(s.Value("mnuRemoteTitleEdit"), "Title Editor,enabled,checked");
    EXPECT_EQ(s.Value("mnuRemotePlayModeMenu"), "Play Mode,disabled");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.Value("YCDMControl(" + std::to_string(i) + ")"), "&H808080");
    for (const char* step : {"mode 1", "cycle", "mode 5"})
        s.Step(step);
    EXPECT_EQ(s.Value("PlayMode"), "2");
    EXPECT_EQ(s.Value("PlayCycle"), "-1");

    // Closing again: captions white, except Cyclic in a random mode.
    s.Step("editor close");
    // On close the mode captions are restored, but Cyclic's keeps the locked value because the
    // random mode still forces Cyclic on.
    EXPECT_EQ(s.Value("YDisplay(0)"), "64");
    EXPECT_EQ(s.Value("YCDMControl(1)"), "&HFFFFFF");
    EXPECT_EQ(s.Value("YCDMControl(5)"), "&H808080");
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,disabled,checked");
    EXPECT_EQ(s.Value("mnuRemotePlayModeMenu"), "Play Mode,enabled");
}

// The editor's Apply makes the player read the record again while the editor stays open: the
// modes stay locked, Cyclic included, until the editor closes.
TEST(SetPlayMode, TheLockHoldsThroughAReloadForTheEditor) {
    Scenario s(kIni, {Ten(1, 0, {}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "editor open"})
        s.Step(step);
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,disabled");
    for (const char* step : {"reload", "tick"})
        s.Step(step);
    // ReloadPending back at 0 shows the reread has run; the lock is checked afterwards to show
    // that rereading the record did not undo it.
    EXPECT_EQ(s.Value("ReloadPending"), "0");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.Value("YCDMControl(" + std::to_string(i) + ")"), "&H808080") << i;
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,disabled");
    EXPECT_EQ(s.Value("mnuRemotePlayModeMenu"), "Play Mode,disabled");

    s.Step("editor close");
    EXPECT_EQ(s.Value("YCDMControl(5)"), "&HFFFFFF");
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,enabled");
    EXPECT_EQ(s.Value("mnuRemotePlayModeMenu"), "Play Mode,enabled");
}

TEST(FirstAndLast, CarryOutTheirRules) {
    // Mode 3 with tracks 2, 3 and 7 selected: First restarts play directly from track 2's start at
    // 182001 without going through PlayTrack, while Last goes through PlayTrack to track 7.
    Scenario s(kIni, {Ten(3, 0, {2, 3, 7}, 1)});
    for (const char* step : {"startup", "insert ten", "tick", "mark", "first"})
        s.Step(step);
    std::vector<std::string> log = s.LogSinceMark();
    EXPECT_TRUE(LogContains(log, {"RestartPlay: From:  182001 PlayMode:  3"}));
    for (const auto& line : log)
        EXPECT_EQ(line.find("PlayTrack"), std::string::npos) << line;
    EXPECT_EQ(s.Value("CurrentTrack"), "2");

    s.Step("mark");
    s.Step("last");
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"PlayTrack: Track  7"}));
    EXPECT_EQ(s.Value("CurrentTrack"), "7");
}

TEST(EndOfPlay, AllInOrderWithoutCyclicCuesTrackOne) {
    // Track 9 starts at 1722001, leaving 260 + 270 = 530 s of disc, so 600 s of play runs off the
    // end; without Cyclic the player stops and seeks to track 1's start at 2001 instead of
    // replaying.
    Scenario s(kIni, {Ten(1, 0, {}, 9)});
    for (const char* step : {"startup", "insert ten", "tick", "run 600000"})
        s.Step(step);
    EXPECT_EQ(s.Value("Mode"), "525");
    EXPECT_EQ(s.Value("Position"), "2001");
    EXPECT_EQ(s.Value("CurrentTrack"), "1");
    EXPECT_EQ(s.Value("LastCommand"), "seek 2001");
}

TEST(EndOfPlay, SingleWithCyclicRepeatsTheTrack) {
    // Track 2 lasts 190 s, so 191 s of play passes its end; after the drive reports play ended,
    // Single with Cyclic restarts from track 2's own start at 182001.
    Scenario s(kIni, {Ten(0, -1, {}, 2)});
    for (const char* step : {"startup", "insert ten", "tick", "mark", "run 191000"})
        s.Step(step);
    EXPECT_TRUE(LogContains(s.LogSinceMark(),
                            {"CDEnded: Command: 'play' Code: 1", "  CDEnded: Play, PlayMode:  0",
                             "RestartPlay: From:  182001 PlayMode:  0"}));
    EXPECT_EQ(s.Value("CurrentTrack"), "2");
    EXPECT_EQ(s.Value("Mode"), "526");
}

TEST(EndOfPlay, AllRandomDrawsTheNextTrack) {
    Scenario s(kIni, {Ten(2, -1, {}, 2)});
    // With draws set to 0.85, the draw made when track 2 ends selects track 9 of the ten, and the
    // player reaches it through PlayTrack.
    for (const char* step : {"startup", "insert ten", "tick", "draws 0.85", "mark", "run 191000"})
        s.Step(step);
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"PlayTrack: Track  9"}));
    EXPECT_EQ(s.Value("CurrentTrack"), "9");
}

}  // namespace
}  // namespace tavr::testing
