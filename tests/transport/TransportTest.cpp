// CDControl: the transport commands as a user gives them, told as stories against the
// scripted drive. Disc "three" has tracks of one minute starting at 2001, 62001 and 122001 ms
// and ends at 182001; a disc found in the drive at the first tick starts playing at once.
#include <gtest/gtest.h>

#include "TransportScenario.h"

namespace tavr::testing {
namespace {

// Builds the record of disc "three" with the given mode and cycle and marks each listed track
// selected; the stories use mode 0 for Single, 1 for All In Order, 3 for Selected In Order, and
// cycle -1 for Cyclic on.
DiscRecord Three(std::int16_t mode, std::int16_t cycle, std::initializer_list<int> selected = {}) {
    DiscRecord record = TestRecord("three", mode, cycle);
    for (int k : selected)
        record.SetSelected(k, true);
    return record;
}

// Same as Three but for disc "six", whose stories always give a selection.
DiscRecord Six(std::int16_t mode, std::int16_t cycle, std::initializer_list<int> selected) {
    DiscRecord record = TestRecord("six", mode, cycle);
    for (int k : selected)
        record.SetSelected(k, true);
    return record;
}

// The stories pass kModePause here for a drive that reports 529 after a pause; stories with the
// default options see 525.
ScriptedDrive::Options PauseReports(std::int32_t mode) {
    ScriptedDrive::Options options;
    options.pauseMode = mode;
    return options;
}

// The three lines an eject logs when the update interval stood at 500: the interval is raised to
// the 2000 delay. The tray-open story starts from 1000 and spells its lines out instead.
const std::vector<std::string> kEjectToDelay500 = {
    "  CDControl: Eject: UpdateInterval is  500",
    "  CDControl: Eject: Setting UpdateInterval to Delay ( 2000)",
    "  CDControl: Eject: UpdateInterval is  2000",
};

// Takes first by value and appends more, so Lines(Lines({"CDControl:  0"}, kEjectToDelay500),
// tail) yields the header, the three interval lines, then tail.
std::vector<std::string> Lines(std::vector<std::string> first,
                               const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Each story is a TransportStory aggregate in field order: name, database, steps, log, values,
// records, absent, options, so an empty {} after the values skips records and the next list names
// forbidden prefixes. The modes seen here are 524 not ready, 525 stopped, 526 playing and 530
// open. Ejecting while playing logs Code 4 for the cut play before Code 1 for the eject, and no "
// CDEnded: Play" line. A double-click on button 0 after a closing click adds "force door open" to
// the commands; one on buttons 1 and 3 sends nothing.
TEST(EjectAndClose, Stories) {
    const std::vector<TransportStory> stories = {
        {"eject with a disc loaded and stopped opens the tray",
         {},
         {"startup", "insert three", "tick", "cd stop", "mark", "cd eject"},
         Lines(Lines({"CDControl:  0"}, kEjectToDelay500),
               {"  CDControl: Eject: Door opening (wasn't Open or NR) 525",
                "CDEnded: Command: 'eject' Code: 1"}),
         {{"Mode", "530"},
          {"UpdateInterval", "2000"},
          {"Control(0)", "Active(90)"},
          {"Mini.Control(0)", "Active(90)"},
          {"Commands", "eject"}}},
        {"eject while playing cuts the play short and opens the tray",
         {},
         {"startup", "insert three", "tick", "run 3000", "mark", "cd eject"},
         Lines(Lines({"CDControl:  0"}, kEjectToDelay500),
               {"  CDControl: Eject: Door opening (wasn't Open or NR) 526",
                "CDEnded: Command: 'eject' Code: 4", "CDEnded: Command: 'eject' Code: 1"}),
         {{"Mode", "530"}, {"Control(0)", "Active(90)"}, {"Mini.Control(0)", "Active(90)"}},
         {},
         {"  CDEnded: Play"}},
        {"eject with the tray open closes it",
         {},
         {"startup", "insert three", "tick", "open", "tick", "mark", "cd eject"},
         {"CDControl:  0", "  CDControl: Eject: UpdateInterval is  1000",
          "  CDControl: Eject: Setting UpdateInterval to Delay ( 2000)",
          "  CDControl: Eject: UpdateInterval is  2000",
          "  CDControl: Eject: Door closing (Open or NR) 530", "CDEnded: Command: 'eject' Code: 1"},
         {{"Mode", "525"},
          {"Control(0)", "Active(0)"},
          {"Mini.Control(0)", "Active(0)"},
          {"Commands", "eject"}}},
        {"the closed tray brings the disc back at the next tick",
         {},
         {"startup", "insert three", "tick", "open", "tick", "cd eject", "mark", "tick"},
         {"  StatusUpdate: Detected New Disc Present, so ReadNewCD", "ReadNewDisc: Identified CD",
          "  ReadNewCD: UpdateInterval is  2000"},
         {{"DiscPresent", "-1"}, {"Mode", "526"}, {"Control(0)", "Active(0)"}}},
        {"Play with the tray open closes the tray",
         {},
         {"startup", "insert three", "tick", "open", "tick", "mark", "cd play"},
         {"CDControl:  2", "CDControl:  0", "  CDControl: Eject: UpdateInterval is  1000",
          "  CDControl: Eject: Setting UpdateInterval to Delay ( 2000)",
          "  CDControl: Eject: UpdateInterval is  2000",
          "  CDControl: Eject: Door closing (Open or NR) 530"},
         {{"Mode", "525"}, {"Control(0)", "Active(0)"}, {"Commands", "eject"}},
         {},
         {"  CDControl: Play:"}},
        {"a double-click on the eject button after the click that closed the tray opens it again",
         {},
         {"startup", "insert three", "tick", "open", "tick", "mark", "cd eject", "dblclick 0"},
         {"CDControl:  0", "  CDControl: Eject: Door closing (Open or NR) 530",
          "Eject DBLCLICK: Forced CD Door Open"},
         {{"Mode", "530"}, {"Commands", "eject; force door open"}}},
        {"a double-click on another button does nothing",
         {},
         {"startup", "insert three", "tick", "mark", "dblclick 1", "dblclick 3"},
         {},
         {{"Mode", "526"}, {"Commands", ""}},
         {},
         {"Eject DBLCLICK"}},
    };
    // Each story builds its own scenario, and since the checks are EXPECTs, one failing story does
    // not stop the rest.
    for (const auto& story : stories)
        RunTransportStory(story);
}

// Worked numbers for disc "three": play starts at 2001 at the first tick, so "run 5000" leaves the
// position at 7001. Pausing there and pressing Play resumes "From:  7001" with the command "play
// 7001 182001", which runs to the disc's end, and after "run 1000" the position is 8001. Pause
// while stopped plays from 2001, the From left by the first play. A stop that cuts a play short
// logs Code 4 then Code 1, and even 120000 ms later no RestartPlay, PlayTrack or CDSkipTo follows.
TEST(StopPlayPause, Stories) {
    const std::vector<TransportStory> stories = {
        {"a stop that cuts a notified play short chooses no next track",
         {Three(0, -1)},  // Single with Cyclic would replay the track at its end
         {"startup", "insert three", "tick", "run 5000", "mark", "cd stop", "run 120000"},
         {"CDControl:  1", "  CDControl: Stop", "CDEnded: Command: 'stop' Code: 4",
          "CDEnded: Command: 'stop' Code: 1"},
         {{"Mode", "525"},
          {"CurrentTrack", "1"},
          {"Control(1)", "Disabled(1)"},
          {"Control(2)", "Active(2)"},
          {"Control(3)", "Active(3)"},
          {"Mini.Control(1)", "Disabled(1)"},
          {"mnuRemoteControl(2)", "Play,enabled"},
          {"Commands", "stop"}},
         {},
         {"  CDEnded: Play", "RestartPlay:", "PlayTrack:", "CDSkipTo:"}},
        {"Play while stopped plays the track the mode chooses",
         {},
         {"startup", "insert three", "tick", "cd stop", "mark", "cd play"},
         {"CDControl:  2", "  CDControl: Play: Was stopped", "PlayTrack: Track  1",
          "RestartPlay: From:  2001 PlayMode:  1"},
         {{"Mode", "526"}, {"Control(2)", "Disabled(2)"}, {"Paused", "0"}}},
        {"Play while playing does nothing",
         {},
         {"startup", "insert three", "tick", "mark", "cd play"},
         {"CDControl:  2"},
         {{"Mode", "526"}, {"Commands", ""}},
         {},
         {"  CDControl: Play:", "RestartPlay:"}},
        {"Play on a drive that is not ready does nothing",
         {},
         {"startup", "mark", "cd play"},
         {"CDControl:  2"},
         {{"Mode", "524"}, {"Commands", ""}},
         {},
         {"  CDControl:", "CDControl:  0"}},
        {"pause, then Play on a drive that reports 525, resumes where the pause was",
         {},
         {"startup", "insert three", "tick", "run 5000", "mark", "cd pause", "cd play", "run 1000"},
         {"CDControl:  3", "  CDControl: Pause: Pausing", "CDEnded: Command: 'pause' Code: 4",
          "CDControl:  2", "  CDControl: Play: Was paused; resuming",
          "RestartPlay: From:  7001 PlayMode:  1"},
         {{"Mode", "526"},
          {"Position", "8001"},
          {"Paused", "0"},
          {"Commands", "pause; play 7001 182001"}}},
        {"after the pause the Pause button is grey and Paused is set",
         {},
         {"startup", "insert three", "tick", "run 5000", "mark", "cd pause"},
         {"CDControl:  3", "  CDControl: Pause: Pausing"},
         {{"Mode", "525"},
          {"Position", "7001"},
          {"Paused", "-1"},
          {"Control(3)", "Disabled(3)"},
          {"Mini.Control(3)", "Disabled(3)"},
          {"mnuRemoteControl(3)", "Pause,enabled,checked"}}},
        {"on a drive that reports 529 after a pause, Play does nothing and Pause resumes",
         {},
         {"startup", "insert three", "tick", "run 5000", "cd pause", "mark", "cd play", "cd pause"},
         {"CDControl:  2", "CDControl:  3", "  CDControl: Pause: Resuming",
          "RestartPlay: From:  7001 PlayMode:  1"},
         {{"Mode", "526"}, {"Position", "7001"}, {"Commands", "play 7001 182001"}},
         {},
         {"  CDControl: Play:"},
         PauseReports(kModePause)},
        {"Pause while stopped plays from the From left behind",
         {},
         {"startup", "insert three", "tick", "run 5000", "cd stop", "mark", "cd pause"},
         {"CDControl:  3", "  CDControl: Pause: Resuming", "RestartPlay: From:  2001 PlayMode:  1"},
         {{"Mode", "526"}}},
    };
    for (const auto& story : stories)
        RunTransportStory(story);
}

// Worked numbers on disc "three": after "run 30000" the position is 32001 in track 1, which ends
// at 62001. Forward 1 minute targets 92001: in Single that lies past the track so nothing is sent,
// while All In Order restarts there in track 2 with To 182001. Back 10 seconds from 7001 targets
// -2999, before track 1's start at 2001. Forward 10 seconds from 7001 targets 17001, with To 62001
// in Single. From 72001, reached by "cell 1 2" and "run 10000", Back 1 minute targets 12001 in
// track 1.
TEST(Skips, Stories) {
    // On disc "six", "cell 1 6" starts track 6 at 52001; "run 2133" reaches 54134, and Back 1
    // minute would target -5866, before the disc. With tracks 4 to 6 selected and the position
    // 57001, two Back 10 seconds go to 47001 in track 5 and 37001 in track 4. With 1 to 3
    // selected, from 4001 two Forward 10 seconds go to 14001 and 24001, with To 32001, the end of
    // track 3.
    const std::vector<TransportStory> stories = {
        {"Forward 1 minute in Single less than a minute before the track's end does nothing",
         {Three(0, 0)},
         {"startup", "insert three", "tick", "run 30000", "mark", "cd forward1min"},
         {"CDControl:  9", "  CDControl: Skip: Skipping:  60000 PlayMode:  0"},
         {{"CurrentTrack", "1"},
          {"Position", "32001"},
          {"Status(0)", "01"},
          {"Control(9)", "Active(9)"},
          {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"Forward 1 minute in All In Order moves into the next track and the number follows",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "run 30000", "mark", "cd forward1min"},
         {"CDControl:  9", "  CDControl: Skip: Skipping:  60000 PlayMode:  1",
          "RestartPlay: From:  92001 PlayMode:  1"},
         {{"CurrentTrack", "2"},
          {"Status(0)", "02"},
          {"Position", "92001"},
          {"To", "182001"},
          {"Control(9)", "Active(9)"}}},
        {"Back 10 seconds in the first 10 seconds of a track in Single does nothing",
         {Three(0, 0)},
         {"startup", "insert three", "tick", "run 5000", "mark", "cd back10s"},
         {"CDControl:  6", "  CDControl: Skip: Skipping: -10000 PlayMode:  0"},
         {{"Position", "7001"}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"Forward 10 seconds inside the track in Single plays on from the target",
         {Three(0, 0)},
         {"startup", "insert three", "tick", "run 5000", "mark", "cd forward10s"},
         {"  CDControl: Skip: Skipping:  10000 PlayMode:  0",
          "RestartPlay: From:  17001 PlayMode:  0"},
         {{"Position", "17001"}, {"To", "62001"}, {"CurrentTrack", "1"}}},
        {"Back 1 minute in All In Order goes back into the previous track",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "run 70000", "mark", "cd back1min"},
         {"  CDControl: Skip: Skipping: -60000 PlayMode:  1",
          "RestartPlay: From:  12001 PlayMode:  1"},
         {{"CurrentTrack", "1"}, {"Status(0)", "01"}}},
        {"Back 1 minute in All In Order before the disc's first track does nothing",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "run 30000", "mark", "cd back1min"},
         {"  CDControl: Skip: Skipping: -60000 PlayMode:  1"},
         {{"Position", "32001"}},
         {},
         {"RestartPlay:"}},
        {"Selected In Order: Forward into a selected next track",
         {Three(3, 0, {1, 2})},
         {"startup", "insert three", "tick", "run 30000", "mark", "cd forward1min"},
         {"RestartPlay: From:  92001 PlayMode:  3"},
         {{"CurrentTrack", "2"}, {"To", "122001"}}},
        {"Selected In Order: no Forward into an unselected next track",
         {Three(3, 0, {1, 3})},
         {"startup", "insert three", "tick", "run 30000", "mark", "cd forward1min"},
         {"  CDControl: Skip: Skipping:  60000 PlayMode:  3"},
         {{"CurrentTrack", "1"}, {"Position", "32001"}},
         {},
         {"RestartPlay:"}},
        {"Selected In Order: Back into a selected previous track",
         {Three(3, 0, {1, 2})},
         {"startup", "insert three", "tick", "cell 1 2", "run 10000", "mark", "cd back1min"},
         {"RestartPlay: From:  12001 PlayMode:  3"},
         {{"CurrentTrack", "1"}, {"To", "122001"}}},
        {"Selected In Order: no Back into an unselected previous track",
         {Three(3, 0, {2})},
         {"startup", "insert three", "tick", "cell 1 2", "run 10000", "mark", "cd back1min"},
         {"  CDControl: Skip: Skipping: -60000 PlayMode:  3"},
         {{"CurrentTrack", "2"}, {"Position", "72001"}},
         {},
         {"RestartPlay:"}},
        // Disc "six": tracks of ten seconds starting at 2001, 12001, ... 52001; end 62001.
        {"Selected In Order: Back 1 minute from early in a selected run never leaves the disc",
         {Six(3, 0, {5, 6})},
         {"startup", "insert six", "tick", "cell 1 6", "run 2133", "mark", "cd back1min"},
         {"  CDControl: Skip: Skipping: -60000 PlayMode:  3"},
         {{"CurrentTrack", "6"}, {"Position", "54134"}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"Selected In Order: Back stops at the start of the selected run",
         {Six(3, 0, {2, 4, 5, 6})},
         {"startup", "insert six", "tick", "cell 1 6", "run 5000", "mark", "cd back1min"},
         {"  CDControl: Skip: Skipping: -60000 PlayMode:  3"},
         {{"CurrentTrack", "6"}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"Selected In Order: Back within the selected run crosses two selected tracks",
         {Six(3, 0, {4, 5, 6})},
         {"startup", "insert six", "tick", "cell 1 6", "run 5000", "mark", "cd back10s",
          "cd back10s"},
         {"RestartPlay: From:  47001 PlayMode:  3", "RestartPlay: From:  37001 PlayMode:  3"},
         {{"CurrentTrack", "4"}, {"Status(0)", "04"}, {"To", "62001"}}},
        {"Selected In Order: Forward 1 minute past the selected run does nothing",
         {Six(3, 0, {1, 2})},
         {"startup", "insert six", "tick", "run 2000", "mark", "cd forward1min"},
         {"  CDControl: Skip: Skipping:  60000 PlayMode:  3"},
         {{"CurrentTrack", "1"}, {"Position", "4001"}, {"Commands", ""}},
         {},
         {"RestartPlay:"}},
        {"Selected In Order: Forward within the selected run crosses into the next selected",
         {Six(3, 0, {1, 2, 3})},
         {"startup", "insert six", "tick", "run 2000", "mark", "cd forward10s", "cd forward10s"},
         {"RestartPlay: From:  14001 PlayMode:  3", "RestartPlay: From:  24001 PlayMode:  3"},
         {{"CurrentTrack", "3"}, {"To", "32001"}}},
        {"skips while stopped do nothing, not even the button feedback or the skip line",
         {},
         {"startup", "insert three", "tick", "cd stop", "mark", "cd back10s", "cd forward10s",
          "cd back1min", "cd forward1min"},
         {"CDControl:  6", "CDControl:  7", "CDControl:  8", "CDControl:  9"},
         {{"Mode", "525"}, {"Commands", ""}},
         {},
         {"  CDControl: Skip"}},
        {"a mode outside the five allows no skip",
         // The disc before leaves an end point behind, so the play of the odd mode runs.
         {TestRecord("ten"), Three(7, 0)},
         {"startup", "insert ten", "tick", "open", "tick", "insert three", "tick", "mark",
          "cd forward10s"},
         {"  CDControl: Skip: Skipping:  10000 PlayMode:  7"},
         {{"Mode", "526"}, {"PlayMode", "7"}},
         {},
         {"RestartPlay:"}},
    };
    // SCOPED_TRACE in RunTransportStory names whichever of these stories fails.
    for (const auto& story : stories)
        RunTransportStory(story);
}

// The log shows each command's code: eject 0, stop 1, play 2, pause 3, previous 4, next 5, back10s
// 6, forward10s 7, back1min 8, forward1min 9, exit 10, first 11, last 12. On a stopped or paused
// drive, Previous and Next only seek ("CDSkipTo: Stopped; Skipping to  62001") and leave the mode
// at 525; the resume that follows starts at the cued track, so after Next from 7001 and "run 1000"
// the position is 63001. With Cyclic on, Previous on track 1 wraps to track 3 at 122001. Codes 13
// and -1 log their first line and nothing indented.
TEST(TrackCommands, Stories) {
    const std::vector<TransportStory> stories = {
        {"Previous in All In Order on track 1 with Cyclic on while stopped cues the last track",
         {Three(1, -1)},
         {"startup", "insert three", "tick", "run 5000", "cd stop", "mark", "cd previous"},
         {"CDControl:  4", "  CDControl: Previous: PlayMode  1",
          "CDSkipTo: Stopped; Skipping to  122001"},
         {{"Mode", "525"},
          {"CurrentTrack", "3"},
          {"Status(0)", "03"},
          {"Commands", "seek 122001"},
          {"Control(4)", "Active(4)"}},
         {},
         {"RestartPlay:", "PlayTrack:"}},
        {"Next in All In Order while playing plays the next track",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "run 5000", "mark", "cd next"},
         {"CDControl:  5", "  CDControl: Next: PlayMode  1", "PlayTrack: Track  2",
          "RestartPlay: From:  62001 PlayMode:  1"},
         {{"Mode", "526"}, {"CurrentTrack", "2"}, {"Control(5)", "Active(5)"}}},
        {"Next in Single while playing does nothing but the feedback and the mode line",
         {Three(0, 0)},
         {"startup", "insert three", "tick", "run 5000", "mark", "cd next"},
         {"CDControl:  5", "  CDControl: Next: PlayMode  0"},
         {{"CurrentTrack", "1"}, {"Commands", ""}, {"Control(5)", "Active(5)"}},
         {},
         {"PlayTrack:", "CDSkipTo:"}},
        {"Next in Single while stopped cues the next track",
         {Three(0, 0)},
         {"startup", "insert three", "tick", "cd stop", "mark", "cd next"},
         {"  CDControl: Next: PlayMode  0", "CDSkipTo: Stopped; Skipping to  62001"},
         {{"CurrentTrack", "2"}, {"Mode", "525"}}},
        // A paused drive reports 525 like a stopped one: the track is cued, and the resume that
        // follows starts there, not at the point where the pause was.
        {"Next while paused, then Play, plays the next track from its start",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "run 5000", "cd pause", "mark", "cd next", "cd play",
          "run 1000"},
         {"  CDControl: Next: PlayMode  1", "CDSkipTo: Stopped; Skipping to  62001",
          "  CDControl: Play: Was paused; resuming", "RestartPlay: From:  62001 PlayMode:  1"},
         {{"Mode", "526"},
          {"CurrentTrack", "2"},
          {"Status(0)", "02"},
          {"Position", "63001"},
          {"Commands", "seek 62001; play 62001 182001"}},
         {},
         {"RestartPlay: From:  7001"}},
        {"Previous while paused, then Pause, resumes at the start of the previous track",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "cell 1 2", "run 5000", "cd pause", "mark",
          "cd previous", "cd pause"},
         {"  CDControl: Previous: PlayMode  1", "CDSkipTo: Stopped; Skipping to  2001",
          "  CDControl: Pause: Resuming", "RestartPlay: From:  2001 PlayMode:  1"},
         {{"Mode", "526"}, {"CurrentTrack", "1"}, {"Position", "2001"}}},
        {"Next twice while paused resumes at the last track cued",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "run 5000", "cd pause", "mark", "cd next", "cd next",
          "cd play"},
         {"CDSkipTo: Stopped; Skipping to  62001", "CDSkipTo: Stopped; Skipping to  122001",
          "RestartPlay: From:  122001 PlayMode:  1"},
         {{"Mode", "526"}, {"CurrentTrack", "3"}, {"Paused", "0"}}},
        {"Next on the last track in All In Order without Cyclic does nothing",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "cell 1 3", "mark", "cd next"},
         {"  CDControl: Next: PlayMode  1"},
         {{"CurrentTrack", "3"}, {"Commands", ""}},
         {},
         {"PlayTrack:"}},
        {"First in Single: nothing but the two log lines",
         {Three(0, 0)},
         {"startup", "insert three", "tick", "cell 1 2", "mark", "cd first"},
         {"CDControl:  11", "  CDControl: First: PlayMode  0"},
         {{"CurrentTrack", "2"}, {"Commands", ""}},
         {},
         {"PlayTrack:", "RestartPlay:", "CDSkipTo:"}},
        {"Last in All In Order plays the last track, also from a stopped drive",
         {Three(1, 0)},
         {"startup", "insert three", "tick", "cd stop", "mark", "cd last"},
         {"CDControl:  12", "  CDControl: Last: PlayMode  1", "PlayTrack: Track  3"},
         {{"Mode", "526"}, {"CurrentTrack", "3"}}},
        {"First in Selected In Order plays the first selected track without a PlayTrack line",
         {Three(3, 0, {2, 3})},
         {"startup", "insert three", "tick", "mark", "cd first"},
         {"  CDControl: First: PlayMode  3", "RestartPlay: From:  62001 PlayMode:  3"},
         {{"CurrentTrack", "2"}, {"To", "182001"}},
         {},
         {"PlayTrack:"}},
        {"Exit greys its button and asks the shell to close the main window",
         {},
         {"startup", "insert three", "tick", "mark", "cd exit"},
         {"CDControl:  10"},
         {{"Exits", "1"}, {"Control(10)", "Disabled(10)"}, {"Mode", "526"}}},
        {"an unknown code leaves only its first log line",
         {},
         {"startup", "insert three", "tick", "mark", "cd 13", "cd -1"},
         {"CDControl:  13", "CDControl: -1"},
         {{"Mode", "526"}, {"Commands", ""}, {"Exits", "0"}},
         {},
         {"  CDControl:"}},
    };
    // Each story runs against a fresh scenario, so no state passes from one story to the next.
    for (const auto& story : stories)
        RunTransportStory(story);
}

// Only startup runs, so exit is given with no disc inserted; ExitCancelled must turn button 10
// from Disabled back to Active.
TEST(ExitCommand, CancelledExitMakesTheButtonUsableAgain) {
    TransportScenario t(kIni);
    t.Steps({"startup", "cd exit"});
    EXPECT_EQ(t.Value("Control(10)"), "Disabled(10)");
    t.player().ExitCancelled();
    EXPECT_EQ(t.Value("Control(10)"), "Active(10)");
}

// An empty callback replaces the counting one installed by the constructor, so the exit must
// complete without calling anything, and the shell's count stays 0.
TEST(ExitCommand, WorksWithoutAnExitRoutineInstalled) {
    TransportScenario t(kIni);
    t.player().SetExitRequest({});
    t.Steps({"startup", "cd exit"});
    EXPECT_EQ(t.Value("Exits"), "0");
}

TEST(ExitCommand, TheExitRoutineMayEndTheEngine) {
    // Ending the program destroys the engine inside the exit request; under the address
    // sanitizer any use of the engine after that would be reported.
    Scenario scenario(kIni);
    // The Player is built by hand against the scenario's drive and database, with its own Settings
    // and SessionLog, so the test can own it in a unique_ptr that the exit request can reset.
    Settings settings(scenario.dir());
    SessionLog log;
    auto player = std::make_unique<Player>(scenario.drive(), settings, log, scenario.database());
    // The call goes through this raw pointer because the unique_ptr is reset while CDControl is
    // still running.
    Player* raw = player.get();
    // Captures the unique_ptr by reference and destroys the Player from inside its own CDControl
    // call.
    player->SetExitRequest([&player] { player.reset(); });
    raw->CDControl(Transport::kExit);
    // A null pointer shows the exit request was called and the Player was destroyed in it.
    EXPECT_EQ(player, nullptr);
}

}  // namespace
}  // namespace tavr::testing
