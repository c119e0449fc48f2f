// A disc that carries its own titles (CD-Text) gives them to its record on first sight.
#include <gtest/gtest.h>

#include "Scenario.h"

namespace tavr::testing {
namespace {

// Adds a CDText= line right after TitleBar=0 in the base settings; the length 11 covers exactly
// "TitleBar=0\n". If kIni lacked that line, find would return npos and std::string::replace would
// throw out_of_range.
std::string IniWithCdText(const std::string& value) {
    std::string ini = kIni;
    ini.replace(ini.find("TitleBar=0\n"), 11, "TitleBar=0\nCDText=" + value + "\n");
    return ini;
}

// Each Story in the table below runs as its own parameterised case.
class DiscTextStories : public ::testing::TestWithParam<Story> {};

TEST_P(DiscTextStories, Run) {
    RunStory(GetParam());
}

// Read by position, each story holds a name, the settings text, the records stored beforehand, the
// steps, then the log lines, panel values and record fields it expects; record 2 is the disc's
// record, after the reserved first one.
const Story kDiscTextStories[] = {
    {"an album's titles go into its new record and onto the panel",
     kIni,
     {},
     {"startup", "insert album", "tick"},
     {"ReadNewDisc: Unknown CD", "PlayTrack: Track  1"},
     {{"TrackTitle", "Morning Walk"}, {"Caption", "Harbour Lights"}},
     {{"2.CDTitle", "Harbour Lights"},
      {"2.CDArtist", "The Tavrine Ensemble"},
      {"2.CDType", "0"},
      {"2.TrackTitles(1)", "Morning Walk"},
      {"2.TrackTitles(3)", "Copper Rain"},
      {"2.TrackArtists(2)", "The Tavrine Ensemble"}}},
    {"a track performer other than the disc's makes a compilation",
     kIni,
     {},
     {"startup", "insert compiled", "tick"},
     {"ReadNewDisc: Unknown CD"},
     {{"Caption", "Night Mix"}},
     {{"2.CDType", "-1"}, {"2.TrackArtists(2)", "Guest Quartet"}, {"2.TrackArtists(3)", ""}}},
    {"CDText=0 leaves the new record untitled",
     IniWithCdText("0"),
     {},
     {"startup", "insert album", "tick"},
     {"ReadNewDisc: Unknown CD"},
     {{"TrackTitle", ""}, {"Caption", "Tavrine"}},
     {{"2.CDTitle", ""}, {"2.TrackTitles(1)", ""}, {"2.CDArtist", ""}}},
    {"a known disc keeps the titles of its record",
     kIni,
     {[] {
         // Storing a record for the album beforehand makes it a known disc, so its own title wins
         // over the disc's CD-Text and its empty track titles stay empty.
         DiscRecord record = TestRecord("album");
         record.CDTitle = "My Own Title";
         return record;
     }()},
     {"startup", "insert album", "tick"},
     {"ReadNewDisc: Identified CD"},
     {{"Caption", "My Own Title"}, {"TrackTitle", ""}},
     {{"2.CDTitle", "My Own Title"}, {"2.TrackTitles(1)", ""}}},
};

// ValuesIn makes one test case per element of the array.
INSTANTIATE_TEST_SUITE_P(CdText, DiscTextStories, ::testing::ValuesIn(kDiscTextStories));

}  // namespace
}  // namespace tavr::testing
