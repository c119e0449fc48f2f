// The keyboard map, ToggleWindow with its lamps, and the routing of the windows' controls.
// Disc "ten" has ten tracks (track 5 starts at 782001, track 10 at 1982001); "fortytwo" is
// stored with 39 tracks of one minute from 2001 ms.
#include <gtest/gtest.h>

#include <functional>

#include "TransportScenario.h"
#include "playback/KeyCodes.h"

namespace tavr::testing {
namespace {

// The setups the tables share: startup alone, or startup followed by inserting a disc and one
// tick. After that tick the "does nothing" cases expect track 1 to be current, so the disc has
// been read by then.
const std::vector<std::string> kTen = {"startup", "insert ten", "tick"};
const std::vector<std::string> kBig = {"startup", "insert fortytwo", "tick"};
const std::vector<std::string> kNoDisc = {"startup"};

// Takes the base steps by value and appends to that copy, so the shared constants above stay the
// same for every case.
std::vector<std::string> With(std::vector<std::string> steps, std::vector<std::string> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

constexpr std::int32_t kNoModifier = 0;

// One row of the key table. A key is sent as a key code plus a sum of modifier flags.
struct KeyCase {
    std::string name;
    std::vector<std::string> setup;
    // Sent as a raw integer, so a row can also carry codes outside the key table, such as 100000.
    std::int32_t key;
    std::int32_t modifiers;
    std::vector<std::string> log = {};  // in order after the key
    // Named player values read back after the key and compared as text, for example
    // {"CurrentTrack", "2"}.
    Expectations values = {};
    bool silent = false;  // no log line and no device command at all
};

TEST(HandleKey, Table) {
    // Digit rows follow one rule: 0 stands for 10, Shift adds 10, Ctrl adds 20 and Alt adds 30. So
    // Shift+Ctrl+5 asks for 10+20+5 = 35, and on "fortytwo" (one-minute tracks from 2001) that
    // track starts at 2001 + 34*60000 = 2042001. Ctrl+Alt+2 asks for 52 and Shift+5 asks for 15,
    // both past the disc's last track, so nothing happens.
    const std::vector<KeyCase> cases = {
        {"Left arrow: Previous",
         kTen,
         key::kLeft,
         kNoModifier,
         {"CDControl:  4", "  CDControl: Previous: PlayMode  1"}},
        {"Right arrow with every modifier: Next",
         kTen,
         key::kRight,
         key::kShiftHeld + key::kCtrlHeld + key::kAltHeld,
         {"CDControl:  5", "  CDControl: Next: PlayMode  1", "PlayTrack: Track  2"},
         {{"CurrentTrack", "2"}}},
        {"Up arrow: First",
         With(kTen, {"cell 1 4"}),
         key::kUp,
         kNoModifier,
         {"CDControl:  11", "  CDControl: First: PlayMode  1", "PlayTrack: Track  1"},
         {{"CurrentTrack", "1"}}},
        {"Down arrow: Last",
         kTen,
         key::kDown,
         kNoModifier,
         {"CDControl:  12", "  CDControl: Last: PlayMode  1", "PlayTrack: Track  10"},
         {{"CurrentTrack", "10"}}},
        {"Shift+Esc ejects",
         kTen,
         key::kEscape,
         key::kShiftHeld,
         {"CDControl:  0", "  CDControl: Eject: Door opening (wasn't Open or NR) 526"},
         {{"Mode", "530"}}},
        {"Shift+Ctrl+Esc ejects: Shift is held",
         kTen,
         key::kEscape,
         key::kShiftHeld + key::kCtrlHeld,
         {"CDControl:  0"},
         {{"Mode", "530"}}},
        {"Ctrl+Esc stops",
         kTen,
         key::kEscape,
         key::kCtrlHeld,
         {"CDControl:  1", "  CDControl: Stop"},
         {{"Mode", "525"}}},
        {"Esc stops",
         kTen,
         key::kEscape,
         kNoModifier,
         {"CDControl:  1", "  CDControl: Stop"},
         {{"Mode", "525"}}},
        {"Space pauses",
         kTen,
         key::kSpace,
         kNoModifier,
         {"CDControl:  3", "  CDControl: Pause: Pausing"},
         {{"Paused", "-1"}}},
        {"Alt+F4 exits", kTen, key::kF4, key::kAltHeld, {"CDControl:  10"}, {{"Exits", "1"}}},
        {"F4 alone does nothing", kTen, key::kF4, kNoModifier, {}, {{"Exits", "0"}}, true},
        {"Ctrl+F4 does nothing", kTen, key::kF4, key::kCtrlHeld, {}, {{"Exits", "0"}}, true},
        {"C toggles Cyclic",
         kTen,
         key::kC,
         kNoModifier,
         {},
         {{"PlayCycle", "-1"},
          {"YCDMode(5)", "&H00C0C0"},
          {"mnuRemotePlayCycle", "Cyclic,enabled,checked"}},
         true},
        {"C with the Title Editor open does nothing",
         With(kTen, {"editor open"}),
         key::kC,
         kNoModifier,
         {},
         {{"PlayCycle", "0"}, {"YCDMode(5)", "&H004040"}},
         true},
        {"M steps the play mode and restarts the play with the new end point",
         kTen,
         key::kM,
         kNoModifier,
         {"RestartPlay: From:  2001 PlayMode:  2"},
         {{"PlayMode", "2"},
          {"PlayCycle", "-1"},
          {"mnuRemotePlayMode(2)", "All Random,enabled,checked"}}},
        {"M with modifiers steps the mode just the same",
         kTen,
         key::kM,
         key::kShiftHeld + key::kCtrlHeld + key::kAltHeld,
         {},
         {{"PlayMode", "2"}}},
        {"M after Selected Random comes back to Single",
         With(kTen, {"mode 4"}),
         key::kM,
         kNoModifier,
         {},
         {{"PlayMode", "0"}, {"YCDMode(0)", "&H00C000"}, {"YCDMode(4)", "&H004000"}}},
        {"M with the Title Editor open does nothing",
         With(kTen, {"editor open"}),
         key::kM,
         kNoModifier,
         {},
         {{"PlayMode", "1"}, {"YCDMode(1)", "&H00C000"}},
         true},
        {"T switches the title-bar mode", kTen, key::kT, kNoModifier, {}, {{"TitleBar", "1"}}},
        {"T switches it back",
         With(kTen, {"titlebar 1"}),
         key::kT,
         kNoModifier,
         {},
         {{"TitleBar", "0"}}},
        {"T without a disc draws no track",
         kNoDisc,
         key::kT,
         kNoModifier,
         {},
         {{"TitleBar", "1"}, {"CurrentTrack", "0"}, {"Caption", "Tavrine"}, {"Status(0).Tag", ""}},
         true},
        {"X without an auxiliary device does nothing",
         kTen,
         key::kX,
         kNoModifier,
         {},
         {{"YDisplay(2)", "64"},
          {"MixerOpen", "0"},
          {"MixerShows", "0"},
          {"mnuRemoteMixer", "Mixer,enabled"}},
         true},
        {"X opens the Mixer",
         With(kTen, {"aux 1"}),
         key::kX,
         kNoModifier,
         {},
         {{"YDisplay(2)", "192"},
          {"MixerOpen", "1"},
          {"MixerShows", "1"},
          {"mnuRemoteMixer", "Mixer,enabled,checked"}},
         true},
        {"X closes the open Mixer",
         With(kTen, {"aux 1", "toggle mixer"}),
         key::kX,
         kNoModifier,
         {},
         {{"YDisplay(2)", "64"},
          {"MixerOpen", "0"},
          {"MixerHides", "1"},
          {"mnuRemoteMixer", "Mixer,enabled"}},
         true},
        {"S switches to the small player",
         kTen,
         key::kS,
         kNoModifier,
         {},
         {{"Switches", "1"}},
         true},
        {"S in the small player switches back",
         With(kTen, {"mini 1"}),
         key::kS,
         key::kCtrlHeld,
         {},
         {{"Switches", "0"}},
         true},
        {"L is louder",
         With(kTen, {"aux 1"}),
         key::kL,
         kNoModifier,
         {},
         {{"Volume", "108/108"}, {"Device(0)", "108/108"}},
         true},
        {"Q is quieter, whatever the modifiers",
         With(kTen, {"aux 1"}),
         key::kQ,
         key::kShiftHeld + key::kAltHeld,
         {},
         {{"Volume", "92/92"}, {"Device(0)", "92/92"}},
         true},
        {"5 plays track 5",
         kTen,
         key::k0 + 5,
         kNoModifier,
         {"RestartPlay: From:  782001 PlayMode:  1"},
         {{"CurrentTrack", "5"}, {"Status(0)", "05"}}},
        {"0 plays track 10",
         kTen,
         key::k0,
         kNoModifier,
         {"RestartPlay: From:  1982001 PlayMode:  1"},
         {{"CurrentTrack", "10"}}},
        {"Shift+0 plays track 20",
         kBig,
         key::k0,
         key::kShiftHeld,
         {"RestartPlay: From:  1142001 PlayMode:  1"},
         {{"CurrentTrack", "20"}}},
        {"Alt+9 plays track 39 of a 39-track disc",
         kBig,
         key::k0 + 9,
         key::kAltHeld,
         {"RestartPlay: From:  2282001 PlayMode:  1"},
         {{"CurrentTrack", "39"}, {"Status(0)", "39"}}},
        {"Shift+Ctrl+5 plays track 35",
         kBig,
         key::k0 + 5,
         key::kShiftHeld + key::kCtrlHeld,
         {"RestartPlay: From:  2042001 PlayMode:  1"},
         {{"CurrentTrack", "35"}}},
        {"Ctrl+Alt+2 asks for track 52 and does nothing",
         kBig,
         key::k0 + 2,
         key::kCtrlHeld + key::kAltHeld,
         {},
         {{"CurrentTrack", "1"}},
         true},
        {"Shift+Ctrl+Alt+0 asks for track 70 and does nothing",
         kBig,
         key::k0,
         key::kShiftHeld + key::kCtrlHeld + key::kAltHeld,
         {},
         {{"CurrentTrack", "1"}},
         true},
        {"Shift+5 on a ten-track disc does nothing",
         kTen,
         key::k0 + 5,
         key::kShiftHeld,
         {},
         {{"CurrentTrack", "1"}},
         true},
        {"a digit without a disc does nothing",
         kNoDisc,
         key::k0 + 1,
         kNoModifier,
         {},
         {{"CurrentTrack", "0"}},
         true},
        {"a digit after the disc has gone does nothing",
         With(kTen, {"open", "tick"}),
         key::k0 + 1,
         kNoModifier,
         {},
         {{"CurrentTrack", "0"}},
         true},
        {"a keypad digit plays nothing",
         kTen,
         key::kNumpad0 + 5,
         kNoModifier,
         {},
         {{"CurrentTrack", "1"}},
         true},
        {"another key does nothing", kTen, key::kA, kNoModifier, {}, {}, true},
        {"a key code beyond the table does nothing", kTen, 100000, key::kAltHeld, {}, {}, true},
    };
    // Each row gets a fresh scenario, so no key's effect carries over into the next row.
    for (const KeyCase& c : cases) {
        // Names the row in any failure message from the checks below.
        SCOPED_TRACE(c.name);
        TransportScenario t(kIni);
        // The setup steps run before the mark, so what they log is kept out of the lines the row
        // checks.
        t.Steps(c.setup);
        t.Step("mark");
        // The "key" step takes the code and the modifier sum as decimal text, separated by a
        // space.
        t.Step("key " + std::to_string(c.key) + " " + std::to_string(c.modifiers));
        const std::vector<std::string> lines = t.LogSinceMark();
        // The row's expected lines must be found among those logged since the mark. Rows whose log
        // is empty rely on the silent flag or the values instead.
        EXPECT_TRUE(LogContains(lines, c.log));
        if (c.silent) {
            // The message after << is only evaluated when the check fails, and then the list is
            // not empty, so front() always has a line to print.
            EXPECT_TRUE(lines.empty()) << lines.front();
            // An empty "Commands" value means the key sent nothing to the drive, which the log
            // alone would not show.
            EXPECT_EQ(t.Value("Commands"), "");
        }
        // Every named value is checked, and the name goes into the failure message so a mismatch
        // shows which one differs.
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(t.Value(name), value) << name;
    }
}

// T swaps the two title lines: the track title moves to the caption and the disc title takes its
// place. A right press on the background ("bgright") swaps them back, matching the routing row in
// which the background press sets TitleBar to 1.
TEST(HandleKey, TSwapsTheTitleLines) {
    DiscRecord record = TestRecord("three");
    record.CDTitle = "Blue Train";
    record.SetTrackTitle(1, "Moment's Notice");
    // The test record is handed to the scenario at construction, so inserting "three" finds these
    // titles already stored.
    TransportScenario t(kIni, {record});
    t.Steps({"startup", "insert three", "tick"});
    EXPECT_EQ(t.Value("TrackTitle"), "Moment's Notice");
    EXPECT_EQ(t.Value("Caption"), "Blue Train");
    t.Step("key " + std::to_string(key::kT));
    EXPECT_EQ(t.Value("TrackTitle"), "Blue Train");
    EXPECT_EQ(t.Value("Caption"), "Moment's Notice");
    t.Step("bgright");
    EXPECT_EQ(t.Value("TrackTitle"), "Moment's Notice");
    EXPECT_EQ(t.Value("Caption"), "Blue Train");
}

// Forces mode 0 first, so the five presses walk the whole cycle and the last one wraps from 4 back
// to 0.
TEST(HandleKey, MStepsThroughTheFiveModes) {
    TransportScenario t(kIni);
    t.Steps({"startup", "insert ten", "tick", "mode 0"});
    std::string seen = t.Value("PlayMode");
    for (int i = 0; i < 5; ++i) {
        t.Step("key " + std::to_string(key::kM));
        seen += " " + t.Value("PlayMode");
    }
    EXPECT_EQ(seen, "0 1 2 3 4 0");
}

// Opening the editor first writes the disc's record back (the UpdateDisc line), then lights lamp
// 0, checks the menu entry and disables the Play Mode menu. The six mode controls show &H808080
// while the editor is open and &HFFFFFF again after it closes.
TEST(ToggleWindow, TitleEditorOpensAndCloses) {
    TransportScenario t(kIni);
    t.Steps({"startup", "insert three", "tick", "mark", "toggle editor"});
    EXPECT_TRUE(LogContains(t.LogSinceMark(), {"UpdateDisc: Rewritten CD Info, played  1 times"}));
    EXPECT_EQ(t.Value("YDisplay(0)"), "192");
    EXPECT_EQ(t.Value("EditorOpen"), "1");
    EXPECT_EQ(t.Value("mnuRemoteTitleEdit"), "Title Editor,enabled,checked");
    EXPECT_EQ(t.Value("mnuRemotePlayModeMenu"), "Play Mode,disabled");
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(t.Value("YCDMControl(" + std::to_string(i) + ")"), "&H808080") << i;
    EXPECT_EQ(t.Value("EditorShows"), "1");
    // The shell notes whether the busy state was up while the window was being shown. After the
    // toggle, busy is back to 0.
    EXPECT_TRUE(t.shell().busyWhileShown);
    EXPECT_EQ(t.shell().busy, 0);

    t.Step("toggle editor");
    EXPECT_EQ(t.Value("YDisplay(0)"), "64");
    EXPECT_EQ(t.Value("EditorOpen"), "0");
    EXPECT_EQ(t.Value("mnuRemoteTitleEdit"), "Title Editor,enabled");
    EXPECT_EQ(t.Value("mnuRemotePlayModeMenu"), "Play Mode,enabled");
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(t.Value("YCDMControl(" + std::to_string(i) + ")"), "&HFFFFFF") << i;
    EXPECT_EQ(t.Value("EditorUnloads"), "1");
    EXPECT_EQ(t.shell().busy, 0);
    // Busy is back to 0 after each toggle. The open and the close together made four busy calls.
    EXPECT_EQ(t.shell().busyCalls, 4);
}

// In modes 2 and 4, closing the editor leaves control 5 (Cyclic) grey and its menu entry disabled
// but checked, while control 4 is white again. The M row shows the same thing: going to mode 2
// also sets PlayCycle to -1.
TEST(ToggleWindow, ClosingTheEditorInARandomModeLeavesCyclicGrey) {
    for (const std::string mode : {"2", "4"}) {
        SCOPED_TRACE(mode);
        TransportScenario t(kIni);
        t.Steps(
            {"startup", "insert ten", "tick", "mode " + mode, "toggle editor", "toggle editor"});
        EXPECT_EQ(t.Value("YCDMControl(5)"), "&H808080");
        EXPECT_EQ(t.Value("YCDMControl(4)"), "&HFFFFFF");
        EXPECT_EQ(t.Value("mnuRemotePlayCycle"), "Cyclic,disabled,checked");
    }
}

// With the editor open, the mode lamp, the play-mode menu and the Cyclic menu all leave the
// settings as the ini set them: mode 1 and Cyclic 0.
TEST(ToggleWindow, WhileTheEditorIsOpenTheModeControlsAreLocked) {
    TransportScenario t(kIni);
    t.Steps({"startup", "insert ten", "tick", "toggle editor"});
    t.player().ModeLampClick(3);
    t.player().MenuRemotePlayMode(0);
    t.player().MenuRemotePlayCycle();
    EXPECT_EQ(t.Value("PlayMode"), "1");
    EXPECT_EQ(t.Value("PlayCycle"), "0");
}

// "editor close" closes the editor without a toggle. The next toggle shows it a second time, and
// no unload has happened in between, yet lamp 0 is lit again.
TEST(ToggleWindow, TheEditorClosedByItsOwnMeansOpensAgain) {
    TransportScenario t(kIni);
    t.Steps({"startup", "toggle editor", "editor close", "toggle editor"});
    EXPECT_EQ(t.Value("EditorShows"), "2");
    EXPECT_EQ(t.Value("EditorUnloads"), "0");
    EXPECT_EQ(t.Value("YDisplay(0)"), "192");
}

// Without an auxiliary device, each of the five ways is tried twice: the toggle step, the X key,
// the menu entry, lamp 2 and the right press on the volume bar. The unchanged panel revision shows
// nothing on the panel was redrawn.
TEST(ToggleWindow, MixerOpensAndClosesOnlyWithAnAuxiliaryDevice) {
    TransportScenario t(kIni);
    t.Step("startup");
    // A snapshot of the panel revision. Any redraw after this point would change it.
    const auto revision = t.player().GetPanel().revision;
    for (const std::string& how :
         {std::string("toggle mixer"), "key " + std::to_string(key::kX) + " 0"}) {
        t.Step(how);
        t.player().MenuRemoteMixer();
        t.player().LampClick(2);
        t.player().VolumeRightPress();
    }
    EXPECT_EQ(t.player().GetPanel().revision, revision);
    EXPECT_EQ(t.shell().busyCalls, 0);
    EXPECT_EQ(t.Value("MixerShows"), "0");

    // Once a device exists, the same toggle opens the Mixer and lamp 2 goes to 192.
    t.Step("aux 2");
    t.Step("toggle mixer");
    EXPECT_EQ(t.Value("YDisplay(2)"), "192");
    EXPECT_EQ(t.Value("MixerShows"), "1");
    EXPECT_TRUE(t.shell().busyWhileShown);
    // MixerClosed puts the lamp and the menu entry back. A later toggle therefore opens a new
    // showing (MixerShows 2) instead of closing.
    t.player().MixerClosed();  // closed by its own means
    EXPECT_EQ(t.Value("YDisplay(2)"), "64");
    EXPECT_EQ(t.Value("mnuRemoteMixer"), "Mixer,enabled");
    t.Step("toggle mixer");
    EXPECT_EQ(t.Value("MixerShows"), "2");
    EXPECT_EQ(t.Value("MixerOpen"), "1");
}

TEST(ToggleWindow, AMinimisedMixerComesBackInFrontEveryWay) {
    // X, the lamp and the menu entry each find the Mixer open but minimised by the window
    // manager: it is shown again and stays open; only a Mixer in sight is closed.
    const std::vector<std::pair<std::string, std::function<void(TransportScenario&)>>> ways = {
        {"X", [](TransportScenario& t) { t.Step("key " + std::to_string(key::kX) + " 0"); }},
        {"lamp", [](TransportScenario& t) { t.player().LampClick(2); }},
        {"menu", [](TransportScenario& t) { t.player().MenuRemoteMixer(); }},
    };
    // Each way gets its own scenario, so the show and hide counts start from zero every time.
    for (const auto& [name, toggle] : ways) {
        SCOPED_TRACE(name);
        TransportScenario t(kIni);
        t.Steps({"startup", "aux 1"});
        toggle(t);
        ASSERT_EQ(t.Value("MixerShows"), "1");
        // The shell reports the open Mixer as minimised. The next toggle must show it again rather
        // than hide it.
        t.shell().mixerMinimized = true;
        toggle(t);
        EXPECT_EQ(t.Value("MixerShows"), "2");
        EXPECT_EQ(t.Value("MixerHides"), "0");
        EXPECT_EQ(t.Value("MixerOpen"), "1");
        EXPECT_EQ(t.Value("YDisplay(2)"), "192");
        EXPECT_EQ(t.Value("mnuRemoteMixer"), "Mixer,enabled,checked");
        // The flag is still set on this third toggle, yet the Mixer is hidden: the preceding
        // toggle's fresh showing counts as in sight.
        toggle(t);
        EXPECT_EQ(t.Value("MixerHides"), "1");
        EXPECT_EQ(t.Value("MixerOpen"), "0");
        EXPECT_EQ(t.Value("YDisplay(2)"), "64");
    }
}

// Toggle codes 1, 3, -1 and 32767, and a click on lamp 1, change neither the panel revision nor
// the busy state.
TEST(ToggleWindow, OtherCodesDoNothing) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1"});
    const auto revision = t.player().GetPanel().revision;
    for (const std::string code : {"1", "3", "-1", "32767"})
        t.Step("toggle " + code);
    t.player().LampClick(1);
    EXPECT_EQ(t.player().GetPanel().revision, revision);
    EXPECT_EQ(t.shell().busyCalls, 0);
}

// With no Mixer view set, toggling with a device present still lights lamp 2 at 192.
TEST(ToggleWindow, TheMixerLampWorksBeforeItsWindowExists) {
    TransportScenario t(kIni);
    t.player().SetMixerView(nullptr);
    t.Steps({"startup", "aux 1", "toggle mixer"});
    EXPECT_EQ(t.Value("YDisplay(2)"), "192");
    // With the device removed as well, the next toggle leaves the lit lamp as it is instead of
    // turning it off.
    t.player().SetAuxAudio(nullptr);
    t.Step("toggle mixer");
    EXPECT_EQ(t.Value("YDisplay(2)"), "192");  // no device any more: the lamp stays as it is
}

// Without an editor window every way to the Title Editor does nothing: a lock set now could
// never be lifted, and the disc's record would no longer be written back.
TEST(ToggleWindow, NoEditorWindowNoLock) {
    // Four entry points that lead to the Title Editor: the display double-click, the menu, lamp 0
    // reached through LampOf, and ToggleWindow itself. Each one is called twice below.
    const std::vector<std::pair<std::string, std::function<void(Player&)>>> ways = {
        {"display double-click", [](Player& p) { p.DisplayDoubleClick(); }},
        {"menu Title Editor", [](Player& p) { p.MenuRemoteTitleEdit(); }},
        {"the invisible lamp 0", [](Player& p) { p.LampClick(LampOf(ToolWindow::kTitleEditor)); }},
        {"ToggleWindow", [](Player& p) { p.ToggleWindow(ToolWindow::kTitleEditor); }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        TransportScenario t(kIni);
        // The editor view is removed before startup, so none of the four ways has a window to
        // show.
        t.player().SetTitleEditorView(nullptr);
        t.Steps({"startup", "insert ten", "tick", "mark"});
        // Taken after the mark. An unchanged revision below means neither call redrew the panel.
        const auto revision = t.player().GetPanel().revision;
        way(t.player());
        way(t.player());  // a double-click's second click, or a second try
        EXPECT_EQ(t.Value("EditorOpen"), "0");
        EXPECT_EQ(t.Value("YDisplay(0)"), "64");
        EXPECT_EQ(t.player().GetPanel().revision, revision);
        EXPECT_EQ(t.shell().busyCalls, 0);

        // The player is not locked: mode changes go through, and the record is written back.
        t.Step("key " + std::to_string(key::kM));
        // M moves the mode from 1 to 2, which a locked player would refuse (compare the
        // locked-mode test above).
        EXPECT_EQ(t.Value("PlayMode"), "2");
        // A direct write-back must still log the rewrite. That is the record the comment above
        // says a stuck lock would hold back.
        t.player().UpdateDisc();
        EXPECT_TRUE(
            LogContains(t.LogSinceMark(), {"UpdateDisc: Rewritten CD Info, played  1 times"}));
    }
}

// One routing row: an action done on the player itself rather than through a scenario step, then
// the log lines and values it must produce.
struct RouteCase {
    std::string name;
    std::vector<std::string> setup;
    std::function<void(Player&)> action;
    std::vector<std::string> log = {};
    Expectations values = {};
};

// Each row checks that a click, double-click, menu entry, lamp or right press reaches the same
// command as its key or button. For example, menu entries 5 and 12 give the same Next and Last
// lines as the right and down arrows. Out-of-range indexes are included too: index 70000 is logged
// as 32767, with no change to the mode, and play mode 9 leaves mode 1 in place.
TEST(Routing, EachControlReachesItsEntryPoint) {
    const std::vector<RouteCase> cases = {
        {"Control(2) click: Play",
         With(kTen, {"cd stop"}),
         [](Player& p) { p.ControlClick(2); },
         {"CDControl:  2", "  CDControl: Play: Was stopped"},
         {{"Mode", "526"}}},
        {"Control(9) click: Forward 1 minute",
         kTen,
         [](Player& p) { p.ControlClick(9); },
         {"CDControl:  9", "  CDControl: Skip: Skipping:  60000 PlayMode:  1"},
         {}},
        {"an index beyond 16 bits is no command",
         kTen,
         [](Player& p) { p.ControlClick(70000); },
         {"CDControl:  32767"},
         {{"Mode", "526"}}},
        {"Control(0) double-click forces the tray open",
         kTen,
         [](Player& p) { p.ControlDoubleClick(0); },
         {"Eject DBLCLICK: Forced CD Door Open"},
         {{"Mode", "530"}}},
        {"menu Stop",
         kTen,
         [](Player& p) { p.MenuRemoteControl(1); },
         {"CDControl:  1", "  CDControl: Stop"},
         {{"Mode", "525"}}},
        {"menu Next",
         kTen,
         [](Player& p) { p.MenuRemoteTrack(5); },
         {"CDControl:  5", "  CDControl: Next: PlayMode  1"},
         {{"CurrentTrack", "2"}}},
        {"menu Last",
         kTen,
         [](Player& p) { p.MenuRemoteTrack(12); },
         {"CDControl:  12", "  CDControl: Last: PlayMode  1"},
         {{"CurrentTrack", "10"}}},
        {"menu Exit",
         kTen,
         [](Player& p) { p.MenuRemoteExit(); },
         {"CDControl:  10"},
         {{"Exits", "1"}, {"Control(10)", "Disabled(10)"}}},
        {"menu play mode",
         kTen,
         [](Player& p) { p.MenuRemotePlayMode(3); },
         {},
         {{"PlayMode", "3"}, {"mnuRemotePlayMode(3)", "Selected In Order,enabled,checked"}}},
        {"menu play mode beyond the five",
         kTen,
         [](Player& p) { p.MenuRemotePlayMode(9); },
         {},
         {{"PlayMode", "1"}}},
        {"menu Cyclic",
         kTen,
         [](Player& p) { p.MenuRemotePlayCycle(); },
         {},
         {{"PlayCycle", "-1"}}},
        {"mode lamp 0", kTen, [](Player& p) { p.ModeLampClick(0); }, {}, {{"PlayMode", "0"}}},
        {"Cyclic lamp", kTen, [](Player& p) { p.ModeLampClick(5); }, {}, {{"PlayCycle", "-1"}}},
        {"menu Title Editor",
         kTen,
         [](Player& p) { p.MenuRemoteTitleEdit(); },
         {},
         {{"EditorOpen", "1"}, {"EditorShows", "1"}}},
        {"display double-click",
         kTen,
         [](Player& p) { p.DisplayDoubleClick(); },
         {},
         {{"EditorOpen", "1"}}},
        {"the invisible lamp 0",
         kTen,
         [](Player& p) { p.LampClick(0); },
         {},
         {{"EditorOpen", "1"}}},
        {"menu Mixer",
         With(kTen, {"aux 1"}),
         [](Player& p) { p.MenuRemoteMixer(); },
         {},
         {{"MixerOpen", "1"}}},
        {"the Mixer lamp",
         With(kTen, {"aux 1"}),
         [](Player& p) { p.LampClick(2); },
         {},
         {{"MixerOpen", "1"}}},
        {"right button on the volume bar",
         With(kTen, {"aux 1"}),
         [](Player& p) { p.VolumeRightPress(); },
         {},
         {{"MixerOpen", "1"}}},
        {"right button on the background",
         kTen,
         [](Player& p) { p.BackgroundRightPress(); },
         {},
         {{"TitleBar", "1"}}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TransportScenario t(kIni);
        t.Steps(c.setup);
        t.Step("mark");
        c.action(t.player());
        // Lets the scripted drive deliver what the action left pending, so its results are in the
        // log and the values before they are read.
        t.drive().DeliverPending();
        EXPECT_TRUE(LogContains(t.LogSinceMark(), c.log));
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(t.Value(name), value) << name;
    }
}

}  // namespace
}  // namespace tavr::testing
