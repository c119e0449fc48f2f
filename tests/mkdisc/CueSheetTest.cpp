// The text of the sheet and the safety of its quoted fields.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mkdisc/DiscImage.h"

namespace tavr::mkdisc {
namespace {

TEST(CueSheet, DescribesTracksInOrderWithCdText) {
    // Two audio tracks of 4 seconds 7 frames each put track 2 at 00:04:07 and the data track at
    // 00:08:14. The data track has no performer, so it gets no PERFORMER line.
    DiscSpec disc = TestDisc(2, 4 * kFramesPerSecond + 7);
    TrackSpec data;
    data.kind = TrackKind::Data;
    data.frames = 61 * kFramesPerSecond;
    data.title = "Data";
    disc.tracks.push_back(data);
    EXPECT_EQ(CueSheet(disc, "disc.bin"),
              "REM Synthesized disc image of Tavrine's disc generator\n"
              "TITLE \"Tavrine Test Disc\"\n"
              "PERFORMER \"The Tavrine Ensemble\"\n"
              "FILE \"disc.bin\" BINARY\n"
              "  TRACK 01 AUDIO\n"
              "    TITLE \"Track 1\"\n"
              "    PERFORMER \"The Tavrine Ensemble\"\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    TITLE \"Track 2\"\n"
              "    PERFORMER \"The Tavrine Ensemble\"\n"
              "    INDEX 01 00:04:07\n"
              "  TRACK 03 MODE1/2352\n"
              "    TITLE \"Data\"\n"
              "    INDEX 01 00:08:14\n");
}

TEST(CueSheet, WithoutCdTextHasNoTitlesOrPerformers) {
    DiscSpec disc = TestDisc(3, 10);
    disc.cdText = false;
    std::string sheet = CueSheet(disc, "x.bin");
    EXPECT_EQ(sheet.find("TITLE"), std::string::npos);
    EXPECT_EQ(sheet.find("PERFORMER"), std::string::npos);
    // Each track is 10 frames long, so track 3 starts at frame 20.
    EXPECT_NE(sheet.find("  TRACK 03 AUDIO\n    INDEX 01 00:00:20\n"), std::string::npos);
}

TEST(CueSheet, AdjustedTextIsAnnouncedByARemark) {
    DiscSpec disc = TestDisc(1, 10);
    disc.tracks[0].title = "Say \"Hi\"";
    std::string sheet = CueSheet(disc, "x.bin");
    // Double quotes cannot sit inside a quoted field, so they become apostrophes, with a remark
    // just before that field.
    EXPECT_NE(sheet.find("    REM The next text was adjusted to fit the sheet\n"
                         "    TITLE \"Say 'Hi'\"\n"),
              std::string::npos);
    // Only the changed field gets the remark.
    EXPECT_EQ(sheet.find("REM The next"), sheet.rfind("REM The next"));
}

TEST(CueSheet, BlankTextsAreLeftOut) {
    DiscSpec disc = TestDisc(1, 10);
    disc.title = "   ";
    disc.tracks[0].performer = "\x01\x02";
    std::string sheet = CueSheet(disc, "x.bin");
    // "\nTITLE" matches only the disc's unindented title, since track fields are indented. A
    // performer made only of control characters is empty once those are dropped.
    EXPECT_EQ(sheet.find("\nTITLE"), std::string::npos);
    EXPECT_EQ(sheet.find("    PERFORMER"), std::string::npos);
}

TEST(CueSheet, RefusesFileNamesTheSheetCannotHold) {
    DiscSpec disc = TestDisc(1, 10);
    // A file name is not adjusted as text is: a quote or a line break throws, while a blank is
    // fine inside the quotes.
    EXPECT_THROW(CueSheet(disc, "my \"best\".bin"), ImageError);
    EXPECT_THROW(CueSheet(disc, "line\nbreak.bin"), ImageError);
    EXPECT_NO_THROW(CueSheet(disc, "with blank.bin"));
}

TEST(CueSheet, RefusesDiscsNoReaderAccepts) {
    DiscSpec none;
    EXPECT_THROW(CueSheet(none, "x.bin"), ImageError);
    // A disc with no tracks, with more than 99 tracks, or with a zero-frame track is refused.
    EXPECT_THROW(CueSheet(TestDisc(100, 10), "x.bin"), ImageError);
    EXPECT_NO_THROW(CueSheet(TestDisc(99, 10), "x.bin"));
    DiscSpec empty = TestDisc(2, 10);
    empty.tracks[1].frames = 0;
    EXPECT_THROW(CueSheet(empty, "x.bin"), ImageError);
    // 99:59:74 is the last address a sheet can name.
    DiscSpec longest = TestDisc(1, 100 * 60 * kFramesPerSecond - kLeadInFrames - 1);
    EXPECT_NO_THROW(Validate(longest));
    longest.tracks[0].frames += 1;
    EXPECT_THROW(Validate(longest), ImageError);
}

struct TextCase {
    const char* name;
    std::string in;
    std::string out;  // ISO-8859-1
    bool changed;
};
// Makes failure messages show the case's name instead of its bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class CueTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(CueTextCases, MakesTextSafeForAQuotedField) {
    // The flag starts opposite to the expected value, which proves CueText sets it either way.
    bool changed = !GetParam().changed;
    EXPECT_EQ(CueText(GetParam().in, &changed), GetParam().out);
    EXPECT_EQ(changed, GetParam().changed);
}

// Quotes become apostrophes and CR, LF and tab become spaces. Other control characters, U+0085
// among them, are dropped. Latin-1 characters become single bytes; each character outside Latin-1
// becomes one '?', and each byte of a malformed sequence becomes one '?'. The 80-character cap
// counts characters after conversion, so é counts once.
INSTANTIATE_TEST_SUITE_P(
    Texts, CueTextCases,
    ::testing::Values(TextCase{"Plain", "Morning Walk", "Morning Walk", false},
                      TextCase{"Empty", "", "", false},
                      TextCase{"Apostrophe", "Rock 'n' Roll", "Rock 'n' Roll", false},
                      TextCase{"DoubleQuotes", "\"Live\" at \"Home\"", "'Live' at 'Home'", true},
                      TextCase{"LineBreaksAndTabs", "a\r\nb\tc", "a  b c", true},
                      TextCase{"ControlCharacters",
                               std::string("a\x01\x7F"
                                           "b\0c",
                                           6),
                               "abc", true},
                      TextCase{"Latin1", "Caf\u00e9 \u00c5ngstr\u00f6m", "Caf\xE9 \xC5ngstr\xF6m",
                               false},
                      TextCase{"C1ControlsDropped", "a\u0085b", "ab", true},
                      TextCase{"OutsideLatin1", "\u20ac \u6771\u4eac \U0001F3B5", "? ?? ?", true},
                      TextCase{"TruncatedSequence", "ab\xC3", "ab?", true},
                      TextCase{"StrayContinuation", "a\x80z", "a?z", true},
                      TextCase{"Overlong", "\xC0\xAF", "??", true},
                      TextCase{"Surrogate", "\xED\xA0\x80", "???", true},
                      TextCase{"Exactly80", std::string(80, 'x'), std::string(80, 'x'), false},
                      TextCase{"LongerThan80", std::string(81, 'y'), std::string(80, 'y'), true},
                      TextCase{"LongLatin1CountsCharacters", std::string(80, 'x') + "\u00e9",
                               std::string(80, 'x'), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavr::mkdisc
