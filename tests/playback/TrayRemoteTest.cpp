// The notification-area icon as a remote control: what each button code does in each drive
// state, the icon's life and tool tip, and the pop-up menu's state as the drive changes.
#include <gtest/gtest.h>

#include <fstream>

#include "Scenario.h"
#include "playback/DisplayItem.h"

namespace tavr::testing {
namespace {

// The drive states a click can meet, as story steps from a fresh scenario.
const std::vector<std::pair<std::string, std::vector<std::string>>> kDriveStates = {
    {"not ready", {"startup", "tick"}},
    {"tray open", {"startup", "tick", "open", "tick"}},
    {"stopped", {"startup", "insert three", "tick", "control 1", "tick"}},
    {"playing", {"startup", "insert three", "tick"}},
    {"paused", {"startup", "insert three", "tick", "control 3", "tick"}},
};

// Looks the name up in kDriveStates one entry at a time; an unknown name throws
// std::invalid_argument, so a misspelt state fails the test instead of running no steps.
const std::vector<std::string>& StepsOf(const std::string& state) {
    for (const auto& [name, steps] : kDriveStates)
        if (name == state) return steps;
    throw std::invalid_argument(state);
}

// Keeps only the CDControl lines, in order, so other log lines a click causes don't affect the
// comparison.
std::vector<std::string> CDControlLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.starts_with("CDControl:")) out.push_back(line);
    return out;
}

// Builds a case for every button code in each of the five drive states and runs each case in a
// fresh scenario.
TEST(TrayRemote, EachButtonCodeInEachDriveState) {
    struct Case {
        std::int16_t button;
        const char* state;
        std::vector<std::string> commands;  // the CDControl lines the click gives
        const char* iconCall;               // the icon's last call afterwards, or ""
        std::vector<int> switches;          // SwitchPlayer calls
    };
    // The expected CDControl sequences, named by what each code does in these tests.
    const std::vector<std::string> none;
    const std::vector<std::string> eject = {"CDControl:  0"};
    const std::vector<std::string> pause = {"CDControl:  3"};
    const std::vector<std::string> previous = {"CDControl:  4"};
    const std::vector<std::string> nextThenPlay = {"CDControl:  5", "CDControl:  2"};
    // In the tray-open state the close comes last, after next and play.
    const std::vector<std::string> nextPlayClose = {"CDControl:  5", "CDControl:  2",
                                                    "CDControl:  0"};
    std::vector<Case> cases;
    for (const auto& [state, steps] : kDriveStates) {
        // The two states in which no disc is loaded.
        const bool needsDisc = state == "not ready" || state == "tray open";
        cases.push_back({kIconTest, state.c_str(), none, "", {}});
        // Left: resumes when paused, closes an open or not-ready tray, else pauses.
        cases.push_back({kIconLeft, state.c_str(), needsDisc ? eject : pause, "", {}});
        // A right click sends no drive command; its only effect is the pop-up menu.
        cases.push_back({kIconRight, state.c_str(), none, "menu", {}});
        cases.push_back({kIconMiddle, state.c_str(), previous, "", {}});
        // Play with the tray open closes it, as the Play button does.
        cases.push_back({kIconLeftDouble,
                         state.c_str(),
                         state == "tray open" ? nextPlayClose : nextThenPlay,
                         "",
                         {}});
        // A right double-click calls SwitchPlayer once, with 0, and sends no drive command.
        cases.push_back({kIconRightDouble, state.c_str(), none, "", {0}});
        cases.push_back({kIconMiddleDouble, state.c_str(), eject, "", {}});
        // Codes outside the handled set do nothing in any state: no command, no menu, no switch.
        for (std::int16_t unknown : {0, 3, 8, 128, 131, 256})
            cases.push_back({unknown, state.c_str(), none, "", {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + ", button " + std::to_string(c.button));
        Scenario s(kIni);
        for (const auto& step : StepsOf(c.state))
            s.Step(step);
        s.Step("mark");
        // Counting the icon's calls before the click lets lastCall see only a call the click made;
        // it stays empty otherwise.
        const std::size_t callsBefore = s.icon().calls.size();
        s.Step("icon " + std::to_string(c.button));
        EXPECT_EQ(CDControlLines(s.LogSinceMark()), c.commands);
        const std::string lastCall =
            s.icon().calls.size() > callsBefore ? s.icon().calls.back() : "";
        // Only the menu is checked exactly; for every other case it is enough that no menu opened.
        if (std::string(c.iconCall) == "menu")
            EXPECT_EQ(lastCall, "menu");
        else
            EXPECT_NE(lastCall, "menu");
        // switches() must match the SwitchPlayer calls the case expects.
        EXPECT_EQ(s.switches(), c.switches);
    }
}

TEST(TrayRemote, LeftClickPausesAndASecondResumes) {
    Scenario s(kIni);
    for (const auto& step : StepsOf("playing"))
        s.Step(step);
    // A left click pauses; the tick brings the display and the icon tip up to date.
    s.Step("icon 1");
    s.Step("tick");
    EXPECT_EQ(s.Value("Paused"), "-1");
    EXPECT_EQ(s.Value("IconTip"), "Paused");
    // The same click resumes the play: Paused goes back to 0 and Mode to 526.
    s.Step("icon 1");
    s.Step("tick");
    EXPECT_EQ(s.Value("Paused"), "0");
    EXPECT_EQ(s.Value("Mode"), "526");
    EXPECT_EQ(s.Value("IconTip"), "Playing");
}

TEST(TrayRemote, LeftClickWithTheTrayOpenClosesIt) {
    Scenario s(kIni);
    for (const auto& step : StepsOf("tray open"))
        s.Step(step);
    // 530 is the Mode read with the tray open.
    EXPECT_EQ(s.Value("Mode"), "530");
    s.Step("icon 1");
    // The left click closes the tray, so the mode changes.
    EXPECT_NE(s.Value("Mode"), "530");
}

TEST(TrayRemote, LeftDoubleClickPlaysTheNextTrack) {
    Scenario s(kIni);
    for (const auto& step : StepsOf("playing"))
        s.Step(step);
    // A double-click arrives as a press, which pauses, and then the double-click.
    s.Step("mark");
    // The press pauses before the double-click (129) arrives, so the skip to track 2's start at
    // 62001 happens while stopped, and the play that follows restarts from there.
    s.Step("icon 1");
    s.Step("icon 129");
    s.Step("tick");
    EXPECT_EQ(s.Value("CurrentTrack"), "2");
    EXPECT_EQ(s.Value("Mode"), "526");
    EXPECT_TRUE(
        LogContains(s.LogSinceMark(), {"CDControl:  5", "CDSkipTo: Stopped; Skipping to  62001",
                                       "CDControl:  2", "RestartPlay: From:  62001 PlayMode:  1"}));
}

TEST(TrayRemote, MiddleDoubleClickEjects) {
    Scenario s(kIni);
    for (const auto& step : StepsOf("playing"))
        s.Step(step);
    // A middle double-click (132) ejects; after the tick the tray reads open.
    s.Step("icon 132");
    s.Step("tick");
    EXPECT_EQ(s.Value("Mode"), "530");
}

// --- The icon's life and tool tip -----------------------------------------------------------

std::string IniWithTray(const char* value) {
    std::string ini = kIni;
    // 10 is the length of TrayIcon=1, so only the value changes; kIni must contain that text, or
    // replace throws.
    ini.replace(ini.find("TrayIcon=1"), 10, std::string("TrayIcon=") + value);
    return ini;
}

TEST(TrayIcon, StartUpCreatesItWithRemoteControlAndTheKeptTipStaysEmpty) {
    Scenario s(kIni);
    s.Step("startup");
    ASSERT_FALSE(s.icon().calls.empty());
    // The icon is created first, with Remote Control as its text.
    EXPECT_EQ(s.icon().calls.front(), "create Remote Control");
    EXPECT_EQ(s.Value("Icon"), "shown");
    // Read back right after creation, the tool tip is empty although the icon shows a text.
    EXPECT_EQ(s.Value("ToolTip"), "");
    EXPECT_EQ(s.Value("IconTip"), "Remote Control");
    s.Step("insert three");
    s.Step("tick");
    // Once a disc plays, the tip on the icon follows the track state.
    EXPECT_EQ(s.Value("IconTip"), "Playing");
}

TEST(TrayIcon, OffInTheSettingsNoIconAndNoTipEver) {
    Scenario s(IniWithTray("0"));
    for (const char* step : {"startup", "insert three", "tick", "control 3", "tick", "shutdown"})
        s.Step(step);
    // With the setting off nothing reaches the icon, not even at shutdown.
    EXPECT_TRUE(s.icon().calls.empty());
    EXPECT_EQ(s.Value("ToolTip"), "");
}

TEST(TrayIcon, ATipWrittenAfterTheSettingWasSwitchedOnCreatesNoIcon) {
    Scenario s(IniWithTray("0"));
    s.Step("startup");
    // Rewrites the settings file in the scenario's directory with the tray switched on, after
    // startup has read it.
    std::ofstream(s.dir() / "tavr.ini") << kIni;
    s.Step("insert three");
    s.Step("tick");
    // The engine keeps the tip, as the setting says, but there is no icon to show it.
    EXPECT_EQ(s.Value("ToolTip"), "Playing");
    // Only startup creates the icon, so switching the setting on later gives none.
    EXPECT_TRUE(s.icon().calls.empty());
    EXPECT_EQ(s.Value("Icon"), "none");
}

TEST(TrayIcon, ShutDownRemovesItWhateverTheSettingSaysByThen) {
    Scenario s(kIni);
    s.Step("startup");
    // The settings now say no tray icon, but shutdown still removes the icon startup made.
    std::ofstream(s.dir() / "tavr.ini") << IniWithTray("0");
    s.Step("shutdown");
    EXPECT_EQ(s.Value("Icon"), "none");
    EXPECT_EQ(s.icon().calls.back(), "destroy");
    // A second shut-down call finds nothing to remove.
    s.Step("shutdown");
    // The icon is destroyed once, however many shutdowns follow.
    EXPECT_EQ(std::count(s.icon().calls.begin(), s.icon().calls.end(), "destroy"), 1);
}

TEST(TrayIcon, NoNotificationAreaThePlayerRunsOnAndSaysSoOnce) {
    Scenario s(kIni);
    // The desktop offers no notification area.
    s.icon().trayAvailable = false;
    for (const char* step : {"startup", "insert three", "tick", "control 3", "tick"})
        s.Step(step);
    const auto lines = s.Log();
    // The failure is logged once, not at each change of tip.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Init: No notification area on the desktop; running without the tray "
                         "icon"),
              1);
    // The create attempt is the only icon call; later tips are not sent.
    EXPECT_EQ(s.icon().calls, std::vector<std::string>{"create Remote Control"});
    EXPECT_EQ(s.Value("Paused"), "-1");  // the player itself goes on
    s.Step("shutdown");
    // Shutdown doesn't try to remove an icon that was never made.
    EXPECT_EQ(s.icon().calls.size(), 1u);
}

TEST(TrayIcon, ToolTipRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<DisplayItem, std::string>> shown;  // ShowItem calls
        std::string kept;                                        // the engine's ToolTip
        // The tip as the icon shows it.
        std::string onIcon;
    };
    constexpr DisplayItem kState = DisplayItem::kTrackState;
    constexpr DisplayItem kDrive = DisplayItem::kDriveState;
    const std::string seventy(70, 'x');
    const std::string sixtyThree(63, 'x');
    // NonAudio shows as No Audio Track and survives a later Stopped, while Playing or Loaded
    // replace it. A drive state the rules don't name, such as Gone, falls back to Empty. The
    // engine keeps the whole text, while the icon gets at most 63 characters, so 70 x's arrive cut
    // to 63.
    const std::vector<Case> cases = {
        {"playing", {{kState, "Playing"}}, "Playing", "Playing"},
        {"paused", {{kState, "Paused"}}, "Paused", "Paused"},
        {"stopped", {{kState, "Stopped"}}, "Stopped", "Stopped"},
        {"loaded", {{kDrive, "Loaded"}}, "Loaded", "Loaded"},
        {"not ready", {{kDrive, "Not Ready"}}, "Not Ready", "Not Ready"},
        {"empty", {{kDrive, "Empty"}}, "Empty", "Empty"},
        {"any other drive state", {{kDrive, "Gone"}}, "Empty", "Empty"},
        {"non-audio", {{kDrive, "NonAudio"}}, "No Audio Track", "No Audio Track"},
        {"stopped keeps no audio track",
         {{kDrive, "NonAudio"}, {kState, "Stopped"}},
         "No Audio Track",
         "No Audio Track"},
        {"playing replaces no audio track",
         {{kDrive, "NonAudio"}, {kState, "Playing"}},
         "Playing",
         "Playing"},
        {"loaded replaces no audio track",
         {{kDrive, "NonAudio"}, {kDrive, "Loaded"}},
         "Loaded",
         "Loaded"},
        {"sixty-three characters", {{kState, sixtyThree}}, sixtyThree, sixtyThree},
        {"longer texts are cut", {{kState, seventy}}, seventy, sixtyThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s(kIni);
        s.Step("startup");
        // ShowItem is called on the player directly, in order, after startup has created the icon.
        for (const auto& [item, value] : c.shown)
            s.player().ShowItem(item, value);
        EXPECT_EQ(s.Value("ToolTip"), c.kept);
        EXPECT_EQ(s.Value("IconTip"), c.onIcon);
    }
}

// --- The pop-up menu ------------------------------------------------------------------------

TEST(TrayMenu, BeforeAnyDiscStateOnlyEjectAndTheToolsOfferThemselves) {
    // No steps run, not even startup, so this is the menu's initial state.
    Scenario s(kIni);
    for (const auto& [name, value] : Expectations{{"mnuRemoteControl(0)", "Eject,enabled"},
                                                  {"mnuRemoteControl(1)", "Stop,disabled"},
                                                  {"mnuRemoteControl(2)", "Play,disabled"},
                                                  {"mnuRemoteControl(3)", "Pause,disabled"},
                                                  {"mnuRemoteTrackMenu", "Track,disabled"},
                                                  {"mnuRemotePlayModeMenu", "Play Mode,enabled"},
                                                  {"mnuRemotePlayCycle", "Cyclic,enabled"},
                                                  {"mnuRemoteTitleEdit", "Title Editor,enabled"},
                                                  {"mnuRemoteMixer", "Mixer,enabled"}})
        EXPECT_EQ(s.Value(name), value) << name;
}

TEST(TrayMenu, StatesByDrive) {
    struct Case {
        const char* state;
        Expectations menu;
    };
    // Not ready and tray open share one menu in which only Close is offered. Paused checks Pause
    // and offers Play; stopped offers Play and Eject but neither Stop nor Pause.
    const std::vector<Case> cases = {
        {"not ready",
         {{"mnuRemoteControl(0)", "Close,enabled"},
          {"mnuRemoteControl(1)", "Stop,disabled"},
          {"mnuRemoteControl(2)", "Play,disabled"},
          {"mnuRemoteControl(3)", "Pause,disabled"},
          {"mnuRemoteTrackMenu", "Track,disabled"}}},
        {"tray open",
         {{"mnuRemoteControl(0)", "Close,enabled"},
          {"mnuRemoteControl(1)", "Stop,disabled"},
          {"mnuRemoteControl(2)", "Play,disabled"},
          {"mnuRemoteControl(3)", "Pause,disabled"},
          {"mnuRemoteTrackMenu", "Track,disabled"}}},
        {"playing",
         {{"mnuRemoteControl(0)", "Eject,enabled"},
          {"mnuRemoteControl(1)", "Stop,enabled"},
          {"mnuRemoteControl(2)", "Play,disabled"},
          {"mnuRemoteControl(3)", "Pause,enabled"},
          {"mnuRemoteTrackMenu", "Track,enabled"}}},
        {"paused",
         {{"mnuRemoteControl(0)", "Eject,enabled"},
          {"mnuRemoteControl(1)", "Stop,enabled"},
          {"mnuRemoteControl(2)", "Play,enabled"},
          {"mnuRemoteControl(3)", "Pause,enabled,checked"},
          {"mnuRemoteTrackMenu", "Track,enabled"}}},
        {"stopped",
         {{"mnuRemoteControl(0)", "Eject,enabled"},
          {"mnuRemoteControl(1)", "Stop,disabled"},
          {"mnuRemoteControl(2)", "Play,enabled"},
          {"mnuRemoteControl(3)", "Pause,disabled"},
          {"mnuRemoteTrackMenu", "Track,enabled"}}},
    };
    // Each state is built again from a fresh scenario.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Scenario s(kIni);
        for (const auto& step : StepsOf(c.state))
            s.Step(step);
        for (const auto& [name, value] : c.menu)
            EXPECT_EQ(s.Value(name), value) << name;
    }
}

TEST(TrayMenu, PlayModeAndToolWindowChecksFollowTheirControls) {
    Scenario s(kIni);
    for (const auto& step : StepsOf("playing"))
        s.Step(step);
    EXPECT_EQ(s.Value("mnuRemotePlayMode(1)"), "All In Order,enabled,checked");
    // mode 2 moves the check from All In Order to All Random.
    s.Step("mode 2");
    EXPECT_EQ(s.Value("mnuRemotePlayMode(1)"), "All In Order,enabled");
    EXPECT_EQ(s.Value("mnuRemotePlayMode(2)"), "All Random,enabled,checked");
    // The random modes always cycle: Cyclic is checked and not offered.
    EXPECT_EQ(s.Value("mnuRemotePlayCycle"), "Cyclic,disabled,checked");
    // Opening the Title Editor checks its menu item and disables the Play Mode menu.
    s.Step("editor open");
    EXPECT_EQ(s.Value("mnuRemoteTitleEdit"), "Title Editor,enabled,checked");
    EXPECT_EQ(s.Value("mnuRemotePlayModeMenu"), "Play Mode,disabled");
}

}  // namespace
}  // namespace tavr::testing
