// Find: which discs a search lists, with which lines, in which order.
#include "editor/FindSearch.h"

#include "EditorFixture.h"

namespace tavr {
namespace {

DiscRecord Disc(std::int32_t length, const std::string& title, const std::string& artist,
                std::int16_t type, const std::vector<std::pair<std::string, std::string>>& tracks) {
    DiscRecord record;
    record.DiscLength = length;
    record.CDTitle = title;
    record.CDArtist = artist;
    record.CDType = type;
    record.TrackCount = static_cast<std::int32_t>(tracks.size());
    for (int k = 1; k <= record.TrackCount; ++k) {
        record.SetTrackTitle(k, tracks[static_cast<std::size_t>(k - 1)].first);
        record.SetTrackArtist(k, tracks[static_cast<std::size_t>(k - 1)].second);
    }
    return record;
}

class FindTest : public EditorFixture {
  protected:
    FindTest() {
        Store({
            Disc(1000, "Blue", "Band", 0,
                 {{"One", ""}, {"Two", ""}, {"Blue Skies", ""}, {"Four", "Blue Man"}}),  // 2
            Disc(2000, "BLUES", "", 0, {{"a", ""}}),                                     // 3
            Disc(3000, "Feeling Blue", "Singer", 0, {}),                                 // 4
            Disc(4000, "Hits", "Blue Label", -1, {{"x", "Nobody"}, {"y", "Bluesman"}}),  // 5
            Disc(5000, "", "", 0, {{"Blue untitled", ""}}),                              // 6
            Disc(6000, "apple", "", 0, {{"Straße", ""}}),                                // 7
            Disc(7000, "Blue", "Band", 0, {}),                                           // 8
            Disc(8000, "Œuvre", "ÿ µ €", 0, {{"Ωmega", ""}}),                            // 9
        });
    }

    std::vector<std::string> Lines(const std::string& search) {
        std::vector<std::string> lines;
        for (const FoundDisc& found : FindDiscs(*database_, search).discs)
            lines.push_back(found.line + " #" + std::to_string(found.recordNo));
        return lines;
    }
};

struct SearchCase {
    const char* name;
    const char* search;
    std::vector<std::string> lines;
};

class FindSearch : public FindTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(FindSearch, ListsTheDiscs) {
    EXPECT_EQ(Lines(GetParam().search), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Searches, FindSearch,
    ::testing::Values(
        // Case does not matter; the text may stand anywhere; a Compiled disc is found through
        // its track artists but not its CDArtist; an Album not through its track artists; a
        // disc without a title never.
        SearchCase{"AnyCase",
                   "blue",
                   {"Blue (Band) #8", "Blue (Band) [track(s) 03] #2", "BLUES #3",
                    "Feeling Blue (Singer) #4", "Hits [track(s) 02] #5"}},
        SearchCase{"TrackNotesInOrder",
                   "o",
                   {"Blue (Band) [track(s) 01, 02, 04] #2", "Hits [track(s) 01] #5"}},
        // Every disc with a title, without notes, sorted without regard to case.
        SearchCase{"Empty",
                   "",
                   {"apple #7", "Blue (Band) #2", "Blue (Band) #8", "BLUES #3",
                    "Feeling Blue (Singer) #4", "Hits #5", "Œuvre (ÿ µ €) #9"}},
        // The trailing blanks of the 40-character field are searched too.
        SearchCase{"TrailingBlank",
                   "BLUE ",
                   {"Blue (Band) #8", "Blue (Band) [track(s) 03] #2", "Feeling Blue (Singer) #4"}},
        SearchCase{"LongerThanAField", "12345678901234567890123456789012345678901", {}},
        // One character at a time: "ß" stays itself and matches only itself.
        SearchCase{"SharpS", "straße", {"apple [track(s) 01] #7"}},
        SearchCase{"NoSS", "STRASSE", {}},
        SearchCase{"CompiledDiscArtistIsNotSearched", "label", {}},
        // The file's code page beyond ASCII: "Ÿ" is the upper case of "ÿ", "Μ" (Greek) that of
        // "µ" although the code page has no byte for it; "Ω" could not be stored and became
        // "?", so it is found as that and never as itself.
        SearchCase{"CodePageLetters", "œUVRE", {"Œuvre (ÿ µ €) #9"}},
        SearchCase{"UpperCasesOutsideTheCodePage", "Ÿ Μ €", {"Œuvre (ÿ µ €) #9"}},
        SearchCase{"ACharacterNoFieldHolds", "ωmega", {}},
        SearchCase{"WhatWasStoredForIt", "?MEGA", {"Œuvre (ÿ µ €) [track(s) 01] #9"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindMatch, ATrackCountFromADamagedFileIsClamped) {
    DiscRecord disc;
    disc.DiscLength = 1000;
    disc.CDTitle = "Title";
    disc.TrackCount = 5000;
    // Slot 40 holds a title too, which no count may reach.
    for (int k = 1; k <= 40; ++k)
        disc.SetTrackTitle(k, "hit");
    const FindText search("hit");
    auto bytes = EncodeRecord(disc);
    const auto found = MatchDisc(RecordView(bytes), 2, search);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->line.ends_with(", 38, 39]")) << found->line;
    disc.TrackCount = -7;
    bytes = EncodeRecord(disc);
    EXPECT_FALSE(MatchDisc(RecordView(bytes), 2, search));
}

TEST(FindMatch, UpperCaseKeepsEveryCharacter) {
    EXPECT_EQ(UpperText("straße éà ÿ œ abc"), "STRAßE ÉÀ Ÿ Œ ABC");
}

}  // namespace
}  // namespace tavr
