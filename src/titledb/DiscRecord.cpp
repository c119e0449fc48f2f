/*
 * Converts one disc record between its fixed 3730-byte little-endian layout and the DiscRecord
 * struct, and offers lighter decoders for scans. EncodeRecord and DecodeRecord walk every field at
 * the offsets below through the Put/Get helpers; texts pass through Windows-1252 and go out
 * blank-padded to 40 bytes. DecodeTexts and DecodeSummary read only the key, counts and texts,
 * dropping trailing blanks, while RecordView hands out views into the caller's bytes. The
 * DiscRecord accessors map 1-based indices onto the arrays through IndexOf.
 */
#include "titledb/DiscRecord.h"

#include <algorithm>
#include <cstring>

#include "common/CodePage.h"
#include "common/Text.h"

namespace tavr {

namespace {

// Byte offsets of the fields within a record on disk.
constexpr std::size_t kDiscLengthAt = 0;
constexpr std::size_t kTrackCountAt = 4;
constexpr std::size_t kPlayModeAt = 8;
constexpr std::size_t kPlayCycleAt = 10;
constexpr std::size_t kStartTrackAt = 12;
constexpr std::size_t kStartModeAt = 14;
constexpr std::size_t kTrackStartsAt = 16;
constexpr std::size_t kTrackLengthsAt = 176;
constexpr std::size_t kBookmarksAt = 336;
constexpr std::size_t kCDTitleAt = 368;
constexpr std::size_t kCDArtistAt = 408;
constexpr std::size_t kCDTypeAt = 448;
constexpr std::size_t kTrackTitlesAt = 450;
constexpr std::size_t kTrackArtistsAt = 2050;
constexpr std::size_t kTrackSelectedAt = 3650;

// Each offset is tied to the size of the field before it: 40 starts of 4 bytes fill 16..175, so
// the lengths begin at 176; moving one offset without the next fails to compile.
static_assert(kTrackLengthsAt == kTrackStartsAt + 40 * 4);
static_assert(kBookmarksAt == kTrackLengthsAt + 40 * 4);
static_assert(kCDTitleAt == kBookmarksAt + 8 * 4);
static_assert(kTrackArtistsAt == kTrackTitlesAt + 40 * kTextLength);
// 3650 + 80 = 3730, so the selection flags end exactly at the record's end and the fields tile it
// with no gap.
static_assert(kTrackSelectedAt + 40 * 2 == kRecordLength);

using Bytes = std::array<std::uint8_t, kRecordLength>;
using ConstBytes = std::span<const std::uint8_t, kRecordLength>;

// Little-endian on disk whatever the host's order.
void PutInt16(Bytes& out, std::size_t at, std::int16_t v) {
    // Going through unsigned keeps the shifts well defined for negatives: -1 becomes 0xFFFF and is
    // written as FF FF.
    const auto u = static_cast<std::uint16_t>(v);
    out[at] = static_cast<std::uint8_t>(u & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

void PutInt32(Bytes& out, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}

std::int16_t GetInt16(ConstBytes in, std::size_t at) {
    // The bytes are joined as unsigned and cast back, so FF FF reads as -1 again, and EncodeRecord
    // after DecodeRecord gives the same two bytes.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8)));
}

std::int32_t GetInt32(ConstBytes in, std::size_t at) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

void PutText(Bytes& out, std::size_t at, std::string_view text) {
    const std::string bytes = Utf8ToCp1252(text);
    // One byte is one character in the code page, so the cut never splits a character.
    const std::size_t n = std::min<std::size_t>(bytes.size(), kTextLength);
    std::memcpy(out.data() + at, bytes.data(), n);
    // The rest is padded with blanks, not zeros: "Abc" fills 3 bytes and 37 blanks. A converted
    // text longer than 40 bytes keeps only its first 40.
    std::memset(out.data() + at + n, ' ', kTextLength - n);
}

std::string GetText(ConstBytes in, std::size_t at) {
    // No trimming happens here; TrackTitle and TrackArtist trim on reading, and DecodeTexts strips
    // only trailing blanks.
    return Cp1252ToUtf8(
        std::string_view(reinterpret_cast<const char*>(in.data() + at), kTextLength));
}

template <std::size_t N>
void PutInt32s(Bytes& out, std::size_t at, const std::array<std::int32_t, N>& values) {
    for (std::size_t i = 0; i < N; ++i)
        PutInt32(out, at + 4 * i, values[i]);
}

template <std::size_t N>
void GetInt32s(ConstBytes in, std::size_t at, std::array<std::int32_t, N>& values) {
    for (std::size_t i = 0; i < N; ++i)
        values[i] = GetInt32(in, at + 4 * i);
}

// The first 40 characters of a UTF-8 text (a continuation byte never starts a character).
std::string FirstCharacters(std::string_view text) {
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A character is counted at each byte that is not of the form 10xxxxxx, and the 41st start
        // ends the text. Example: 40 'a' then C3 A9: at i = 40 the count reaches 41, so the first
        // 40 bytes are returned.
        if ((byte & 0xC0) != 0x80 && ++characters > kTextLength)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// Index into a 1-based array of size N, or -1 when k lies outside it.
template <std::size_t N>
int IndexOf(int k) {
    // With N = 40, k = 1 gives 0, k = 40 gives 39, and k = 0 or 41 give -1.
    return (k >= 1 && k <= static_cast<int>(N)) ? k - 1 : -1;
}

template <typename T, std::size_t N>
T ElementOf(const std::array<T, N>& values, int k) {
    const int i = IndexOf<N>(k);
    // An out-of-range k reads a value-initialized T: 0 for the integers, an empty string for the
    // texts.
    return i < 0 ? T{} : values[i];
}

template <typename T, std::size_t N, typename V>
void SetElement(std::array<T, N>& values, int k, V value) {
    const int i = IndexOf<N>(k);
    if (i >= 0) values[i] = std::move(value);
}

}  // namespace

std::int32_t DiscRecord::TrackStart(int k) const {
    return ElementOf(TrackStarts, k);
}
void DiscRecord::SetTrackStart(int k, std::int32_t v) {
    SetElement(TrackStarts, k, v);
}
std::int32_t DiscRecord::TrackLength(int k) const {
    return ElementOf(TrackLengths, k);
}
void DiscRecord::SetTrackLength(int k, std::int32_t v) {
    SetElement(TrackLengths, k, v);
}
bool DiscRecord::Selected(int k) const {
    return ElementOf(TrackSelected, k) != 0;
}
void DiscRecord::SetSelected(int k, bool on) {
    SetElement(TrackSelected, k, static_cast<std::int16_t>(on ? -1 : 0));
}
std::int32_t DiscRecord::Bookmark(int k) const {
    return ElementOf(Bookmarks, k);
}
void DiscRecord::SetBookmark(int k, std::int32_t v) {
    SetElement(Bookmarks, k, v);
}
std::string DiscRecord::TrackTitle(int k) const {
    return TrimText(ElementOf(TrackTitles, k));
}
std::string DiscRecord::TrackArtist(int k) const {
    return TrimText(ElementOf(TrackArtists, k));
}
void DiscRecord::SetTrackTitle(int k, std::string_view text) {
    // The cut is by characters here; PutText cuts again by bytes when encoding, one code-page byte
    // per character.
    SetElement(TrackTitles, k, FirstCharacters(text));
}
void DiscRecord::SetTrackArtist(int k, std::string_view text) {
    SetElement(TrackArtists, k, FirstCharacters(text));
}
std::int32_t DiscRecord::PlayCount() const {
    // Index 39 is the 40th element, so SetTrackLength(40, v) changes this same value.
    return TrackLengths[39];
}
void DiscRecord::SetPlayCount(std::int32_t count) {
    TrackLengths[39] = count;
}
int DiscRecord::SafeTrackCount() const {
    // A damaged count of 500 gives 39 and -3 gives 0.
    return std::clamp<std::int32_t>(TrackCount, 0, kMaxTracks);
}

std::array<std::uint8_t, kRecordLength> EncodeRecord(const DiscRecord& record) {
    Bytes out{};
    PutInt32(out, kDiscLengthAt, record.DiscLength);
    PutInt32(out, kTrackCountAt, record.TrackCount);
    PutInt16(out, kPlayModeAt, record.PlayMode);
    PutInt16(out, kPlayCycleAt, record.PlayCycle);
    PutInt16(out, kStartTrackAt, record.StartTrack);
    PutInt16(out, kStartModeAt, record.StartMode);
    PutInt32s(out, kTrackStartsAt, record.TrackStarts);
    PutInt32s(out, kTrackLengthsAt, record.TrackLengths);
    PutInt32s(out, kBookmarksAt, record.Bookmarks);
    PutText(out, kCDTitleAt, record.CDTitle);
    PutText(out, kCDArtistAt, record.CDArtist);
    PutInt16(out, kCDTypeAt, record.CDType);
    // Each pass writes slot i + 1's title, artist and flag, so all 40 slots are written whatever
    // TrackCount holds.
    for (std::size_t i = 0; i < 40; ++i) {
        PutText(out, kTrackTitlesAt + kTextLength * i, record.TrackTitles[i]);
        PutText(out, kTrackArtistsAt + kTextLength * i, record.TrackArtists[i]);
        PutInt16(out, kTrackSelectedAt + 2 * i, record.TrackSelected[i]);
    }
    return out;
}

DiscRecord DecodeRecord(std::span<const std::uint8_t, kRecordLength> bytes) {
    // Nothing is checked: a TrackCount out of range is kept as stored; SafeTrackCount clamps it
    // for callers.
    DiscRecord record;
    record.DiscLength = GetInt32(bytes, kDiscLengthAt);
    record.TrackCount = GetInt32(bytes, kTrackCountAt);
    record.PlayMode = GetInt16(bytes, kPlayModeAt);
    record.PlayCycle = GetInt16(bytes, kPlayCycleAt);
    record.StartTrack = GetInt16(bytes, kStartTrackAt);
    record.StartMode = GetInt16(bytes, kStartModeAt);
    GetInt32s(bytes, kTrackStartsAt, record.TrackStarts);
    GetInt32s(bytes, kTrackLengthsAt, record.TrackLengths);
    GetInt32s(bytes, kBookmarksAt, record.Bookmarks);
    record.CDTitle = GetText(bytes, kCDTitleAt);
    record.CDArtist = GetText(bytes, kCDArtistAt);
    record.CDType = GetInt16(bytes, kCDTypeAt);
    for (std::size_t i = 0; i < 40; ++i) {
        record.TrackTitles[i] = GetText(bytes, kTrackTitlesAt + kTextLength * i);
        record.TrackArtists[i] = GetText(bytes, kTrackArtistsAt + kTextLength * i);
        record.TrackSelected[i] = GetInt16(bytes, kTrackSelectedAt + 2 * i);
    }
    return record;
}

std::int32_t DecodeDiscLength(std::span<const std::uint8_t, kRecordLength> bytes) {
    // Reads only the first four bytes, so a scan can test a key without converting any text.
    return GetInt32(bytes, kDiscLengthAt);
}

namespace {

std::string GetTextUnpadded(ConstBytes in, std::size_t at) {
    std::string_view field(reinterpret_cast<const char*>(in.data() + at), kTextLength);
    // An all-blank field shrinks to empty and gives "".
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    // Most texts are plain ASCII, which reads the same in both encodings.
    if (std::all_of(field.begin(), field.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(field);
    return Cp1252ToUtf8(field);
}

}  // namespace

DiscTexts DecodeTexts(std::span<const std::uint8_t, kRecordLength> bytes) {
    DiscTexts texts;
    texts.DiscLength = GetInt32(bytes, kDiscLengthAt);
    texts.TrackCount = GetInt32(bytes, kTrackCountAt);
    texts.CDType = GetInt16(bytes, kCDTypeAt);
    texts.CDTitle = GetTextUnpadded(bytes, kCDTitleAt);
    texts.CDArtist = GetTextUnpadded(bytes, kCDArtistAt);
    const auto tracks =
        static_cast<std::size_t>(std::clamp<std::int32_t>(texts.TrackCount, 0, kMaxTracks));
    texts.TrackTitles.reserve(tracks);
    texts.TrackArtists.reserve(tracks);
    for (std::size_t i = 0; i < tracks; ++i) {
        texts.TrackTitles.push_back(GetTextUnpadded(bytes, kTrackTitlesAt + kTextLength * i));
        texts.TrackArtists.push_back(GetTextUnpadded(bytes, kTrackArtistsAt + kTextLength * i));
    }
    return texts;
}

DiscSummary DecodeSummary(std::span<const std::uint8_t, kRecordLength> bytes) {
    DiscSummary summary;
    summary.DiscLength = GetInt32(bytes, kDiscLengthAt);
    summary.TrackCount = GetInt32(bytes, kTrackCountAt);
    summary.CDType = GetInt16(bytes, kCDTypeAt);
    summary.FirstTrackStart = GetInt32(bytes, kTrackStartsAt);
    summary.FirstTrackLength = GetInt32(bytes, kTrackLengthsAt);
    // 176 + 4 * 39 = 332, the 40th length, the same value DiscRecord::PlayCount returns.
    summary.PlayCount = GetInt32(bytes, kTrackLengthsAt + 4 * 39);
    summary.CDTitle = GetTextUnpadded(bytes, kCDTitleAt);
    summary.CDArtist = GetTextUnpadded(bytes, kCDArtistAt);
    return summary;
}

namespace {

std::string_view FieldAt(std::span<const std::uint8_t, kRecordLength> bytes, std::size_t at) {
    // The view points into the caller's bytes, padding included, and is valid only as long as they
    // are.
    return {reinterpret_cast<const char*>(bytes.data() + at), kTextLength};
}

}  // namespace

std::int32_t RecordView::DiscLength() const {
    return GetInt32(bytes_, kDiscLengthAt);
}

std::int32_t RecordView::TrackCount() const {
    return GetInt32(bytes_, kTrackCountAt);
}

std::int16_t RecordView::CDType() const {
    return GetInt16(bytes_, kCDTypeAt);
}

std::string_view RecordView::CDTitle() const {
    return FieldAt(bytes_, kCDTitleAt);
}

std::string_view RecordView::CDArtist() const {
    return FieldAt(bytes_, kCDArtistAt);
}

std::string_view RecordView::TrackTitle(int k) const {
    // The bound is the 40 slots on disk, not kMaxTracks, so k = 40 reads the last field.
    if (k < 1 || k > 40) return {};
    return FieldAt(bytes_, kTrackTitlesAt + kTextLength * static_cast<std::size_t>(k - 1));
}

std::string_view RecordView::TrackArtist(int k) const {
    if (k < 1 || k > 40) return {};
    return FieldAt(bytes_, kTrackArtistsAt + kTextLength * static_cast<std::size_t>(k - 1));
}

TextFit FitOfText(std::string_view text) {
    // Trailing blanks and NULs are padding to every reader, so a cut among them loses nothing.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    const std::string first = FirstCharacters(text);
    // cut is true when FirstCharacters dropped bytes, that is the text has over 40 characters;
    // replaced is true when a round trip through the code page does not give the same text back.
    // Trimming first means "abc" followed by 50 blanks is not counted as cut.
    return {first.size() < text.size(), Cp1252ToUtf8(Utf8ToCp1252(first)) != first};
}

}  // namespace tavr
