// ShowItem: what each item shows where, and the state items 4 and 10 carry.
#include <gtest/gtest.h>

#include "Scenario.h"

namespace tavr::testing {
namespace {

// Each test gets one Scenario built from the base settings; tests that need a second disc build
// their own.
class DisplayItems : public ::testing::Test {
  protected:
    // Brings the player up, inserts the disc and lets one tick run; the final "mark" means
    // LogSinceMark holds only what the test itself causes.
    void Start(const char* disc) {
        for (std::string step : {std::string("startup"), std::string("insert ") + disc,
                                 std::string("tick"), std::string("mark")})
            s.Step(step);
    }
    // Calls ShowItem directly, so the item lands on the panel without any drive event behind it.
    void Show(DisplayItem item, DisplayValue value) { s.player().ShowItem(item, value); }
    const Panel& panel() { return s.player().GetPanel(); }

    Scenario s{kIni};
};

// On the three-track disc a count is padded with a space; on the ten-track disc the same value
// gets a leading zero.
TEST_F(DisplayItems, CountsShowALeadingZeroOnlyOnDiscsOfTenTracksOrMore) {
    Start("three");
    Show(DisplayItem::kTrackCount, 7);
    EXPECT_EQ(s.Value("Status(6)"), " 7");
    Show(DisplayItem::kSelectedCount, 5);
    EXPECT_EQ(s.Value("Status(8)"), " 5");

    // A second Scenario, because the fixture's scenario already holds the three-track disc.
    Scenario ten(kIni);
    for (const char* step : {"startup", "insert ten", "tick"})
        ten.Step(step);
    ten.player().ShowItem(DisplayItem::kSelectedCount, 5);
    EXPECT_EQ(ten.Value("Status(8)"), "05");
    ten.player().ShowItem(DisplayItem::kTrackCount, 7);
    EXPECT_EQ(ten.Value("Status(6)"), "07");
}

TEST_F(DisplayItems, NumericItemsGoToTheirBoxes) {
    Start("ten");
    struct Case {
        DisplayItem item;
        std::int32_t value;
        const char* box;
        DrawRoutine routine;
        std::int16_t flag;
        const char* shown;
    };
    // Millisecond values become minutes and seconds: 205000 gives 3:25 and 4503000 gives 75:03.
    // 6000000 (100 minutes) shows " 0:00", a negative time shows five blanks, and track 123 shows
    // only "23".
    const Case cases[] = {
        {DisplayItem::kTrackLength, 205000, "Status(3)", DrawRoutine::SmallTime, 1, " 3:25"},
        {DisplayItem::kTrackElapsed, 65000, "Status(1)", DrawRoutine::BigTime, 1, " 1:05"},
        {DisplayItem::kTrackRemaining, 4503000, "Status(2)", DrawRoutine::SmallTime, 1, "75:03"},
        {DisplayItem::kDiscLength, 0, "Status(5)", DrawRoutine::SmallTime, 1, " 0:00"},
        {DisplayItem::kDiscElapsed, -1000, "Status(4)", DrawRoutine::SmallTime, 1, "     "},
        {DisplayItem::kSelectedLength, 6000000, "Status(7)", DrawRoutine::SmallTime, 1, " 0:00"},
        {DisplayItem::kTrack, 123, "Status(0)", DrawRoutine::BigNumber, 0, "23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        Show(c.item, c.value);
        // The box index is the single digit after "Status(" in the name, which holds only for
        // boxes 0 to 9.
        const int i = c.box[7] - '0';
        // Whatever is drawn, the box's Tag keeps the raw value in decimal.
        EXPECT_EQ(panel().Status[i].Tag, std::to_string(c.value));
        EXPECT_EQ(panel().Status[i].drawn, c.routine);
        EXPECT_EQ(panel().Status[i].flag, c.flag);
        EXPECT_EQ(s.Value(c.box), c.shown);
    }
}

TEST_F(DisplayItems, TrackNumberAndTimeGoToTheWindowInUseAndTagBoth) {
    Start("ten");
    Show(DisplayItem::kTrack, 3);
    EXPECT_EQ(s.Value("Status(0)"), "03");
    // The track number also tags the mini window's box while the full window is the one in use.
    EXPECT_EQ(s.Value("Mini.Status(0).Tag"), "3");
    // After switching to the mini window, item 0 draws there with SmallNumber and the elapsed time
    // with SmallTime.
    s.Step("mini 1");
    Show(DisplayItem::kTrack, 4);
    Show(DisplayItem::kTrackElapsed, 61000);
    EXPECT_EQ(s.Value("Mini.Status(0)"), "04");
    EXPECT_EQ(panel().MiniStatus[0].drawn, DrawRoutine::SmallNumber);
    EXPECT_EQ(s.Value("Mini.Status(1)"), " 1:01");
    EXPECT_EQ(panel().MiniStatus[1].drawn, DrawRoutine::SmallTime);
    // The full window's box keeps its last image until the next item 0 drawn there.
    EXPECT_EQ(s.Value("Status(0)"), "03");
    // The full window's Tag still follows the new track number even though its image stays at 03.
    EXPECT_EQ(s.Value("Status(0).Tag"), "4");
}

TEST_F(DisplayItems, TrackStateSetsPausedAndTheMenu) {
    Start("ten");
    // Paused is stored as -1 for true; the Pause entry is checked and Play stays enabled so the
    // player can resume.
    Show(DisplayItem::kTrackState, std::string("Paused"));
    EXPECT_EQ(s.Value("Paused"), "-1");
    EXPECT_EQ(s.Value("mnuRemoteControl(3)"), "Pause,enabled,checked");
    EXPECT_EQ(s.Value("mnuRemoteControl(2)"), "Play,enabled");
    EXPECT_EQ(s.Value("ToolTip"), "Paused");
    Show(DisplayItem::kTrackState, std::string("Playing"));
    EXPECT_EQ(s.Value("Paused"), "0");
    EXPECT_EQ(s.Value("mnuRemoteControl(3)"), "Pause,enabled");
    EXPECT_EQ(s.Value("mnuRemoteControl(2)"), "Play,disabled");
    Show(DisplayItem::kTrackState, std::string("Stopped"));
    EXPECT_EQ(s.Value("mnuRemoteControl(1)"), "Stop,disabled");
    EXPECT_EQ(s.Value("mnuRemoteControl(3)"), "Pause,disabled");
    Show(DisplayItem::kTrackState, std::string("Spinning"));
    // An unknown state is logged yet still becomes the tooltip text.
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"ShowItem: Unknown track state: Spinning"}));
    EXPECT_EQ(s.Value("ToolTip"), "Spinning");
}

// Once the drive reports NonAudio, a later Stopped does not replace the tooltip; the disc's
// counters read zero while DiscPresent stays -1.
TEST_F(DisplayItems, NonAudioKeepsItsToolTipWhenTheDriveStops) {
    Start("ten");
    Show(DisplayItem::kDriveState, std::string("NonAudio"));
    Show(DisplayItem::kTrackState, std::string("Stopped"));
    EXPECT_EQ(s.Value("ToolTip"), "No Audio Track");
    EXPECT_EQ(s.Value("CDStatus"), "NO AUDIO TRACKS");
    EXPECT_EQ(s.Value("PlayCycle"), "0");
    EXPECT_EQ(s.Value("DiscLength"), "0");
    EXPECT_EQ(s.Value("TrackCount"), "0");
    EXPECT_EQ(s.Value("Jump"), "T=0 C=1");
    EXPECT_EQ(s.Value("DiscPresent"), "-1");
}

TEST_F(DisplayItems, EmptyClearsEverything) {
    Start("ten");
    // Empty resets the status line, menus, titles and caption in one call.
    Show(DisplayItem::kDriveState, std::string("Empty"));
    for (const auto& [name, value] : Expectations{{"CDStatus", "NO CD IN DRIVE"},
                                                  {"mnuRemoteControl(0)", "Close,enabled"},
                                                  {"mnuRemoteControl(1)", "Stop,disabled"},
                                                  {"mnuRemoteControl(2)", "Play,disabled"},
                                                  {"mnuRemoteControl(3)", "Pause,disabled"},
                                                  {"mnuRemoteTrackMenu", "Track,disabled"},
                                                  {"TrackTitle", ""},
                                                  {"Caption", "Tavrine"},
                                                  {"ToolTip", "Empty"},
                                                  {"DiscPresent", "0"}})
        EXPECT_EQ(s.Value(name), value) << name;
    // Each of the nine status boxes records -1 as the value it last drew, which shows as five
    // blanks in a time box.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(panel().Status[i].drawnValue, "-1") << i;
    EXPECT_EQ(s.Value("Status(5)"), "     ");
    EXPECT_EQ(s.Value("Mini.Status(1)"), "     ");
}

TEST_F(DisplayItems, LoadedResetsTheNumbersToZero) {
    Start("ten");
    // Loaded draws zero in each number box, padded by the same rules as real counts and times.
    Show(DisplayItem::kDriveState, std::string("Loaded"));
    EXPECT_EQ(s.Value("Status(0)"), "00");
    EXPECT_EQ(s.Value("Status(6)"), " 0");
    EXPECT_EQ(s.Value("Status(1)"), " 0:00");
    EXPECT_EQ(s.Value("Mini.Status(0)"), "00");
    EXPECT_EQ(s.Value("CDStatus"), "CD DRIVE LOADED");
    EXPECT_EQ(s.Value("mnuRemoteControl(1)"), "Stop,disabled");
    EXPECT_EQ(s.Value("ToolTip"), "Loaded");
}

// With TitleBar=0 the track title goes to the title box and the disc title to the caption;
// TitleBar=1 swaps them. An empty title leaves its box empty and brings back the caption
// "Tavrine".
TEST_F(DisplayItems, TitleLinesFollowTitleBar) {
    Start("ten");
    struct Case {
        std::int16_t titleBar;
        DisplayItem item;
        const char* text;
        const char* titleBox;
        const char* caption;
    };
    const Case cases[] = {
        {0, DisplayItem::kTrackTitle, "Track Song", "Track Song", "Tavrine"},
        {1, DisplayItem::kTrackTitle, "Track Song", "", "Track Song"},
        {0, DisplayItem::kDiscTitle, "Disc Name", "", "Disc Name"},
        {1, DisplayItem::kDiscTitle, "Disc Name", "Disc Name", "Tavrine"},
        {0, DisplayItem::kDiscTitle, "", "", "Tavrine"},
        {1, DisplayItem::kTrackTitle, "", "", "Tavrine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " item " + std::to_string(static_cast<int>(c.item)));
        s.Step("titlebar " + std::to_string(c.titleBar));
        // Both titles are cleared before each case so text from the previous case cannot show
        // through.
        Show(DisplayItem::kTrackTitle, std::string());
        Show(DisplayItem::kDiscTitle, std::string());
        Show(c.item, std::string(c.text));
        EXPECT_EQ(s.Value("TrackTitle"), c.titleBox);
        EXPECT_EQ(s.Value("Caption"), c.caption);
    }
}

TEST_F(DisplayItems, OtherItemNumbersAreOnlyLogged) {
    Start("ten");
    // An unchanged revision shows that none of these writes drew anything.
    const auto revision = panel().revision;
    Show(static_cast<DisplayItem>(9), 5);
    Show(static_cast<DisplayItem>(14), std::string("x"));
    Show(static_cast<DisplayItem>(-1), -7);
    EXPECT_EQ(panel().revision, revision);
    // Non-negative numbers in the log carry a leading space where a minus sign would go, as in "
    // 5" against "-7".
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"ShowItem: Unsupported display write:  5 to  9",
                                               "ShowItem: Unsupported display write: x to  14",
                                               "ShowItem: Unsupported display write: -7 to -1"}));
}

TEST(DisplayItemsWithoutTrayIcon, LeaveTheToolTipAlone) {
    std::string ini = kIni;
    // With TrayIcon=0 nothing ever sets the tooltip, not even a disc that plays.
    ini.replace(ini.find("TrayIcon=1"), 10, "TrayIcon=0");
    Scenario s(ini);
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    EXPECT_EQ(s.Value("ToolTip"), "");
}

TEST(StartUpPanel, ShowsTheSettingsModeAndEmptyTitles) {
    std::string ini = kIni;
    // The settings ask for mode 4 with Cyclic on; the expected panel shows lamp 4 lit with the
    // same colour value the shuffle tests expect for a chosen mode.
    ini.replace(ini.find("PlayMode=1"), 10, "PlayMode=4");
    ini.replace(ini.find("PlayCycle=0"), 11, "PlayCycle=1");
    Scenario s(ini);
    s.Step("startup");
    for (const auto& [name, value] :
         Expectations{{"YCDMode(4)", "&H00C000"},
                      {"YCDMode(1)", "&H004000"},
                      {"YCDMode(5)", "&H00C0C0"},
                      {"mnuRemotePlayMode(4)", "Selected Random,enabled,checked"},
                      {"mnuRemotePlayCycle", "Cyclic,enabled,checked"},
                      {"Control(0)", "Active(90)"},
                      {"Control(10)", "Active(10)"},
                      {"Mini.Control(0)", "Active(90)"},
                      {"Caption", "Tavrine"},
                      {"TrackTitle", ""},
                      {"CurrentTrack", "0"},
                      {"UpdateInterval", "1000"}})
        EXPECT_EQ(s.Value(name), value) << name;
    // Startup logs the interval it sets, the interval it reads back and the device's open result.
    EXPECT_TRUE(LogContains(
        s.Log(), {"Init: Setting UpdateInterval to Open ( 1000)", "Init: UpdateInterval is  1000",
                  "Init: Opened device, error code  0"}));
}

TEST(StartUpPanel, OpenReportsTheDevicesError) {
    ScriptedDrive::Options options;
    options.openError = kErrorMustUseShareable;
    Scenario s(kIni, {}, options);
    // Only the settings are loaded, without the full startup step, so OpenDevice's own return
    // value and log line can be checked.
    s.player().LoadSettings();
    EXPECT_EQ(s.player().OpenDevice(), kErrorMustUseShareable);
    EXPECT_TRUE(LogContains(s.Log(), {"Init: Opened device, error code  291"}));
}

}  // namespace
}  // namespace tavr::testing
