// One disc's entry in a title database, and the only door between it and the bytes on disk.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavr {

constexpr int kRecordLength = 3730;
// Element 40 of TrackLengths holds the play count and TrackStarts(TrackCount + 1) must exist,
// so a record has room for 39 tracks.
constexpr int kMaxTracks = 39;
constexpr int kTextLength = 40;

// Integers as they stand on disk; texts as UTF-8. A text read from disk keeps all 40 of its
// characters (padding included) so that a record that is read and written back is unchanged;
// the accessors below trim.
struct DiscRecord {
    std::int32_t DiscLength = 0, TrackCount = 0;
    std::int16_t PlayMode = 0, PlayCycle = 0, StartTrack = 0, StartMode = 0;
    std::array<std::int32_t, 40> TrackStarts{}, TrackLengths{};  // [0] is element 1
    std::array<std::int32_t, 8> Bookmarks{};
    std::string CDTitle, CDArtist;  // UTF-8
    std::int16_t CDType = 0;
    std::array<std::string, 40> TrackTitles, TrackArtists;
    std::array<std::int16_t, 40> TrackSelected{};

    // 1-based, bounds-checked accessors: out-of-range k reads 0 / "" and writes nothing.
    std::int32_t TrackStart(int k) const;
    void SetTrackStart(int k, std::int32_t v);
    std::int32_t TrackLength(int k) const;
    void SetTrackLength(int k, std::int32_t v);
    bool Selected(int k) const;        // any non-zero value counts as selected
    void SetSelected(int k, bool on);  // stores -1 / 0
    std::int32_t Bookmark(int k) const;
    void SetBookmark(int k, std::int32_t v);
    std::string TrackTitle(int k) const;   // trimmed
    std::string TrackArtist(int k) const;  // trimmed
    // Texts are cut to their first 40 characters, as the field holds no more.
    void SetTrackTitle(int k, std::string_view text);
    void SetTrackArtist(int k, std::string_view text);
    std::int32_t PlayCount() const;  // TrackLengths element 40
    void SetPlayCount(std::int32_t count);
    int SafeTrackCount() const;  // TrackCount clamped to 0..39

    bool operator==(const DiscRecord&) const = default;
};

// What Find and the manager's lists read of a record: the key and the texts. Texts lose only
// their trailing blanks (padding them to 40 characters with blanks gives the whole field,
// which Find searches), so that a list of many discs stays small; the track texts are those
// of tracks 1..TrackCount (at most 39).
struct DiscTexts {
    std::int32_t recordNo = 0;
    std::int32_t DiscLength = 0, TrackCount = 0;
    std::int16_t CDType = 0;
    std::string CDTitle, CDArtist;
    std::vector<std::string> TrackTitles, TrackArtists;  // [0] is track 1
};

// What a list of many discs reads of a record: the key, the fields that tell a sound record
// from a broken one, the play count and the disc's own texts (trailing blanks dropped, as in
// DiscTexts). Track texts are left on disk: they are most of a record, and a list of 100,000
// discs that decoded them would take seconds to read and much memory to hold.
struct DiscSummary {
    std::int32_t recordNo = 0;
    std::int32_t DiscLength = 0, TrackCount = 0;
    std::int16_t CDType = 0;
    std::int32_t FirstTrackStart = 0, FirstTrackLength = 0;  // TrackStarts(1), TrackLengths(1)
    std::int32_t PlayCount = 0;
    std::string CDTitle, CDArtist;  // UTF-8
};

// Texts become Windows-1252, cut to 40 bytes and padded with blanks; a character the code
// page cannot hold is stored as '?'.
std::array<std::uint8_t, kRecordLength> EncodeRecord(const DiscRecord& record);
DiscRecord DecodeRecord(std::span<const std::uint8_t, kRecordLength> bytes);
// The key alone, for scans that compare keys and decode only what matches.
std::int32_t DecodeDiscLength(std::span<const std::uint8_t, kRecordLength> bytes);
// The key and the texts; recordNo is left 0 for the caller.
DiscTexts DecodeTexts(std::span<const std::uint8_t, kRecordLength> bytes);
// The summary; recordNo is left 0 for the caller.
DiscSummary DecodeSummary(std::span<const std::uint8_t, kRecordLength> bytes);

// One record's bytes read in place, for scans over every disc that look at a few fields and
// decode only the records they keep. Texts are as the file holds them: Windows-1252, one byte
// per character, all kTextLength bytes of the field with their padding.
class RecordView {
  public:
    explicit RecordView(std::span<const std::uint8_t, kRecordLength> bytes) : bytes_(bytes) {}
    std::int32_t DiscLength() const;
    std::int32_t TrackCount() const;  // as stored: a damaged file may hold any number
    std::int16_t CDType() const;
    std::string_view CDTitle() const;
    std::string_view CDArtist() const;
    // k from 1 to 40; any other k reads an empty field.
    std::string_view TrackTitle(int k) const;
    std::string_view TrackArtist(int k) const;
    std::span<const std::uint8_t, kRecordLength> Bytes() const { return bytes_; }

  private:
    std::span<const std::uint8_t, kRecordLength> bytes_;
};

// How a text is changed when it is stored in a 40-character field.
struct TextFit {
    bool cut = false;       // more than 40 characters before the trailing blanks
    bool replaced = false;  // characters Windows-1252 cannot hold, stored as '?'
};
TextFit FitOfText(std::string_view text);

}  // namespace tavr
