// The editor's rules without its window: list lines, the track commands, the moves through the
// database, Apply, Cancel and the save question.
#include "editor/EditorModel.h"

#include "EditorFixture.h"

namespace tavr {
namespace {

// Lengths are in milliseconds and sum to 620000, the DiscLength a fresh record of this disc is
// expected to carry.
const std::vector<std::int32_t> kFour{180000, 200000, 150000, 90000};
// Starts 2001, 182001, 382001, 532001; the disc ends at 622001.

// --- List lines ---------------------------------------------------------------------------------

struct LineCase {
    // Becomes the suffix of the test's name through the name generator passed to the
    // instantiation.
    const char* name;
    // Stored into CDType; in these cases -1 is the value that adds the artist to the line.
    std::int16_t cdType;
    const char* title;
    const char* artist;
    // Milliseconds, shown as [MM:SS] with minutes not folded into hours: 3600000 ms gives [60:00],
    // 205000 ms gives [03:25].
    std::int32_t length;
    // The exact text FormatTrackLine(4) must return, track number padded to two digits.
    const char* line;
};

// Each case gets the whole fixture, so every line is formatted against a database in its own new
// temporary directory.
class TrackLine : public EditorFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TrackLine, IsFormatted) {
    const LineCase& c = GetParam();
    // Four one-minute tracks; only track 4 is rewritten by the case, so the other tracks never
    // affect the line under check.
    DiscRecord record = DiscOf({60000, 60000, 60000, 60000});
    record.CDType = c.cdType;
    record.SetTrackTitle(4, c.title);
    record.SetTrackArtist(4, c.artist);
    record.SetTrackLength(4, c.length);
    Store({record});
    // No disc is inserted, so the line is built from the stored record alone, which Store made
    // record 2.
    model().LoadRecord(2);
    EXPECT_EQ(model().FormatTrackLine(4), c.line);
}

// Worked case: 205000 ms is 3 minutes and 25 seconds, so "04. Title [03:25]"; with an empty title
// the two blanks around it stay, and padded texts are trimmed before they are put in.
INSTANTIATE_TEST_SUITE_P(
    Lines, TrackLine,
    ::testing::Values(
        LineCase{"Album", 0, "Title", "Artist", 205000, "04. Title [03:25]"},
        LineCase{"Compiled", -1, "Title", "Artist", 205000, "04. Title (Artist) [03:25]"},
        LineCase{"EmptyTitle", 0, "", "", 205000, "04.  [03:25]"},
        LineCase{"CompiledWithoutArtist", -1, "Title", "", 5000, "04. Title [00:05]"},
        // Only -1 is a Compiled disc for the line; other non-zero values show no artist.
        LineCase{"OtherType", 1, "Title", "Artist", 60000, "04. Title [01:00]"},
        LineCase{"PaddedTexts", -1, "  Title  ", " Artist ", 3600000,
                 "04. Title (Artist) [60:00]"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Loading ------------------------------------------------------------------------------------

TEST_F(EditorFixture, OpensOnTheRecordOfTheDiscInTheDrive) {
    // Stored after "One", so this record is number 3, and the model must find it by the disc
    // rather than take the first record.
    DiscRecord known = DiscOf(kFour, "Four");
    known.Bookmarks[0] = 12345;
    Store({DiscOf({60000}, "One"), known});
    Insert(kFour);
    // With kFour in the drive, the record of that disc is opened in Select Tracks mode on its
    // first line with nothing pending.
    model().EditCurrentCD();
    EXPECT_EQ(model().RecordNo(), 3);
    EXPECT_EQ(model().Record().CDTitle, "Four");
    EXPECT_EQ(model().Mode(), ListMode::kSelectTracks);
    EXPECT_EQ(model().CurrentLine(), 0);
    EXPECT_FALSE(model().ChangesPending());
}

// The record shown first has a play count, bookmarks, a play mode and a title in slot 3 beyond its
// two tracks; none of these may reach the fresh record built for kFour.
TEST_F(EditorFixture, AFreshRecordCarriesNothingOfTheDiscShownBefore) {
    DiscRecord other = DiscOf({60000, 60000}, "Other");
    other.Bookmarks.fill(777);
    other.SetPlayCount(9);
    other.PlayMode = 3;
    // Slot 3 lies past this record's TrackCount of 2, so it is text only a leftover slot holds.
    other.SetTrackTitle(3, "Leftover");
    Store({other});
    model().LoadRecord(2);

    Insert(kFour);
    model().EditCurrentCD();
    const DiscRecord& fresh = model().Record();
    EXPECT_EQ(model().RecordNo(), 3);  // one past the last record: Apply appends
    // 180000 + 200000 + 150000 + 90000, the sum of the inserted tracks.
    EXPECT_EQ(fresh.DiscLength, 620000);
    EXPECT_EQ(fresh.TrackCount, 4);
    EXPECT_EQ(fresh.TrackStart(4), 532001);
    EXPECT_EQ(fresh.TrackLength(4), 90000);
    EXPECT_EQ(fresh.TrackStart(5), 622001);  // the end of the disc
    EXPECT_EQ(fresh.StartTrack, 1);
    // The values a fresh record starts with: StartMode 1 and PlayCycle -1, with play mode, play
    // count and bookmarks all zero.
    EXPECT_EQ(fresh.StartMode, 1);
    EXPECT_EQ(fresh.PlayCycle, -1);
    EXPECT_EQ(fresh.PlayMode, 0);
    EXPECT_EQ(fresh.PlayCount(), 0);
    EXPECT_EQ(fresh.Bookmarks, (std::array<std::int32_t, 8>{}));
    EXPECT_EQ(fresh.TrackTitle(3), "");
    EXPECT_EQ(fresh.CDTitle, "");
}

// A disc of 42 one-minute tracks, three more than a record's 39 track slots.
TEST_F(EditorFixture, AFreshRecordOfALongDiscHolds39Tracks) {
    Insert(std::vector<std::int32_t>(42, 60000));
    model().EditCurrentCD();
    const DiscRecord& fresh = model().Record();
    EXPECT_EQ(fresh.TrackCount, 39);
    // The 39th track runs on to the end of the disc; slot 40 stays the play count.
    EXPECT_EQ(fresh.TrackLength(39), 4 * 60000);
    // 2001 + 42 * 60000 = 2522001, the end of the disc, stored as the start after the last kept
    // track.
    EXPECT_EQ(fresh.TrackStart(40), 2001 + 42 * 60000);
    EXPECT_EQ(fresh.PlayCount(), 0);
}

// Empty database and no disc: the model still shows record 2, with no tracks and CurrentLine -1
// for no line.
TEST_F(EditorFixture, WithoutADiscShowsTheFirstRecordOrAnEmptyOne) {
    model().EditCurrentCD();
    EXPECT_EQ(model().RecordNo(), 2);
    EXPECT_EQ(model().TrackCount(), 0);
    EXPECT_EQ(model().CurrentLine(), -1);

    // After storing, the same call with still no disc shows the first stored record, record 2
    // "First".
    Store({DiscOf({60000}, "First"), DiscOf({70000}, "Second")});
    model().EditCurrentCD();
    EXPECT_EQ(model().Record().CDTitle, "First");
}

// --- The four track commands -----------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::vector<std::int32_t> lengths;
    int line;  // the current line, from 0
    TrackCommand command;
    std::int32_t position;  // the drive's head
    std::int32_t trackCount;
    std::vector<std::int32_t> starts;  // tracks 1..TrackCount + 1
    // Expected track lengths after the command, tracks 1..TrackCount.
    std::vector<std::int32_t> lengthsAfter;
    std::vector<std::string> titles;  // tracks 1..TrackCount
    // The current line expected after the command; a delete of a later track moves it one line up.
    int currentAfter;
};

class TrackCommands : public EditorFixture, public ::testing::WithParamInterface<CommandCase> {};

// Each case opens the stored record of the disc in the drive, switches to Edit Track mode, puts
// the head at the case's position and runs one command.
TEST_P(TrackCommands, ChangeTheTrackTable) {
    const CommandCase& c = GetParam();
    DiscRecord record = DiscOf(c.lengths, "Disc");
    // A play count of 5 that every command must leave as it is.
    record.SetPlayCount(5);
    Store({record});
    // The same lengths as the stored record, so the record is the disc in the drive and track
    // commands are allowed.
    Insert(c.lengths);
    model().EditCurrentCD();
    model().SetListMode(ListMode::kEditTrack);
    model().SetCurrentLine(c.line);
    // Sets both the head position and the drive's last command to "seek", as a real seek leaves
    // them.
    SeekTo(c.position);
    model().RunTrackCommand(c.command);

    const DiscRecord& after = model().Record();
    EXPECT_EQ(after.TrackCount, c.trackCount);
    // Runs to TrackCount + 1 so the start after the last track, the disc's end, is checked too.
    for (int k = 1; k <= c.trackCount + 1; ++k)
        EXPECT_EQ(after.TrackStart(k), c.starts[static_cast<std::size_t>(k - 1)]) << "start " << k;
    for (int k = 1; k <= c.trackCount; ++k) {
        EXPECT_EQ(after.TrackLength(k), c.lengthsAfter[static_cast<std::size_t>(k - 1)])
            << "length " << k;
        EXPECT_EQ(after.TrackTitle(k), c.titles[static_cast<std::size_t>(k - 1)]) << "title " << k;
    }
    // Slots above the end-of-disc start must be zero, so a delete has to clear the slot it frees,
    // up to slot 40.
    for (int k = c.trackCount + 2; k <= 40; ++k)
        EXPECT_EQ(after.TrackStart(k), 0) << "start " << k;
    EXPECT_EQ(after.PlayCount(), 5);
    EXPECT_EQ(model().CurrentLine(), c.currentAfter);
    // Every case, even those whose table stays the same, is expected to leave changes pending.
    EXPECT_TRUE(model().ChangesPending());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TrackCommands,
    ::testing::Values(CommandCase{"InsertSplitsTheTrackAtThePosition",
                                  kFour,
                                  1,
                                  TrackCommand::kInsert,
                                  282001,
                                  5,
                                  {2001, 182001, 282001, 382001, 532001, 622001},
                                  {180000, 100000, 100000, 150000, 90000},
                                  {"Track 1", "Track 2", "Track 2", "Track 3", "Track 4"},
                                  1},
                      CommandCase{"InsertOnTheFirstTrack",
                                  kFour,
                                  0,
                                  TrackCommand::kInsert,
                                  62001,
                                  5,
                                  {2001, 62001, 182001, 382001, 532001, 622001},
                                  {60000, 120000, 200000, 150000, 90000},
                                  {"Track 1", "Track 1", "Track 2", "Track 3", "Track 4"},
                                  0},
                      CommandCase{"InsertOnTheLastTrackEndsAtTheDiscsEnd",
                                  kFour,
                                  3,
                                  TrackCommand::kInsert,
                                  600001,
                                  5,
                                  {2001, 182001, 382001, 532001, 600001, 622001},
                                  {180000, 200000, 150000, 68000, 22000},
                                  {"Track 1", "Track 2", "Track 3", "Track 4", "Track 4"},
                                  3},
                      CommandCase{"InsertOutsideTheTrack",
                                  kFour,
                                  1,
                                  TrackCommand::kInsert,
                                  2001,
                                  5,
                                  {2001, 182001, 182001, 382001, 532001, 622001},
                                  {180000, 0, 200000, 150000, 90000},
                                  {"Track 1", "Track 2", "Track 2", "Track 3", "Track 4"},
                                  1},
                      CommandCase{"DeleteTheFirstTrackMergesItIntoTheSecond",
                                  kFour,
                                  0,
                                  TrackCommand::kDelete,
                                  2001,
                                  3,
                                  {2001, 382001, 532001, 622001},
                                  {380000, 150000, 90000},
                                  {"Track 2", "Track 3", "Track 4"},
                                  0},
                      CommandCase{"DeleteALaterTrackMergesItIntoTheOneBefore",
                                  kFour,
                                  2,
                                  TrackCommand::kDelete,
                                  2001,
                                  3,
                                  {2001, 182001, 532001, 622001},
                                  {180000, 350000, 90000},
                                  {"Track 1", "Track 2", "Track 4"},
                                  1},
                      CommandCase{"DeleteTheLastTrack",
                                  kFour,
                                  3,
                                  TrackCommand::kDelete,
                                  2001,
                                  3,
                                  {2001, 182001, 382001, 622001},
                                  {180000, 200000, 240000},
                                  {"Track 1", "Track 2", "Track 3"},
                                  2},
                      CommandCase{"DeleteTheOnlyTrackChangesNothing",
                                  {60000},
                                  0,
                                  TrackCommand::kDelete,
                                  2001,
                                  1,
                                  {2001, 62001},
                                  {60000},
                                  {"Track 1"},
                                  0},
                      CommandCase{"StartMovesLaterInsideTheTrack",
                                  kFour,
                                  2,
                                  TrackCommand::kStart,
                                  400001,
                                  4,
                                  {2001, 182001, 400001, 532001, 622001},
                                  {180000, 218000, 132000, 90000},
                                  {"Track 1", "Track 2", "Track 3", "Track 4"},
                                  2},
                      CommandCase{"StartOnTheFirstTrackChangesNothing",
                                  kFour,
                                  0,
                                  TrackCommand::kStart,
                                  100001,
                                  4,
                                  {2001, 182001, 382001, 532001, 622001},
                                  {180000, 200000, 150000, 90000},
                                  {"Track 1", "Track 2", "Track 3", "Track 4"},
                                  0},
                      CommandCase{"StartAtTheTracksOwnStartChangesNothing",
                                  kFour,
                                  2,
                                  TrackCommand::kStart,
                                  382001,
                                  4,
                                  {2001, 182001, 382001, 532001, 622001},
                                  {180000, 200000, 150000, 90000},
                                  {"Track 1", "Track 2", "Track 3", "Track 4"},
                                  2},
                      CommandCase{"StartBeyondTheTrackChangesNothing",
                                  kFour,
                                  2,
                                  TrackCommand::kStart,
                                  600001,
                                  4,
                                  {2001, 182001, 382001, 532001, 622001},
                                  {180000, 200000, 150000, 90000},
                                  {"Track 1", "Track 2", "Track 3", "Track 4"},
                                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// A split and a merge change the table; Normal then puts back the starts of the disc in the drive
// but not the titles.
TEST_F(EditorFixture, NormalRestoresTheDiscsOwnTableAndKeepsTitlesBySlot) {
    Store({DiscOf(kFour, "Disc")});
    Insert(kFour);
    model().EditCurrentCD();
    model().SetListMode(ListMode::kEditTrack);
    model().SetCurrentLine(3);
    // 282001 lies inside track 2 (182001 to 382001), where the insert below splits it.
    SeekTo(282001);
    model().SetCurrentLine(1);
    model().RunTrackCommand(TrackCommand::kInsert);
    model().SetCurrentLine(4);
    // Afterwards the table is four tracks starting 2001, 182001, 282001, 382001 and titled Track
    // 1, Track 2, Track 2, Track 3.
    model().RunTrackCommand(TrackCommand::kDelete);  // merges track 5 (old 4) into 4 (old 3)
    model().SetCurrentLine(3);
    model().RunTrackCommand(TrackCommand::kNormal);
    const DiscRecord& after = model().Record();
    EXPECT_EQ(after.TrackCount, 4);
    // Index 2 of the raw array is track 3's start, which is back at the disc's own 382001.
    EXPECT_EQ(after.TrackStarts[2], 382001);
    EXPECT_EQ(after.TrackLength(3), 150000);
    EXPECT_EQ(after.TrackStart(5), 622001);
    // Titles are kept by slot, so slot 3 keeps the copy made by the insert rather than "Track 3".
    EXPECT_EQ(after.TrackTitle(3), "Track 2");  // the inserted copy stays in its slot
    EXPECT_EQ(model().CurrentLine(), 3);
}

// The stored record has 39 tracks but the length of a forty-track disc, and that forty-track disc
// is in the drive.
TEST_F(EditorFixture, NormalOnADiscOfFortyTracksKeepsThePlayCount) {
    const std::vector<std::int32_t> forty(40, 60000);
    DiscRecord record = DiscOf(std::vector<std::int32_t>(39, 60000), "Forty");
    // Makes the stored record's length that of the disc inserted below rather than of its own 39
    // tracks.
    record.DiscLength = ScriptedDisc::FromLengths(forty).length;
    record.SetPlayCount(7);
    Store({record});
    Insert(forty);
    model().EditCurrentCD();
    model().SetListMode(ListMode::kEditTrack);
    model().SetCurrentLine(38);
    model().RunTrackCommand(TrackCommand::kNormal);
    EXPECT_EQ(model().Record().TrackCount, 39);
    EXPECT_EQ(model().Record().PlayCount(), 7);
    // Tracks 39 and 40 of the disc are held as one: 2 * 60000 = 120000.
    EXPECT_EQ(model().Record().TrackLength(39), 120000);
    // 2001 + 40 * 60000 = 2402001, the end of the disc.
    EXPECT_EQ(model().Record().TrackStart(40), 2001 + 40 * 60000);
    EXPECT_EQ(model().CurrentLine(), 38);
}

// All 39 slots are in use, so an insert has no slot for a new track.
TEST_F(EditorFixture, InsertOn39TracksChangesNoTrackButMarksChanges) {
    const std::vector<std::int32_t> tracks(39, 60000);
    DiscRecord record = DiscOf(tracks, "Full");
    record.SetPlayCount(3);
    Store({record});
    Insert(tracks);
    model().EditCurrentCD();
    model().SetListMode(ListMode::kEditTrack);
    model().SetCurrentLine(38);
    // 2001 + 38 * 60000 + 30000 = 2312001, halfway through track 39.
    SeekTo(2001 + 38 * 60000 + 30000);
    model().RunTrackCommand(TrackCommand::kInsert);
    EXPECT_EQ(model().Record().TrackCount, 39);
    EXPECT_EQ(model().Record().PlayCount(), 3);
    EXPECT_EQ(model().Record().TrackLength(39), 60000);
    // Although the table stays the same, the command still marks the record as changed.
    EXPECT_TRUE(model().ChangesPending());
}

// Track commands are expected to do nothing unless the list is in Edit Track mode and the record
// shown is that of the disc in the drive.
TEST_F(EditorFixture, TrackCommandsActOnlyInEditModeOnTheDiscInTheDrive) {
    Store({DiscOf(kFour, "In drive"), DiscOf({60000, 60000}, "Elsewhere")});
    Insert(kFour);
    model().EditCurrentCD();
    SeekTo(282001);
    model().SetCurrentLine(1);
    // The list is still in Select Tracks mode after EditCurrentCD, so this insert must be ignored.
    model().RunTrackCommand(TrackCommand::kInsert);  // Select Tracks mode
    EXPECT_EQ(model().Record().TrackCount, 4);
    EXPECT_FALSE(model().ChangesPending());

    // Record 3 is a two-track disc that is not in the drive, so even in Edit Track mode commands
    // are unavailable.
    model().LoadRecord(3);
    model().SetListMode(ListMode::kEditTrack);
    EXPECT_FALSE(model().TrackCommandsAvailable());
    model().RunTrackCommand(TrackCommand::kDelete);
    EXPECT_EQ(model().Record().TrackCount, 2);
    EXPECT_FALSE(model().ChangesPending());
}

// --- Edits and changes pending ---------------------------------------------------------------

struct PendingCase {
    const char* name;
    // Run on the model once it has opened the record of the disc in the drive.
    std::function<void(EditorModel&)> edit;
    // The ChangesPending value expected after the edit.
    bool pending;
};

class ChangesPendingBy : public EditorFixture, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(ChangesPendingBy, Event) {
    DiscRecord record = DiscOf(kFour, "Disc");
    // Track 4 is the last of kFour's tracks, so StartRoller(0) has no further track to reach while
    // StartRoller(1) changes the start track.
    record.StartTrack = 4;
    Store({record});
    Insert(kFour);
    model().EditCurrentCD();
    // The record is fresh from EditCurrentCD, so any pending change comes from this edit alone.
    GetParam().edit(model());
    EXPECT_EQ(model().ChangesPending(), GetParam().pending);
}

// A track title typed in Select Tracks mode, moving the line and switching modes leave nothing
// pending; SetSelection counts even when it changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, ChangesPendingBy,
    ::testing::Values(
        PendingCase{"Opening", [](EditorModel&) {}, false},
        PendingCase{"PlayMode", [](EditorModel& m) { m.ClickPlayMode(3); }, true},
        PendingCase{"Cyclic", [](EditorModel& m) { m.ClickPlayMode(kCyclicBox); }, true},
        PendingCase{"CDType", [](EditorModel& m) { m.SetCompiled(true); }, true},
        PendingCase{"StartMode", [](EditorModel& m) { m.ClickStartMode(0); }, true},
        PendingCase{"RollerDown", [](EditorModel& m) { m.StartRoller(1); }, true},
        PendingCase{"RollerUpAtTheLastTrack", [](EditorModel& m) { m.StartRoller(0); }, false},
        PendingCase{"DiscTitle", [](EditorModel& m) { m.EditDiscTitle("T"); }, true},
        PendingCase{"Artist", [](EditorModel& m) { m.EditArtist("A"); }, true},
        PendingCase{"TrackTitleInSelectMode", [](EditorModel& m) { m.EditTrackTitle("T"); }, false},
        PendingCase{"TrackTitleInEditMode",
                    [](EditorModel& m) {
                        // The same track title edit does count once the list is in Edit Track
                        // mode.
                        m.SetListMode(ListMode::kEditTrack);
                        m.EditTrackTitle("T");
                    },
                    true},
        PendingCase{"SelectionEvenUnchanged", [](EditorModel& m) { m.SetSelection({}); }, true},
        PendingCase{"MovingInEditMode",
                    [](EditorModel& m) {
                        // Moving the current line, even in Edit Track mode, is not a change to the
                        // record.
                        m.SetListMode(ListMode::kEditTrack);
                        m.SetCurrentLine(2);
                    },
                    false},
        PendingCase{"ListModeSwitch", [](EditorModel& m) { m.SetListMode(ListMode::kEditTrack); },
                    false},
        PendingCase{"Cancel",
                    [](EditorModel& m) {
                        m.EditDiscTitle("T");
                        // Cancel after an edit clears the pending state again.
                        m.Cancel();
                    },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CycleCase {
    const char* name;
    // The stored PlayMode and PlayCycle before the click.
    std::int16_t mode, cycle;
    // PlayCycle expected after one click on kCyclicBox; -1 is on and 0 is off.
    std::int16_t after;
};

class CyclicClick : public EditorFixture, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CyclicClick, TogglesOnAndOff) {
    DiscRecord record = DiscOf(kFour, "Disc");
    record.PlayMode = GetParam().mode;
    record.PlayCycle = GetParam().cycle;
    Store({record});
    model().LoadRecord(2);
    // A single click; for mode 2 the expected PlayCycle stays -1 however it started.
    model().ClickPlayMode(kCyclicBox);
    EXPECT_EQ(model().Record().PlayCycle, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, CyclicClick,
    ::testing::Values(CycleCase{"OffTurnsOn", 1, 0, -1}, CycleCase{"OnTurnsOff", 1, -1, 0},
                      // A stored 1 is on: it turns off, instead of becoming -2 for ever.
                      CycleCase{"StoredOneTurnsOff", 3, 1, 0},
                      CycleCase{"AllRandomStaysOn", 2, -1, -1},
                      CycleCase{"SelectedRandomTurnsOn", 4, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ClickPlayMode(4) sets PlayCycle to -1, and a later ClickPlayMode(0) changes PlayMode to 0 while
// PlayCycle stays -1.
TEST_F(EditorFixture, ChoosingARandomModeTurnsCyclicOnAndSingleKeepsIt) {
    Store({DiscOf(kFour, "Disc")});
    model().LoadRecord(2);
    model().ClickPlayMode(4);
    EXPECT_EQ(model().Record().PlayCycle, -1);
    model().ClickPlayMode(0);
    EXPECT_EQ(model().Record().PlayMode, 0);
    EXPECT_EQ(model().Record().PlayCycle, -1);
}

TEST_F(EditorFixture, TextsAreCutTo40CharactersAndLineBreaksBecomeBlanks) {
    Store({DiscOf(kFour, "Disc")});
    model().LoadRecord(2);
    // The \r and the \n each become one blank, so two blanks stand between the lines.
    model().EditDiscTitle("first line\r\nsecond");
    EXPECT_EQ(model().Record().CDTitle, "first line  second");
    // 41 characters in 44 bytes: the cut counts characters, so "ßé" stays whole and only "ü" is
    // dropped, 40 characters in 42 bytes.
    model().EditDiscTitle(std::string(38, 'x') + "ßéü");
    EXPECT_EQ(model().Record().CDTitle, std::string(38, 'x') + "ßé");
}

// With the disc marked Compiled and a track current in Edit Track mode, the artist edit goes to
// that track; with Compiled off it goes to the disc's artist.
TEST_F(EditorFixture, TheArtistBoxFollowsTheCDType) {
    DiscRecord record = DiscOf(kFour, "Disc");
    record.CDArtist = "Disc Artist";
    Store({record});
    model().LoadRecord(2);
    model().SetCompiled(true);
    model().SetListMode(ListMode::kEditTrack);
    model().SetCurrentLine(1);
    model().EditArtist("Guest");
    EXPECT_EQ(model().Record().TrackArtist(2), "Guest");
    EXPECT_EQ(model().Record().CDArtist, "Disc Artist");
    // 200000 ms is 3 minutes and 20 seconds, and the guest artist is shown because the disc is
    // Compiled.
    EXPECT_EQ(model().FormatTrackLine(2), "02. Track 2 (Guest) [03:20]");
    model().SetCompiled(false);
    model().EditArtist("New Artist");
    EXPECT_EQ(model().Record().CDArtist, "New Artist");
    // Turning Compiled off leaves the track artist stored as it was.
    EXPECT_EQ(model().Record().TrackArtist(2), "Guest");
}

TEST_F(EditorFixture, SelectionIsStoredAndCounted) {
    Store({DiscOf(kFour, "Disc")});
    model().LoadRecord(2);
    // One flag per track; a selected track is stored as -1 and any other as 0.
    model().SetSelection({false, true, false, true});
    EXPECT_EQ(model().Record().TrackSelected[1], -1);
    EXPECT_EQ(model().Record().TrackSelected[3], -1);
    EXPECT_EQ(model().Record().TrackSelected[0], 0);
    EXPECT_EQ(model().SelectedCount(), 2);
    // Tracks 2 and 4: 200000 + 90000 = 290000.
    EXPECT_EQ(model().SelectedLength(), 290000);
}

// --- Apply, Cancel and the save question -----------------------------------------------------

TEST_F(EditorFixture, ApplyOnTheDiscInTheDriveAsksThePlayerToReload) {
    // "Disc" is record 3 and is the disc put in the drive.
    Store({DiscOf({60000}, "Other"), DiscOf(kFour, "Disc")});
    Insert(kFour);
    model().EditCurrentCD();
    model().EditDiscTitle("Renamed");
    EXPECT_TRUE(model().Apply());
    EXPECT_EQ(Stored(3).CDTitle, "Renamed");
    // Applying the record of the disc in the drive calls the reload callback once.
    EXPECT_EQ(reloads_, 1);
    EXPECT_FALSE(model().ChangesPending());

    model().LoadRecord(2);
    model().EditDiscTitle("Other renamed");
    EXPECT_TRUE(model().Apply());
    EXPECT_EQ(Stored(2).CDTitle, "Other renamed");
    // Record 2 is not in the drive, so its Apply writes without another reload.
    EXPECT_EQ(reloads_, 1);
}

TEST_F(EditorFixture, ApplyOfAFreshRecordAppendsIt) {
    Store({DiscOf({60000}, "Other")});
    Insert(kFour);
    model().EditCurrentCD();
    model().EditDiscTitle("New");
    EXPECT_TRUE(model().Apply());
    // Count grows from 2 to 3: the fresh record is added after "Other".
    EXPECT_EQ(database_->RecordCount(), 3);
    EXPECT_EQ(Stored(3).CDTitle, "New");
    EXPECT_EQ(Stored(3).DiscLength, 620000);
}

// Another TitleDatabase on the same file changes it under the model, so the record number the
// model holds is out of date when Apply runs.
TEST_F(EditorFixture, ApplyWritesByKeyWhenAnotherProgramMovedTheRecord) {
    Store({DiscOf({60000}, "First"), DiscOf(kFour, "Disc")});
    Insert(kFour);
    model().EditCurrentCD();
    ASSERT_EQ(model().RecordNo(), 3);
    // Another program removes record 2: the disc is record 2 now, record 3 is gone.
    TitleDatabase other(dir_ / "TAVR.DAT");
    // Removes the disc of length 60000, "First", so the record of kFour moves from 3 to 2.
    other.RemoveDisc(60000);
    model().EditDiscTitle("Renamed");
    EXPECT_TRUE(model().Apply());
    EXPECT_EQ(database_->RecordCount(), 2);
    EXPECT_EQ(Stored(2).CDTitle, "Renamed");
    // After writing, the model takes on the record's new number.
    EXPECT_EQ(model().RecordNo(), 2);
}

TEST_F(EditorFixture, ApplyOnARecordWithoutADiscSaysSoAndKeepsTheChanges) {
    // Without a disc or any record, Apply has nothing to write.
    model().EditCurrentCD();  // no disc, no record: an empty record
    model().EditDiscTitle("Nothing");
    EXPECT_FALSE(model().Apply());
    EXPECT_TRUE(model().ChangesPending());
    EXPECT_EQ(errors_.size(), 1u);
    // Nothing was added: the database stays below two records.
    EXPECT_LT(database_->RecordCount(), 2);
}

TEST_F(EditorFixture, AFailedWriteIsNoSuccess) {
    Store({DiscOf(kFour, "Disc")});
    // A read-only database, so every write fails.
    database_ = std::make_unique<TitleDatabase>(dir_ / "TAVR.DAT", TitleDatabase::Access::ReadOnly);
    // The old model holds a reference to the database just replaced, so a new model over the new
    // one is needed before anything else runs.
    Reset();
    Insert(kFour);
    model().EditCurrentCD();
    model().EditDiscTitle("Renamed");
    EXPECT_FALSE(model().Apply());
    EXPECT_TRUE(model().ChangesPending());
    EXPECT_EQ(reloads_, 0);
    ASSERT_EQ(errors_.size(), 1u);

    // Asked on leaving the record, Yes with a failed write keeps the record on view.
    answers_ = {true};
    // Next asks the save question; the yes is taken from answers_, the write fails, and the model
    // stays on the record.
    model().Next();
    EXPECT_EQ(model().Record().CDTitle, "Renamed");
    EXPECT_TRUE(model().ChangesPending());
    // The file still holds the stored title.
    EXPECT_EQ(Stored(2).CDTitle, "Disc");
}

TEST_F(EditorFixture, CancelRestoresTheRecordAsStored) {
    Store({DiscOf(kFour, "Disc")});
    model().LoadRecord(2);
    model().EditDiscTitle("Changed");
    model().SetSelection({true, true, true, true});
    // Cancel is expected to bring back both the title and the selection as stored.
    model().Cancel();
    EXPECT_EQ(model().Record().CDTitle, "Disc");
    EXPECT_EQ(model().SelectedCount(), 0);
    EXPECT_FALSE(model().ChangesPending());
}

// --- Select CD ---------------------------------------------------------------------------------

TEST_F(EditorFixture, NextAndPreviousStopAtBothEnds) {
    // Records 2 and 3; the model never goes below record 2 or past the last record.
    Store({DiscOf({60000}, "Two"), DiscOf({70000}, "Three")});
    model().LoadRecord(3);
    model().Next();
    EXPECT_EQ(model().RecordNo(), 3);
    EXPECT_EQ(model().Record().CDTitle, "Three");
    model().Previous();
    EXPECT_EQ(model().RecordNo(), 2);
    model().Previous();
    EXPECT_EQ(model().RecordNo(), 2);
    EXPECT_EQ(model().Record().CDTitle, "Two");
}

// Previous on record 2 cannot move, yet it asks the save question once.
TEST_F(EditorFixture, PreviousOnRecordTwoAfterNoShowsTheRecordAsStored) {
    Store({DiscOf({60000}, "Two")});
    model().LoadRecord(2);
    model().EditDiscTitle("Declined");
    answers_ = {false};
    // Answered no: the record is read back as stored and nothing is written.
    model().Previous();
    EXPECT_EQ(asked_, std::vector<std::string>{"save"});
    EXPECT_EQ(model().Record().CDTitle, "Two");
    EXPECT_FALSE(model().ChangesPending());
    EXPECT_EQ(Stored(2).CDTitle, "Two");
}

// Record 3 is all zeros; from record 2, Next is expected to show record 4, the record of the disc
// in the drive.
TEST_F(EditorFixture, NextOntoAnEmptyRecordShowsTheDiscInTheDrive) {
    Store({DiscOf({60000}, "Two"), DiscRecord{}, DiscOf(kFour, "In drive")});
    Insert(kFour);
    model().LoadRecord(2);
    model().Next();
    EXPECT_EQ(model().RecordNo(), 4);
    EXPECT_EQ(model().Record().CDTitle, "In drive");
}

// Answered yes: record 2 is written before record 3 is shown.
TEST_F(EditorFixture, SavingOnNextWritesTheRecordLeft) {
    Store({DiscOf({60000}, "Two"), DiscOf({70000}, "Three")});
    model().LoadRecord(2);
    model().EditDiscTitle("Saved");
    answers_ = {true};
    model().Next();
    EXPECT_EQ(Stored(2).CDTitle, "Saved");
    EXPECT_EQ(model().Record().CDTitle, "Three");
}

TEST_F(EditorFixture, LatestShowsTheLastRecordOrElseTheDiscInTheDrive) {
    Insert(kFour);
    // With no stored record of the disc, Latest acts as EditCurrentCD and gives a fresh record
    // numbered 2.
    model().Latest();  // no disc record: as Current, never record 1
    EXPECT_EQ(model().RecordNo(), 2);
    EXPECT_EQ(model().Record().DiscLength, 620000);
    EXPECT_EQ(model().TrackCount(), 4);

    // With records stored, Latest shows the last one, record 3.
    Store({DiscOf({60000}, "Two"), DiscOf({70000}, "Three")});
    model().Latest();
    EXPECT_EQ(model().RecordNo(), 3);
    EXPECT_EQ(model().Record().CDTitle, "Three");
}

// Records: 2 "Two", 3 and 5 both of kFour, 4 all zeros.
TEST_F(EditorFixture, DeleteAsksAndRemovesEveryRecordOfTheDisc) {
    Store({DiscOf({60000}, "Two"), DiscOf(kFour, "Twice"), DiscRecord{}, DiscOf(kFour, "Again")});
    model().LoadRecord(3);
    // The answer is no, so nothing is removed and the count stays 5.
    answers_ = {false};
    model().Delete();
    EXPECT_EQ(database_->RecordCount(), 5);
    EXPECT_EQ(asked_, std::vector<std::string>{"delete"});

    answers_ = {true};
    model().Delete();
    // Answered yes, the count falls from 5 to 2, leaving "Two" as record 2; the zero record goes
    // too, not only the two records of kFour.
    EXPECT_EQ(database_->RecordCount(), 2);
    EXPECT_EQ(Stored(2).CDTitle, "Two");
    // No disc in the drive: the first record is shown.
    EXPECT_EQ(model().Record().CDTitle, "Two");
}

TEST_F(EditorFixture, DeleteOfAnEmptyRecordDoesNothing) {
    Store({DiscOf({60000}, "Two")});
    // Record 5 is beyond the last record, so an empty record is shown.
    model().LoadRecord(5);
    model().Delete();
    // An empty record is deleted without the question and nothing is removed.
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(database_->RecordCount(), 2);
}

TEST_F(EditorFixture, EnterAdvancesUntilTheLastTrack) {
    Store({DiscOf({60000, 60000}, "Two")});
    model().LoadRecord(2);
    model().SetListMode(ListMode::kEditTrack);
    // AdvanceTrack moves to the next line and returns true while one exists; on the last line it
    // returns false and the line stays where it is.
    EXPECT_TRUE(model().AdvanceTrack());
    EXPECT_EQ(model().CurrentLine(), 1);
    EXPECT_FALSE(model().AdvanceTrack());
    EXPECT_EQ(model().CurrentLine(), 1);
}

}  // namespace
}  // namespace tavr
