// The player's stories from inserting a disc to taking it out again.
#include <gtest/gtest.h>

#include <cctype>

#include "Scenario.h"

namespace tavr::testing {
namespace {

// The ten-track test disc: where its tracks start.
constexpr std::int32_t kTen2 = 182001, kTen3 = 372001, kTen4 = 572001, kTen7 = 1232001,
                       kTen8 = 1472001;

// Takes the record by value and returns the changed copy with each listed track marked selected,
// so the caller's record stays as it was; the stories nest these helpers, as in
// WithStart(WithSelection(r, {2, 3, 7}), 3).
DiscRecord WithSelection(DiscRecord record, std::initializer_list<int> tracks) {
    for (int k : tracks)
        record.SetSelected(k, true);
    return record;
}

// Sets where a known disc starts. The eject stories show StartMode 1 storing the last track played
// as the start track on eject, while StartMode 0 keeps the stored start track.
DiscRecord WithStart(DiscRecord record, std::int16_t startTrack, std::int16_t startMode = 0) {
    record.StartTrack = startTrack;
    record.StartMode = startMode;
    return record;
}

// Sets the stored play count; the first eject story starts from 3 and expects 4 to be written
// back.
DiscRecord WithPlayCount(DiscRecord record, std::int32_t count) {
    record.SetPlayCount(count);
    return record;
}

// Rewrites the first PlayMode=1 and PlayCycle=0 in kIni. 10 and 11 are the lengths of those two
// texts, so only their values change: IniWith("2", "0") gives PlayMode=2 with PlayCycle=0. kIni
// must contain both texts, because find would return npos and replace then throws
// std::out_of_range.
std::string IniWith(const std::string& playMode, const std::string& playCycle) {
    std::string ini = kIni;
    ini.replace(ini.find("PlayMode=1"), 10, "PlayMode=" + playMode);
    ini.replace(ini.find("PlayCycle=0"), 11, "PlayCycle=" + playCycle);
    return ini;
}

// Each instance runs one Story through RunStory.
class Stories : public ::testing::TestWithParam<Story> {};

TEST_P(Stories, Run) {
    RunStory(GetParam());
}

// Each story gives its name, the settings text, the records stored beforehand, the steps, log
// lines it expects, and the values and record fields read afterwards. In the first story record 1
// holds DiscLength 0 and the new disc is appended as record 2. The ten-track disc starts at 2001
// and lasts 2250000 ms, which gives play 2001 2252001. With tracks 2, 3 and 7 selected and start
// track 3, only track 3 plays, up to track 4's start at 572001. The 42-track disc keeps 39 tracks,
// the 39th running from 2282001 for 240000 ms to the disc's end at 2522001.
const Story kInsertStories[] = {
    {"an unknown disc is appended and plays track 1",
     kIni,
     {},
     {"startup", "insert ten", "mark", "tick"},
     {"  StatusUpdate: Detected New Disc Present, so ReadNewCD", "ReadNewDisc: Unknown CD",
      "PlayTrack: Track  1", "RestartPlay: From:  2001 PlayMode:  1",
      "  ReadNewDisc: CD Tracks:  10", "  ReadNewCD: UpdateInterval is  1000",
      "  ReadNewCD: Setting UpdateInterval to TimeInterval ( 500)",
      "  ReadNewCD: UpdateInterval is  500"},
     {{"CurrentTrack", "1"},
      {"Mode", "526"},
      {"LastCommand", "play 2001 2252001"},
      {"DiscPresent", "-1"},
      {"Paused", "0"},
      {"Status(0)", "01"},
      {"Status(6)", "10"},
      {"Status(5)", "37:30"},
      {"Status(3)", " 3:00"},
      {"CDStatus", "CD DRIVE LOADED"},
      {"ToolTip", "Playing"},
      {"Caption", "Tavrine"},
      {"mnuRemoteControl(0)", "Eject,enabled"},
      {"mnuRemoteControl(2)", "Play,disabled"},
      {"Control(0)", "Active(0)"},
      {"Control(1)", "Active(1)"},
      {"Control(2)", "Disabled(2)"},
      {"Mini.Control(2)", "Disabled(2)"},
      {"YCDMode(1)", "&H00C000"},
      {"YCDMode(5)", "&H004040"},
      {"UpdateInterval", "500"}},
     {{"records", "2"},
      {"1.DiscLength", "0"},
      {"2.DiscLength", "2250000"},
      {"2.TrackCount", "10"},
      {"2.PlayMode", "1"},
      {"2.PlayCycle", "0"},
      {"2.StartTrack", "1"},
      {"2.StartMode", "0"},
      {"2.PlayCount", "0"},
      {"2.TrackStarts(1)", "2001"},
      {"2.TrackStarts(11)", "2252001"},
      {"2.TrackLengths(10)", "270000"},
      {"2.Selected", ""}}},

    {"a known disc comes back with its mode, selection and start track",
     kIni,
     {WithStart(WithSelection(TestRecord("ten", 3, 0), {2, 3, 7}), 3)},
     {"startup", "insert ten", "mark", "tick"},
     {"ReadNewDisc: Identified CD", "  ReadNewDisc: CD stopped; StartTrack  3",
      "RestartPlay: From:  372001 PlayMode:  3", "  ReadNewDisc: CD Tracks:  10"},
     {{"CurrentTrack", "3"},
      {"PlayMode", "3"},
      {"Selected", "2,3,7"},
      {"LastCommand", "play 372001 572001"},
      {"YCDMode(1)", "&H004000"},
      {"YCDMode(3)", "&H00C000"},
      {"mnuRemotePlayMode(3)", "Selected In Order,enabled,checked"},
      {"mnuRemotePlayMode(1)", "All In Order,enabled"},
      {"Status(8)", "03"},
      {"Status(7)", "10:30"}},
     {{"records", "2"}, {"2.PlayCount", "0"}}},

    {"a start track equal to the track count starts at track 1",
     kIni,
     {WithStart(TestRecord("ten"), 10)},
     {"startup", "insert ten", "mark", "tick"},
     {"  ReadNewDisc: CD stopped; StartTrack  1", "RestartPlay: From:  2001 PlayMode:  1"},
     {{"CurrentTrack", "1"}},
     {}},

    {"a start track of 1000 falls back to track 1",
     kIni,
     {WithStart(TestRecord("ten"), 1000)},
     {"startup", "insert ten", "mark", "tick"},
     {"  ReadNewDisc: CD stopped; StartTrack  1"},
     {{"CurrentTrack", "1"}, {"Mode", "526"}},
     {}},

    {"a known All Random disc stored without Cyclic plays with Cyclic on",
     kIni,
     {TestRecord("ten", 2, 0)},
     {"startup", "insert ten", "tick"},
     {"ReadNewDisc: Identified CD"},
     {{"PlayCycle", "-1"},
      {"YCDMode(5)", "&H00C0C0"},
      {"YCDMControl(5)", "&H808080"},
      {"mnuRemotePlayCycle", "Cyclic,disabled,checked"}},
     {}},

    {"an unknown disc with All Random and Cyclic off in the settings keeps Cyclic off",
     IniWith("2", "0"),
     {},
     {"startup", "insert ten", "tick"},
     {"ReadNewDisc: Unknown CD"},
     {{"PlayCycle", "0"},
      {"YCDMode(2)", "&H00C000"},
      {"YCDMode(5)", "&H004040"},
      {"YCDMControl(5)", "&H808080"},
      {"mnuRemotePlayCycle", "Cyclic,disabled"}},
     {{"2.PlayMode", "2"}, {"2.PlayCycle", "0"}}},

    {"a one-track disc that does not start shows NonAudio",
     kIni,
     {},
     {"startup", "insert data", "mark", "tick", "tick"},
     {"ReadNewDisc: Unknown CD", "PlayTrack: Track  1", "RestartPlay: From:  2001 PlayMode:  1",
      "  ReadNewDisc: CD Tracks:  0", "CDEnded: Command: 'play' Code: 8"},
     {{"CDStatus", "NO AUDIO TRACKS"},
      {"ToolTip", "No Audio Track"},
      {"DiscPresent", "-1"},
      {"TrackCount", "0"},
      {"DiscLength", "0"},
      {"mnuRemoteTrackMenu", "Track,disabled"},
      {"Mode", "525"}},
     // A data disc has no length the player keeps, so nothing is stored.
     {{"records", "0"}}},

    {"a disc of 42 tracks is stored with its first 39, the last running to the end of the disc",
     kIni,
     {},
     {"startup", "insert fortytwo", "mark", "tick", "run 2430000", "tick"},
     {"ReadNewDisc: Unknown CD", "  ReadNewDisc: CD Tracks:  39"},
     {{"TrackCount", "39"}, {"CurrentTrack", "39"}, {"Status(0)", "39"}, {"Mode", "526"}},
     {{"2.TrackCount", "39"},
      {"2.DiscLength", "2520000"},
      {"2.TrackStarts(39)", "2282001"},
      {"2.TrackLengths(39)", "240000"},
      {"2.TrackStarts(40)", "2522001"},
      {"2.PlayCount", "0"}}},
};

// Test names from the story's words.
std::string StoryName(const ::testing::TestParamInfo<Story>& info) {
    // Keeps only letters and digits, since gtest test names allow no spaces or punctuation; the
    // cast to unsigned char keeps std::isalnum defined for bytes above 127.
    std::string name;
    for (char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    // Cutting to 60 characters could make two names equal, so the index is appended: the fourth
    // story becomes astarttrackof1000fallsbacktotrack1_3.
    return name.substr(0, 60) + "_" + std::to_string(info.index);
}

// Registers one Stories.Run test per entry of kInsertStories under the Insert prefix, named by
// StoryName.
INSTANTIATE_TEST_SUITE_P(Insert, Stories, ::testing::ValuesIn(kInsertStories), StoryName);

// Selected In Order with tracks 2, 3 and 7 selected, started on track 2: 2 and 3 play in one
// go, then 7; after 7 the first selected track is cued (Cyclic off) or played (Cyclic on).
struct SelectedRun {
    // Stored PlayCycle of the test record: 0 for Cyclic off, -1 for Cyclic on.
    std::int16_t playCycle;
    // Log line expected once track 7 ends: a skip to the first selected track with Cyclic off, a
    // new play from it with Cyclic on.
    const char* afterSeven;
    // Mode expected after the wrap-around: 525 with track 2 only cued, 526 when it plays again.
    const char* mode;
    // Last drive command after the wrap: a seek to track 2's start, or the same play of tracks 2
    // and 3 as at the start.
    const char* lastCommand;
};

class SelectedInOrder : public ::testing::TestWithParam<SelectedRun> {};

TEST_P(SelectedInOrder, PlaysRunsOfSelectedTracksThenWrapsAround) {
    const SelectedRun& run = GetParam();
    // Play mode 3, which the known-disc story shows as Selected In Order, with tracks 2, 3 and 7
    // selected and StartTrack 2.
    Scenario s(kIni, {WithStart(WithSelection(TestRecord("ten", 3, run.playCycle), {2, 3, 7}), 2)});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    // Tracks 2 and 3 are adjacent and both selected, so one play runs from track 2's start,
    // 182001, to track 4's start, 572001.
    EXPECT_EQ(s.Value("LastCommand"), "play 182001 572001");

    // Into track 3 the play goes on, and the display follows it.
    s.Step("run 200000");
    // 200000 ms from 182001 reaches 382001, past track 3's start at 372001.
    EXPECT_EQ(s.Value("CurrentTrack"), "3");
    EXPECT_EQ(s.Value("Mode"), "526");

    s.Step("mark");
    // Another 200000 ms would reach 582001, beyond the play's end at 572001, so the play ends with
    // Code 1 and the player restarts at track 7.
    s.Step("run 200000");  // past the end of track 3
    EXPECT_TRUE(LogContains(s.LogSinceMark(),
                            {"CDEnded: Command: 'play' Code: 1", "  CDEnded: Play, PlayMode:  3",
                             "RestartPlay: From:  1232001 PlayMode:  3"}));
    EXPECT_EQ(s.Value("CurrentTrack"), "7");
    // Track 8 is not selected, so track 7 plays alone, up to track 8's start.
    EXPECT_EQ(s.Value("LastCommand"), "play 1232001 1472001");

    s.Step("mark");
    // Track 7 lasts 1472001 - 1232001 = 240000 ms, so 250000 ms passes its end.
    s.Step("run 250000");  // past the end of track 7
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"CDEnded: Command: 'play' Code: 1",
                                               "  CDEnded: Play, PlayMode:  3", run.afterSeven}));
    // In both cases the display returns to track 2, the first selected track.
    EXPECT_EQ(s.Value("CurrentTrack"), "2");
    EXPECT_EQ(s.Value("Mode"), run.mode);
    EXPECT_EQ(s.Value("LastCommand"), run.lastCommand);
}

// Runs the test once with Cyclic off and once with it on.
INSTANTIATE_TEST_SUITE_P(Cyclic, SelectedInOrder,
                         ::testing::Values(SelectedRun{0, "CDSkipTo: Stopped; Skipping to  182001",
                                                       "525", "seek 182001"},
                                           SelectedRun{-1,
                                                       "RestartPlay: From:  182001 PlayMode:  3",
                                                       "526", "play 182001 572001"}));

TEST(SelectedInOrderStopped, TheCuedTrackShowsStopped) {
    // Cyclic is off, so after the last selected track the player only cues track 2.
    Scenario s(kIni, {WithStart(WithSelection(TestRecord("ten", 3, 0), {2, 3, 7}), 2)});
    // 700000 ms covers the 390000 ms run of tracks 2 and 3 and the 240000 ms of track 7, which
    // leaves the player stopped at the cue.
    for (const char* step : {"startup", "insert ten", "tick", "run 700000"})
        s.Step(step);
    EXPECT_EQ(s.Value("ToolTip"), "Stopped");
    // The cue puts the position at track 2's start.
    EXPECT_EQ(s.Value("Position"), std::to_string(kTen2));
    EXPECT_EQ(s.Value("mnuRemoteControl(2)"), "Play,enabled");
    EXPECT_EQ(s.Value("Control(1)"), "Disabled(1)");
}

// A disc that is already playing when the player starts is taken over where it plays.
struct Takeover {
    std::int32_t before;  // ms before the start of track 4
    // CurrentTrack expected after the first tick.
    const char* track;
};

class FoundPlaying : public ::testing::TestWithParam<Takeover> {};

TEST_P(FoundPlaying, TakesTheTrackFromThePosition) {
    const Takeover& t = GetParam();
    Scenario s(kIni, {TestRecord("ten")});
    // The drive is already playing towards the disc's end, 2252001, before startup, so startup
    // finds a play in progress.
    s.Step("playing ten " + std::to_string(kTen4 - t.before) + " 2252001");
    s.Step("startup");
    EXPECT_TRUE(LogContains(
        s.Log(), {"Init: CD Already Playing...", "ReadNewDisc: Identified CD",
                  std::string("  ReadNewDisc: CD playing; using this "
                              "position, track  ") +
                      t.track,
                  "RestartPlay: From:  " + std::to_string(kTen4 - t.before) + " PlayMode:  1"}));
    // Taking the play over keeps the drive playing: Mode reads 526 right after startup.
    EXPECT_EQ(s.Value("Mode"), "526");
    s.Step("tick");
    EXPECT_EQ(s.Value("CurrentTrack"), t.track);
}

// 1900 ms before track 4 (570101) is taken as track 3, while 300 ms before it (571701) is already
// taken as track 4; the tests are named 1900ms and 300ms.
INSTANTIATE_TEST_SUITE_P(BeforeTrack4, FoundPlaying,
                         ::testing::Values(Takeover{1900, "3"}, Takeover{300, "4"}),
                         [](const auto& info) { return std::to_string(info.param.before) + "ms"; });

// Taking the disc out writes its record back.
TEST(EjectStory, WritesTheRecordBackAndStartModeOneKeepsTheLastTrack) {
    // StartMode 1 with StartTrack 1 and a stored play count of 3.
    Scenario s(kIni, {WithPlayCount(WithStart(TestRecord("ten"), 1, 1), 3)});
    // Track 6 plays for a second before the eject, so it is the last track played.
    for (const char* step :
         {"startup", "insert ten", "tick", "playtrack 6", "run 1000", "mark", "eject", "tick"})
        s.Step(step);
    // The eject aborts the running play (Code 4) before its own notification (Code 1); the tick
    // then finds no disc, writes the record back and slows the update interval from 500 to 1000
    // ms.
    EXPECT_TRUE(LogContains(
        s.LogSinceMark(),
        {"CDEnded: Command: 'eject' Code: 4", "CDEnded: Command: 'eject' Code: 1",
         "  StatusUpdate: Disc missing, so clear display (EmptyCD)", "EmptyCD: Clearing CD Display",
         "UpdateDisc: Rewritten CD Info, played  4 times", "  EmptyCD: UpdateInterval is  500",
         "  EmptyCD: Setting UpdateInterval to Open ( 1000)",
         "  EmptyCD: UpdateInterval is  1000"}));
    // Writing back counts the play: 3 becomes 4.
    EXPECT_EQ(s.RecordValue("2.PlayCount"), "4");
    // StartMode 1 stores the last track played, 6, as the new start track.
    EXPECT_EQ(s.RecordValue("2.StartTrack"), "6");
    // The record is rewritten in place; no new record is appended.
    EXPECT_EQ(s.RecordValue("records"), "2");

    for (const auto& [name, value] : Expectations{{"CDStatus", "NO CD IN DRIVE"},
                                                  {"mnuRemoteControl(0)", "Close,enabled"},
                                                  {"mnuRemoteControl(2)", "Play,disabled"},
                                                  {"mnuRemoteTrackMenu", "Track,disabled"},
                                                  {"Status(0)", "  "},
                                                  {"Status(1)", "     "},
                                                  {"Control(0)", "Active(90)"},
                                                  {"Mini.Control(0)", "Active(90)"},
                                                  {"DiscPresent", "0"},
                                                  {"CurrentTrack", "0"},
                                                  {"TrackCount", "0"},
                                                  {"Caption", "Tavrine"},
                                                  {"TrackTitle", ""},
                                                  {"ToolTip", "Empty"},
                                                  {"Jump", "T=0 C=0"},
                                                  {"UpdateInterval", "1000"}})
        EXPECT_EQ(s.Value(name), value) << name;

    // Further ticks with the tray open log nothing.
    s.Step("mark");
    s.Step("tick 3");
    // With the tray open nothing changes between ticks, so the log stays empty.
    EXPECT_TRUE(s.LogSinceMark().empty());

    // Back in the drive, the disc starts at the track it was left on.
    s.Step("mark");
    s.Step("close");
    s.Step("tick");
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"ReadNewDisc: Identified CD",
                                               "  ReadNewDisc: CD stopped; StartTrack  6"}));
    // The StartTrack 6 written on eject is where the disc now starts.
    EXPECT_EQ(s.Value("CurrentTrack"), "6");
}

// With StartMode 0 the stored StartTrack 2 survives the eject, although track 6 was playing.
TEST(EjectStory, StartModeZeroKeepsTheStartTrack) {
    Scenario s(kIni, {WithStart(TestRecord("ten"), 2, 0)});
    for (const char* step : {"startup", "insert ten", "tick", "playtrack 6", "eject", "tick"})
        s.Step(step);
    EXPECT_EQ(s.RecordValue("2.StartTrack"), "2");
    // The one eject is counted: PlayCount reads 1.
    EXPECT_EQ(s.RecordValue("2.PlayCount"), "1");
}

TEST(EjectStory, NothingIsWrittenWhileTheTitleEditorIsOpen) {
    Scenario s(kIni, {TestRecord("ten")});
    // The play mode changes while the editor is open; neither that change nor a play count reaches
    // the record.
    for (const char* step :
         {"startup", "insert ten", "tick", "editor open", "mode 0", "eject", "tick"})
        s.Step(step);
    EXPECT_EQ(s.RecordValue("2.PlayCount"), "0");
    EXPECT_EQ(s.RecordValue("2.PlayMode"), "1");
    // No UpdateDisc line appears at all, so the eject's write-back was skipped.
    for (const auto& line : s.Log())
        EXPECT_EQ(line.find("UpdateDisc"), std::string::npos) << line;
}

TEST(ReloadStory, ASavedRecordIsReadAgainAtTheNextTick) {
    Scenario s(kIni, {TestRecord("ten")});
    // reload marks the record to be read again; the next tick identifies the disc again while it
    // plays and takes the playing position.
    for (const char* step : {"startup", "insert ten", "tick", "run 1000", "mark", "reload", "tick"})
        s.Step(step);
    EXPECT_TRUE(LogContains(s.LogSinceMark(),
                            {"ReadNewDisc: Identified CD",
                             "  ReadNewDisc: CD playing; using this position, track  1"}));
    // The tick clears the pending reload.
    EXPECT_EQ(s.Value("ReloadPending"), "0");
    EXPECT_EQ(s.Value("Mode"), "526");
}

TEST(NotReadyStory, ADriveThatStaysNotReadyOnlySaysSo) {
    // No disc is ever inserted.
    Scenario s(kIni);
    for (const char* step : {"startup", "mark", "tick 3"})
        s.Step(step);
    // Staying not ready is no change, so the three ticks log nothing.
    EXPECT_TRUE(s.LogSinceMark().empty());
    EXPECT_EQ(s.Value("CDStatus"), "CD DRIVE NOT READY");
    EXPECT_EQ(s.Value("mnuRemoteControl(0)"), "Close,enabled");
    EXPECT_EQ(s.Value("ToolTip"), "Not Ready");
    EXPECT_EQ(s.Value("DiscPresent"), "0");
}

}  // namespace
}  // namespace tavr::testing

namespace tavr::testing {
namespace {

// An unknown disc closes the Title Editor. What the editor saves on closing goes to the record
// it was editing, and the new disc's record neither overwrites nor doubles a record saved then.
TEST(TitleEditorStory, ANewDiscClosesTheEditorAndItsSaveGoesToItsOwnRecord) {
    // The three-track disc is stored as record 2.
    Scenario s(kIni, {TestRecord("three")});
    // The result is dereferenced without a check, so ReadRecord(2) must find the record; edited is
    // a local DiscRecord changed only here.
    DiscRecord edited = *s.database().ReadRecord(2);
    edited.CDTitle = "Edited Title";
    int closed = 0;
    // Acts as the editor's save on closing: it counts the calls and writes the edited title to
    // record 2, the record being edited. Both captures are by reference and live until the test
    // ends.
    s.player().SetTitleEditorCloser([&] {
        ++closed;
        s.database().WriteDisc(edited, 2);
    });
    // The editor is open when the unknown ten-track disc arrives.
    for (const char* step : {"startup", "editor open", "insert ten", "tick"})
        s.Step(step);
    // The unknown disc closes the editor exactly once.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(s.Value("YDisplay(0)"), "64");
    EXPECT_EQ(s.Value("mnuRemoteTitleEdit"), "Title Editor,enabled");
    // Records 1, 2 (the edited three-track disc) and 3 (the new ten-track disc).
    EXPECT_EQ(s.RecordValue("records"), "3");
    EXPECT_EQ(s.RecordValue("2.CDTitle"), "Edited Title");
    // Record 2 keeps its own length of 180000 ms; the new disc's 2250000 ms went to record 3, with
    // an empty title.
    EXPECT_EQ(s.RecordValue("2.DiscLength"), "180000");
    EXPECT_EQ(s.RecordValue("3.DiscLength"), "2250000");
    EXPECT_EQ(s.RecordValue("3.CDTitle"), "");
}

TEST(TitleEditorStory, ARecordSavedForTheNewDiscMeanwhileIsKept) {
    Scenario s(kIni);
    DiscRecord saved = TestRecord("ten");
    saved.CDTitle = "Saved Meanwhile";
    // On closing, a record for the ten-track disc is written at 2 before the player stores the new
    // disc.
    s.player().SetTitleEditorCloser([&] { s.database().WriteDisc(saved, 2); });
    for (const char* step : {"startup", "editor open", "insert ten", "tick"})
        s.Step(step);
    // The player neither appends a second record for the disc nor overwrites the one saved
    // meanwhile.
    EXPECT_EQ(s.RecordValue("records"), "2");
    EXPECT_EQ(s.RecordValue("2.CDTitle"), "Saved Meanwhile");
}

TEST(TitleEditorStory, AKnownDiscLeavesTheEditorOpen) {
    Scenario s(kIni, {TestRecord("ten")});
    int closed = 0;
    s.player().SetTitleEditorCloser([&] { ++closed; });
    for (const char* step : {"startup", "editor open", "insert ten", "tick"})
        s.Step(step);
    // A known disc never calls the closer.
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(s.Value("YDisplay(0)"), "192");
}

}  // namespace
}  // namespace tavr::testing
