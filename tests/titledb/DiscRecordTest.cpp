/*
 * Tests the fixed 3730-byte disc record: DecodeRecord turns raw bytes into a DiscRecord,
 * EncodeRecord writes one back, and DecodeSummary and RecordView read parts of the same bytes
 * without a full decode. A hand-built record with a distinct value in every field pins each
 * offset, while random and all-zero buffers check that a decode followed by an encode gives back
 * the same bytes. Further cases cover Windows-1252 texts of 40 blank-padded bytes, one-based
 * accessors that ignore indexes out of range, and SafeTrackCount clamping a corrupt TrackCount.
 * The helpers write bytes on their own, so a layout error in the code under test cannot be
 * repeated by the test.
 */
#include "titledb/DiscRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "DatabaseFiles.h"
#include "common/CodePage.h"

namespace tavr {
namespace {

using testing::Bytes;

// Writes a little-endian value of `size` bytes, independently of the code under test.
void Put(Bytes& bytes, std::size_t at, std::int64_t value, int size) {
    // Byte i takes bits 8i to 8i+7, so a negative value comes out in two's complement: Put(b, 10,
    // -1, 2) stores FF FF.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(value) >> (8 * i)));
}

// Fills a 40-byte text field with the given code-page bytes first and blanks after them; text
// longer than 40 bytes is cut, because i stops at 40.
void PutText(Bytes& bytes, std::size_t at, const std::string& cp1252) {
    for (std::size_t i = 0; i < 40; ++i)
        bytes[at + i] = i < cp1252.size() ? static_cast<std::uint8_t>(cp1252[i]) : ' ';
}

// Views the first kRecordLength bytes as the fixed-size span the decoders take, so the buffer must
// hold at least that many bytes.
std::span<const std::uint8_t, kRecordLength> AsRecord(const Bytes& bytes) {
    return std::span<const std::uint8_t, kRecordLength>(bytes.data(), kRecordLength);
}

// A record built byte by byte at the documented offsets, every field with its own value.
Bytes HandBuiltRecord() {
    // Layout used below: 0 DiscLength, 4 TrackCount, 8 to 15 four 2-byte modes, 16 TrackStarts (40
    // of 4 bytes), 176 TrackLengths (40 of 4), 336 Bookmarks (8 of 4), 368 CDTitle and 408
    // CDArtist (40 bytes each), 448 CDType, 450 TrackTitles and 2050 TrackArtists (40 of 40 each),
    // and 3650 TrackSelected (40 of 2), ending at 3730.
    Bytes b(kRecordLength, 0);
    Put(b, 0, 2345678, 4);  // DiscLength
    Put(b, 4, 12, 4);       // TrackCount
    Put(b, 8, 3, 2);        // PlayMode
    Put(b, 10, -1, 2);      // PlayCycle
    Put(b, 12, 7, 2);       // StartTrack
    Put(b, 14, 1, 2);       // StartMode
    // Each track gets its own values, so a field read from a neighbouring slot would show: track
    // 3, for example, has start 3001 and length -6002.
    for (int k = 1; k <= 40; ++k) {
        Put(b, 16 + 4 * (k - 1), 1000 * k + 1, 4);      // TrackStarts(k)
        Put(b, 176 + 4 * (k - 1), -(2000 * k + 2), 4);  // TrackLengths(k)
        PutText(b, 450 + 40 * (k - 1), "Title " + std::to_string(k));
        PutText(b, 2050 + 40 * (k - 1), "Artist " + std::to_string(k));
        // Odd tracks are selected (-1) and even ones are not (0).
        Put(b, 3650 + 2 * (k - 1), k % 2 ? -1 : 0, 2);  // TrackSelected(k)
    }
    // PlayCount shares the slot of TrackLengths(40) at 332, so this overwrites the -80002 the loop
    // wrote there; that is why the test below checks TrackLength only for k below 40.
    Put(b, 332, 0x01020304, 4);  // TrackLengths(40): PlayCount
    for (int k = 1; k <= 8; ++k)
        Put(b, 336 + 4 * (k - 1), 300000 * k + 3, 4);  // Bookmarks(k)
    PutText(b, 368, "Disc \xE9t\xE9");                 // "Disc été" in Windows-1252
    PutText(b, 408, "The \x80 Band");                  // the euro sign
    Put(b, 448, -1, 2);                                // CDType
    return b;
}

TEST(DiscRecordLayout, DecodesEveryFieldFromItsOffset) {
    const Bytes bytes = HandBuiltRecord();
    const DiscRecord r = DecodeRecord(AsRecord(bytes));

    EXPECT_EQ(r.DiscLength, 2345678);
    EXPECT_EQ(r.TrackCount, 12);
    EXPECT_EQ(r.PlayMode, 3);
    EXPECT_EQ(r.PlayCycle, -1);
    EXPECT_EQ(r.StartTrack, 7);
    EXPECT_EQ(r.StartMode, 1);
    for (int k = 1; k <= 40; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.TrackStart(k), 1000 * k + 1);
        if (k < 40) {
            EXPECT_EQ(r.TrackLength(k), -(2000 * k + 2));
        }
        EXPECT_EQ(r.TrackTitle(k), "Title " + std::to_string(k));
        EXPECT_EQ(r.TrackArtist(k), "Artist " + std::to_string(k));
        EXPECT_EQ(r.Selected(k), k % 2 == 1);
        EXPECT_EQ(r.TrackSelected[k - 1], k % 2 ? -1 : 0);
    }
    // PlayCount and TrackLength(40) both read the one slot at 332.
    EXPECT_EQ(r.PlayCount(), 0x01020304);
    EXPECT_EQ(r.TrackLength(40), 0x01020304);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(r.Bookmark(k), 300000 * k + 3);
    // CDTitle keeps its padding: 8 code-page characters plus 32 blanks fill the 40 bytes, and each
    // é becomes two UTF-8 bytes on decode.
    EXPECT_EQ(r.CDTitle, "Disc \u00E9t\u00E9" + std::string(32, ' '));
    // Ten code-page bytes, the euro sign among them, leave 30 blanks.
    EXPECT_EQ(r.CDArtist, "The \u20AC Band" + std::string(30, ' '));
    EXPECT_EQ(r.CDType, -1);
}

TEST(DiscRecordLayout, EncodesToTheSameBytes) {
    const Bytes bytes = HandBuiltRecord();
    // Every field written back to the offset it was read from must give the identical bytes.
    EXPECT_EQ(testing::Encoded(DecodeRecord(AsRecord(bytes))), bytes);
}

TEST(DiscRecordLayout, EncodesEachFieldAtItsOffset) {
    struct Case {
        const char* field;
        void (*set)(DiscRecord&);
        std::size_t offset;
        std::vector<std::uint8_t> expected;
    };
    // Each case sets one field on an empty record. -2 shows two's complement (FE FF FF FF), 0x0102
    // and 258 show the byte order, and the 40th elements sit at 16+4·39 = 172, 450+40·39 = 2010
    // and 3650+2·39 = 3728. Each text case checks its first character and the blank after it.
    const Case cases[] = {
        {"DiscLength",
         [](DiscRecord& r) { r.DiscLength = 0x11223344; },
         0,
         {0x44, 0x33, 0x22, 0x11}},
        {"TrackCount", [](DiscRecord& r) { r.TrackCount = -2; }, 4, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"PlayMode", [](DiscRecord& r) { r.PlayMode = 0x0102; }, 8, {0x02, 0x01}},
        {"PlayCycle", [](DiscRecord& r) { r.PlayCycle = -1; }, 10, {0xFF, 0xFF}},
        {"StartTrack", [](DiscRecord& r) { r.StartTrack = 5; }, 12, {0x05, 0x00}},
        {"StartMode", [](DiscRecord& r) { r.StartMode = 1; }, 14, {0x01, 0x00}},
        {"TrackStarts(1)", [](DiscRecord& r) { r.SetTrackStart(1, 150); }, 16, {150, 0, 0, 0}},
        {"TrackStarts(40)", [](DiscRecord& r) { r.SetTrackStart(40, 258); }, 172, {2, 1, 0, 0}},
        {"TrackLengths(1)", [](DiscRecord& r) { r.SetTrackLength(1, 7); }, 176, {7, 0, 0, 0}},
        {"PlayCount", [](DiscRecord& r) { r.SetPlayCount(9); }, 332, {9, 0, 0, 0}},
        {"Bookmarks(1)", [](DiscRecord& r) { r.SetBookmark(1, 1); }, 336, {1, 0, 0, 0}},
        {"Bookmarks(8)", [](DiscRecord& r) { r.SetBookmark(8, 8); }, 364, {8, 0, 0, 0}},
        {"CDTitle", [](DiscRecord& r) { r.CDTitle = "T"; }, 368, {'T', ' '}},
        {"CDArtist", [](DiscRecord& r) { r.CDArtist = "A"; }, 408, {'A', ' '}},
        {"CDType", [](DiscRecord& r) { r.CDType = -1; }, 448, {0xFF, 0xFF}},
        {"TrackTitles(1)", [](DiscRecord& r) { r.SetTrackTitle(1, "x"); }, 450, {'x', ' '}},
        {"TrackTitles(40)", [](DiscRecord& r) { r.SetTrackTitle(40, "y"); }, 2010, {'y', ' '}},
        {"TrackArtists(1)", [](DiscRecord& r) { r.SetTrackArtist(1, "z"); }, 2050, {'z', ' '}},
        {"TrackArtists(40)", [](DiscRecord& r) { r.SetTrackArtist(40, "w"); }, 3610, {'w', ' '}},
        {"TrackSelected(1)", [](DiscRecord& r) { r.SetSelected(1, true); }, 3650, {0xFF, 0xFF}},
        {"TrackSelected(40)", [](DiscRecord& r) { r.SetSelected(40, true); }, 3728, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        DiscRecord record;
        c.set(record);
        const auto bytes = EncodeRecord(record);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(bytes[c.offset + i], c.expected[i]) << "byte " << c.offset + i;
        // Nothing else changes: every byte outside the field is what an empty record holds.
        const auto empty = EncodeRecord(DiscRecord{});
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i >= c.offset && i < c.offset + c.expected.size()) continue;
            ASSERT_EQ(bytes[i], empty[i]) << "byte " << i;
        }
    }
}

TEST(DiscRecordLayout, EmptyRecordHasZeroNumbersAndBlankTexts) {
    const auto bytes = EncodeRecord(DiscRecord{});
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The text fields span 368 to 447 (CDTitle, CDArtist) and 450 to 3649 (all track titles
        // and artists); CDType between them and every number must stay zero.
        const bool text = (i >= 368 && i < 448) || (i >= 450 && i < 3650);
        ASSERT_EQ(bytes[i], text ? ' ' : 0) << "byte " << i;
    }
}

// Every byte pattern survives a decode and encode, padding and odd code-page bytes included.
TEST(DiscRecordLayout, ArbitraryBytesRoundTripExactly) {
    // Fixed seeds make the random buffers the same on every run.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        Bytes bytes(kRecordLength);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        EXPECT_EQ(testing::Encoded(DecodeRecord(AsRecord(bytes))), bytes) << "seed " << seed;
    }
    // All-zero bytes round-trip as well, although their text fields hold NULs instead of the
    // blanks an empty record encodes.
    Bytes zeros(kRecordLength, 0);
    EXPECT_EQ(testing::Encoded(DecodeRecord(AsRecord(zeros))), zeros);
}

// The summary a list reads and the view a scan reads agree with the whole record on every
// field they hold, whatever the bytes: the hand-built record, random bytes, zeros, and texts
// padded with NULs.
TEST(DiscRecordLayout, SummaryAndViewAgreeWithTheWholeRecord) {
    std::vector<std::pair<std::string, Bytes>> cases = {{"hand built", HandBuiltRecord()},
                                                        {"zeros", Bytes(kRecordLength, 0)}};
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        Bytes bytes(kRecordLength);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        cases.emplace_back("seed " + std::to_string(seed), bytes);
    }
    Bytes nulPadded = HandBuiltRecord();
    // Bytes 372 to 407, the rest of CDTitle after "Disc", become NULs.
    for (std::size_t i = 368 + 4; i < 408; ++i)
        nulPadded[i] = 0;
    cases.emplace_back("NUL padded title", nulPadded);

    // The summary's texts drop trailing blanks while the whole record keeps them, so the two are
    // compared after this trim.
    const auto trailingBlanksDropped = [](std::string text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const DiscRecord whole = DecodeRecord(AsRecord(bytes));
        const DiscSummary summary = DecodeSummary(AsRecord(bytes));
        // DecodeSummary fills recordNo with 0, since it decodes bytes without a position in a
        // file.
        EXPECT_EQ(summary.recordNo, 0);
        EXPECT_EQ(summary.DiscLength, whole.DiscLength);
        EXPECT_EQ(summary.TrackCount, whole.TrackCount);
        EXPECT_EQ(summary.CDType, whole.CDType);
        EXPECT_EQ(summary.FirstTrackStart, whole.TrackStart(1));
        EXPECT_EQ(summary.FirstTrackLength, whole.TrackLength(1));
        EXPECT_EQ(summary.PlayCount, whole.PlayCount());
        EXPECT_EQ(summary.CDTitle, trailingBlanksDropped(whole.CDTitle));
        EXPECT_EQ(summary.CDArtist, trailingBlanksDropped(whole.CDArtist));

        // The view hands out the raw code-page text with its padding, which Cp1252ToUtf8 must turn
        // into exactly the padded text of the whole record.
        const RecordView view(AsRecord(bytes));
        EXPECT_EQ(view.DiscLength(), whole.DiscLength);
        EXPECT_EQ(view.TrackCount(), whole.TrackCount);
        EXPECT_EQ(view.CDType(), whole.CDType);
        EXPECT_EQ(Cp1252ToUtf8(view.CDTitle()), whole.CDTitle);
        EXPECT_EQ(Cp1252ToUtf8(view.CDArtist()), whole.CDArtist);
        for (int k = 1; k <= 40; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            EXPECT_EQ(Cp1252ToUtf8(view.TrackTitle(k)), whole.TrackTitles[i]) << k;
            EXPECT_EQ(Cp1252ToUtf8(view.TrackArtist(k)), whole.TrackArtists[i]) << k;
        }
        // Track indexes outside 1 to 40 give empty text from the view.
        for (int k : {-1, 0, 41})
            EXPECT_TRUE(view.TrackTitle(k).empty() && view.TrackArtist(k).empty()) << k;
    }
    // Fixed values for the hand-built record: the first track length is -(2000·1+2) = -2002.
    const DiscSummary hand = DecodeSummary(AsRecord(HandBuiltRecord()));
    EXPECT_EQ(hand.PlayCount, 0x01020304);
    EXPECT_EQ(hand.FirstTrackLength, -2002);
    EXPECT_EQ(hand.CDTitle, "Disc \u00E9t\u00E9");
    EXPECT_EQ(hand.CDArtist, "The \u20AC Band");
}

TEST(DiscRecordTexts, AreStoredAsFortyBlankPaddedBytes) {
    struct Case {
        std::string text;      // UTF-8
        std::string stored;    // Windows-1252, before the padding
        std::string readBack;  // trimmed
    };
    const std::string forty(40, 'a');
    // Text is converted to Windows-1252, cut to 40 code-page bytes and padded with blanks. Reading
    // it back trims blanks at both ends, as "  spaced  " shows, and each character outside the
    // code page is stored as one '?'.
    const Case cases[] = {
        {"", "", ""},
        {"abc", "abc", "abc"},
        {forty, forty, forty},
        {forty + "b", forty, forty},
        {"  spaced  ", "  spaced", "spaced"},
        {"Caf\u00E9", "Caf\xE9", "Caf\u00E9"},
        {"\u20AC 5", "\x80 5", "\u20AC 5"},
        {"\u65E5\u672C", "??", "??"},
        // 41 characters of two bytes each in UTF-8: the cut counts code-page bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 41; ++i)
                 s += "\u00E9";
             return s;
         }(),
         std::string(40, '\xE9'),
         [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "\u00E9";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DiscRecord record;
        record.CDTitle = c.text;
        // The CD title and the first track title go through the same conversion, so both fields
        // must hold the same 40 bytes.
        record.TrackTitles[0] = c.text;
        const auto bytes = EncodeRecord(record);
        std::string expected = c.stored;
        expected.resize(40, ' ');
        EXPECT_EQ(std::string(bytes.begin() + 368, bytes.begin() + 408), expected);
        EXPECT_EQ(std::string(bytes.begin() + 450, bytes.begin() + 490), expected);
        const DiscRecord back = DecodeRecord(bytes);
        EXPECT_EQ(back.TrackTitle(1), c.readBack);
    }
}

TEST(DiscRecordTexts, NulPaddingReadsAsEmptyOrTrimmed) {
    // Every text field here holds NULs except the second title, which has "Second" followed by
    // NULs in its remaining 34 bytes.
    Bytes bytes(kRecordLength, 0);
    PutText(bytes, 450 + 40, "Second");
    for (std::size_t i = 450 + 40 + 6; i < 450 + 80; ++i)
        bytes[i] = 0;
    const DiscRecord r = DecodeRecord(AsRecord(bytes));
    // A field of only NULs reads as empty, and trailing NULs are trimmed just like blanks.
    EXPECT_EQ(r.TrackTitle(1), "");
    EXPECT_EQ(r.TrackTitle(2), "Second");
    EXPECT_EQ(r.TrackArtist(40), "");
}

TEST(DiscRecordTexts, SettersKeepTheFirstFortyCharacters) {
    DiscRecord r;
    // 41 x's keep only the first 40.
    r.SetTrackTitle(3, std::string(41, 'x'));
    EXPECT_EQ(r.TrackTitle(3), std::string(40, 'x'));
    // Å counts as one of the 40 characters, which leaves 39 y's.
    r.SetTrackArtist(3, "\u00C5" + std::string(45, 'y'));
    EXPECT_EQ(r.TrackArtist(3), "\u00C5" + std::string(39, 'y'));
    r.SetTrackTitle(4, "short");
    EXPECT_EQ(r.TrackTitle(4), "short");
}

TEST(DiscRecordAccessors, OutOfRangeReadsNothingAndWritesNothing) {
    DiscRecord r;
    const DiscRecord before = r;
    // These indexes lie around and far beyond 1 to 40: the setters must write nothing, and the
    // getters must return zero, false or empty.
    for (int k : {-1000, -1, 0, 41, 1000}) {
        SCOPED_TRACE(k);
        r.SetTrackStart(k, 5);
        r.SetTrackLength(k, 5);
        r.SetSelected(k, true);
        r.SetTrackTitle(k, "x");
        r.SetTrackArtist(k, "x");
        EXPECT_EQ(r.TrackStart(k), 0);
        EXPECT_EQ(r.TrackLength(k), 0);
        EXPECT_FALSE(r.Selected(k));
        EXPECT_EQ(r.TrackTitle(k), "");
        EXPECT_EQ(r.TrackArtist(k), "");
    }
    // Bookmarks take only 1 to 8, so 9 and 40 are refused here even though they are valid track
    // numbers.
    for (int k : {-1, 0, 9, 40}) {
        r.SetBookmark(k, 5);
        EXPECT_EQ(r.Bookmark(k), 0);
    }
    // Comparing all fields with the copy proves that no setter wrote anything.
    EXPECT_EQ(r, before);
}

TEST(DiscRecordAccessors, InRangeUseOneBasedElements) {
    DiscRecord r;
    r.SetTrackStart(1, 11);
    r.SetTrackStart(40, 14);
    r.SetTrackLength(39, 21);
    r.SetSelected(2, true);
    r.SetBookmark(8, 31);
    EXPECT_EQ(r.TrackStarts[0], 11);
    EXPECT_EQ(r.TrackStarts[39], 14);
    EXPECT_EQ(r.TrackLengths[38], 21);
    // Selected is stored as -1 for true and 0 for false.
    EXPECT_EQ(r.TrackSelected[1], -1);
    EXPECT_EQ(r.Bookmarks[7], 31);
    r.SetSelected(2, false);
    EXPECT_EQ(r.TrackSelected[1], 0);
    r.TrackSelected[5] = 1;  // any non-zero value counts
    EXPECT_TRUE(r.Selected(6));
    // SetPlayCount writes element 40 of TrackLengths, the same slot that TrackLength(40) reads.
    r.SetPlayCount(77);
    EXPECT_EQ(r.TrackLengths[39], 77);
    EXPECT_EQ(r.TrackLength(40), 77);
}

TEST(DiscRecordAccessors, SafeTrackCountClampsCorruptCounts) {
    // Negative counts become 0 and anything above 39 becomes 39, so TrackStarts(count + 1) never
    // goes past element 40.
    const std::pair<std::int32_t, int> cases[] = {
        {INT32_MIN, 0}, {-5, 0}, {0, 0}, {1, 1}, {39, 39}, {40, 39}, {41, 39}, {INT32_MAX, 39}};
    for (const auto& [count, safe] : cases) {
        DiscRecord r;
        r.TrackCount = count;
        EXPECT_EQ(r.SafeTrackCount(), safe) << count;
    }
}

// A record whose TrackCount is garbage can still be walked track by track, up to the end
// entry TrackStarts(TrackCount + 1), without stepping outside any array.
TEST(DiscRecordAccessors, CorruptTrackCountFromDiskIsWalkedSafely) {
    // The counts lie below zero, at the limit, and far above it.
    for (std::int32_t count : {-7, 40, 1000, INT32_MAX}) {
        Bytes bytes(kRecordLength, 0);
        Put(bytes, 0, 123456, 4);
        Put(bytes, 4, count, 4);
        const DiscRecord r = DecodeRecord(AsRecord(bytes));
        EXPECT_EQ(r.TrackCount, count);
        const int tracks = r.SafeTrackCount();
        std::int64_t sum = 0;
        // With k at most SafeTrackCount()+1, which is 40, every access stays in range; zero bytes
        // decode as zero numbers and empty titles, so the sum must be 0.
        for (int k = 1; k <= tracks + 1; ++k)
            sum += r.TrackStart(k) + r.TrackLength(k) + r.TrackTitle(k).size();
        EXPECT_EQ(sum, 0);
    }
}

}  // namespace
}  // namespace tavr
