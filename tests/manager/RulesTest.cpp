// The manager's rules over single records, as tables.
#include "manager/Rules.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "manager/Texts.h"

namespace tavr::manager {
namespace {

// Builds an album with a disc length of 1000 and tracks titled "Track k", numbered from 1.
DiscRecord Album(std::string title, std::string artist, int tracks) {
    DiscRecord disc;
    disc.DiscLength = 1000;
    disc.TrackCount = tracks;
    disc.CDTitle = std::move(title);
    disc.CDArtist = std::move(artist);
    for (int k = 1; k <= tracks; ++k)
        disc.SetTrackTitle(k, "Track " + std::to_string(k));
    return disc;
}

// A record of type -1 with an artist on each track; the album artist "Ignored" appears in none of
// the expected texts.
DiscRecord Compilation(int tracks) {
    DiscRecord disc = Album("Mix", "Ignored", tracks);
    disc.CDType = -1;
    for (int k = 1; k <= tracks; ++k)
        disc.SetTrackArtist(k, "Artist " + std::to_string(k));
    return disc;
}

// Title and artist lose their padding, including trailing NULs; the artist is added in parentheses
// only for type 0, even when the title is empty, giving " (Band)".
TEST(EntryText, TitleAndAlbumArtist) {
    struct Case {
        std::string title, artist;
        std::int16_t type;
        std::string expected;
    } cases[] = {
        {"Blue   ", "  Band ", 0, "Blue (Band)"},
        {"Blue", "", 0, "Blue"},
        {"Blue", "Band", -1, "Blue"},
        {"Blue", "Band", 1, "Blue"},
        {"", "", 0, ""},
        {"", "Band", 0, " (Band)"},
        {std::string("Pad\0\0", 5), std::string(40, ' '), 0, "Pad"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryText(c.title, c.artist, c.type), c.expected) << c.title;
}

// A blank first record is valid, but one with a play count is not.
TEST(Validity, FirstRecordAndDiscRecords) {
    DiscRecord first;
    EXPECT_TRUE(ValidFirstRecord(first));
    first.SetPlayCount(1);
    EXPECT_FALSE(ValidFirstRecord(first));

    // Types -1, 0 and 1 are valid; so are track counts from 0 to 40; the first track's start and
    // length must not be negative.
    struct Case {
        std::int16_t type;
        std::int32_t tracks, start1, length1;
        bool valid;
    } cases[] = {
        {0, 10, 0, 0, true},  {-1, 0, 150, 1, true}, {1, 40, 0, 0, true},
        {2, 10, 0, 0, false}, {-2, 10, 0, 0, false}, {0, 41, 0, 0, false},
        {0, -1, 0, 0, false}, {0, 10, -1, 0, false}, {0, 10, 0, -1, false},
    };
    for (const auto& c : cases) {
        DiscRecord disc;
        disc.CDType = c.type;
        disc.TrackCount = c.tracks;
        disc.SetTrackStart(1, c.start1);
        disc.SetTrackLength(1, c.length1);
        EXPECT_EQ(ValidDiscRecord(disc), c.valid)
            << c.type << " " << c.tracks << " " << c.start1 << " " << c.length1;
    }
}

// Modes 0 to 4 have names, and any cycle other than 0 appends ", Cyclic"; other modes give an
// empty text; start mode 1 gives "Last Played Track", and 0 gives the track number in two digits.
TEST(MoreInfo, PlayModeAndStartTrackTexts) {
    struct Case {
        std::int16_t mode, cycle, startMode, startTrack;
        std::string playMode, start;
    } cases[] = {
        {0, 0, 0, 3, "Single", "Always Track 03"},
        {0, -1, 0, 12, "Single, Cyclic", "Always Track 12"},
        {1, 1, 1, 3, "All In Order, Cyclic", "Last Played Track"},
        {2, -1, 0, 1, "All Random", "Always Track 01"},
        {3, -1, 0, 1, "Selected In Order, Cyclic", "Always Track 01"},
        {4, -1, 0, 1, "Selected Random", "Always Track 01"},
        {5, 0, 0, 1, "", "Always Track 01"},
        {-1, 0, 1, 1, "", "Last Played Track"},
    };
    for (const auto& c : cases) {
        DiscRecord disc = Album("T", "A", 1);
        disc.PlayMode = c.mode;
        disc.PlayCycle = c.cycle;
        disc.StartMode = c.startMode;
        disc.StartTrack = c.startTrack;
        const MoreInfoTexts info = MoreInfo(disc);
        EXPECT_EQ(info.playMode, c.playMode) << c.mode << " " << c.cycle;
        EXPECT_EQ(info.startTrack, c.start);
    }
}

// Title and artist are trimmed, and each track line is numbered with two digits.
TEST(MoreInfo, TracksAndArtistsPerType) {
    const MoreInfoTexts album = MoreInfo(Album(" Title ", " Band ", 2));
    EXPECT_EQ(album.title, "Title");
    EXPECT_EQ(album.artist, "Band");
    EXPECT_EQ(album.tracks, (std::vector<std::string>{"01. Track 1", "02. Track 2"}));

    // A compilation shows no album artist; each track shows its own artist in parentheses, and an
    // empty artist adds nothing.
    DiscRecord mix = Compilation(2);
    mix.SetTrackArtist(2, "");
    const MoreInfoTexts info = MoreInfo(mix);
    EXPECT_EQ(info.artist, "");
    EXPECT_EQ(info.tracks, (std::vector<std::string>{"01. Track 1 (Artist 1)", "02. Track 2"}));

    // 40 tracks are valid in a database file, and all 40 are listed; a count beyond that
    // lists the 40 the record has texts for.
    DiscRecord big = Album("Big", "", 40);
    EXPECT_EQ(MoreInfo(big).tracks.size(), 40u);
    EXPECT_EQ(MoreInfo(big).tracks.back(), "40. Track 40");
    big.TrackCount = 41;
    EXPECT_EQ(MoreInfo(big).tracks.size(), 40u);
    // A negative track count lists no tracks.
    big.TrackCount = -5;
    EXPECT_TRUE(MoreInfo(big).tracks.empty());
}

// In ExportOptions, the second field adds the tracks and the third the artists.
TEST(Export, BothFormatsWithAndWithoutOptions) {
    const DiscRecord album = Album("Blue", "Band", 2);
    DiscRecord mix = Compilation(1);
    DiscRecord untitled = Album("", "", 1);
    untitled.SetTrackTitle(1, "");
    DiscRecord quoted = Album("Say \"Hi\"", "A \"B\"", 0);
    using F = ExportFormat;
    // Tabulated output indents each track by three spaces, and a blank line follows only when
    // tracks are listed. The CSV output quotes every field and doubles any quote inside one,
    // repeating the album artist after each track; a compilation gives an empty album artist, and
    // an untitled disc gives empty fields instead of the "<untitled>" texts.
    struct Case {
        const DiscRecord* disc;
        ExportOptions options;
        std::string expected;
    } cases[] = {
        {&album,
         {F::kTabulated, true, true},
         "Blue (Band)\r\n   01. Track 1\r\n   02. Track 2\r\n\r\n"},
        {&album, {F::kTabulated, false, true}, "Blue (Band)\r\n"},
        {&album, {F::kTabulated, true, false}, "Blue\r\n   01. Track 1\r\n   02. Track 2\r\n\r\n"},
        {&mix, {F::kTabulated, true, true}, "Mix\r\n   01. Track 1 (Artist 1)\r\n\r\n"},
        {&mix, {F::kTabulated, true, false}, "Mix\r\n   01. Track 1\r\n\r\n"},
        {&untitled,
         {F::kTabulated, true, true},
         "<untitled cd>\r\n   01. <untitled track>\r\n\r\n"},
        {&album,
         {F::kCommaSeparated, true, true},
         "\"Blue\",\"Band\",\"Track 1\",\"Band\",\"Track 2\",\"Band\"\r\n"},
        {&album, {F::kCommaSeparated, false, true}, "\"Blue\",\"Band\"\r\n"},
        {&album, {F::kCommaSeparated, true, false}, "\"Blue\",\"Track 1\",\"Track 2\"\r\n"},
        {&album, {F::kCommaSeparated, false, false}, "\"Blue\"\r\n"},
        {&mix, {F::kCommaSeparated, true, true}, "\"Mix\",\"\",\"Track 1\",\"Artist 1\"\r\n"},
        {&untitled, {F::kCommaSeparated, true, false}, "\"\",\"\"\r\n"},
        {&quoted, {F::kCommaSeparated, true, true}, "\"Say \"\"Hi\"\"\",\"A \"\"B\"\"\"\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportDisc(*c.disc, c.options), c.expected) << c.expected;
}

// A record of 40 tracks, valid in a database file, is exported with all 40.
TEST(Export, FortyTracks) {
    const DiscRecord forty = Album("Forty", "Band", 40);
    const std::string tabulated = ExportDisc(forty, {ExportFormat::kTabulated, true, true});
    EXPECT_NE(tabulated.find("   40. Track 40\r\n"), std::string::npos) << tabulated;
    const std::string csv = ExportDisc(forty, {ExportFormat::kCommaSeparated, true, false});
    // With artists off, 40 commas means 41 fields: the title and all 40 tracks.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 40);
    EXPECT_NE(csv.find("\"Track 40\"\r\n"), std::string::npos) << csv;
}

TEST(Questions, CaptionsAndComments) {
    EXPECT_EQ(QuestionCaption(QuestionMode::kOverwrite), "Overwrite existing CD");
    EXPECT_EQ(QuestionCaption(QuestionMode::kDelete), "Delete CD");
    // The delete question trims the title and puts it in quotes.
    EXPECT_EQ(QuestionComment(QuestionMode::kDelete, "  Blue  "),
              "Are you sure that you wish to delete the CD \"Blue\"?");
    EXPECT_EQ(QuestionComment(QuestionMode::kOverwrite, "Blue"),
              "There is already a copy of \"Blue\" in the destination database. It is "
              "recommended that you only overwrite this if the entry in the destination "
              "database is not correct, as the preferences of the CD will be lost.\n\nDo you "
              "wish to copy the CD anyway?");
    // Side 0 copies from left to right, and side 1 from right to left.
    EXPECT_EQ(CopyQuestion(0),
              "Are you sure you wish to copy the selected CDs from left to right?");
    EXPECT_EQ(CopyQuestion(1),
              "Are you sure you wish to copy the selected CDs from right to left?");
}

}  // namespace
}  // namespace tavr::manager
