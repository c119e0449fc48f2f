// The record decoder and the record check: any 3730 bytes are a record the file may hold.
#include <algorithm>
#include <array>
#include <cstring>

#include "FuzzSupport.h"
#include "tavrdb/RecordCheck.h"
#include "titledb/DiscRecord.h"

using namespace tavr;

namespace {

// What Find lists is the record's texts without their trailing blanks.
std::string Unpadded(const std::string& text) {
    std::string_view view = text;
    while (!view.empty() && view.back() == ' ')
        view.remove_suffix(1);
    return std::string(view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, kRecordLength> bytes{};
    std::memcpy(bytes.data(), data, std::min<std::size_t>(size, bytes.size()));

    const DiscRecord record = DecodeRecord(bytes);
    // A record that is read and written back is unchanged, whatever bytes it holds.
    FUZZ_CHECK(EncodeRecord(record) == bytes);
    FUZZ_CHECK(DecodeDiscLength(bytes) == record.DiscLength);

    const DiscTexts texts = DecodeTexts(bytes);
    FUZZ_CHECK(texts.DiscLength == record.DiscLength && texts.TrackCount == record.TrackCount);
    FUZZ_CHECK(texts.CDType == record.CDType);
    FUZZ_CHECK(texts.CDTitle == Unpadded(record.CDTitle));
    FUZZ_CHECK(texts.CDArtist == Unpadded(record.CDArtist));
    const int tracks = record.SafeTrackCount();
    FUZZ_CHECK(texts.TrackTitles.size() == static_cast<std::size_t>(tracks));
    FUZZ_CHECK(texts.TrackArtists.size() == static_cast<std::size_t>(tracks));
    for (int k = 1; k <= tracks; ++k) {
        FUZZ_CHECK(texts.TrackTitles[k - 1] == Unpadded(record.TrackTitles[k - 1]));
        FUZZ_CHECK(texts.TrackArtists[k - 1] == Unpadded(record.TrackArtists[k - 1]));
    }

    // The accessors take any track number.
    for (int k = -1; k <= 42; ++k) {
        (void)record.TrackStart(k);
        (void)record.TrackLength(k);
        (void)record.Selected(k);
        (void)record.Bookmark(k);
        (void)record.TrackTitle(k);
        (void)record.TrackArtist(k);
    }
    // A text read from the file fits its field again.
    const auto fits = [](const std::string& text) {
        const TextFit fit = FitOfText(text);
        return !fit.cut && !fit.replaced;
    };
    FUZZ_CHECK(fits(record.CDTitle));
    for (const auto& title : record.TrackTitles)
        FUZZ_CHECK(fits(title));

    // The checks take any record; record 1 passes exactly when it holds neither a key nor a
    // play count. (What `tavrdb dump` writes of a record and `load` reads back is the load
    // target's business: a JSON round trip here would cost most of each run.)
    const auto reserved = ReservedRecordProblems(record);
    (void)DiscRecordProblems(record);
    FUZZ_CHECK(reserved.empty() == (record.DiscLength == 0 && record.PlayCount() == 0));
    return 0;
}
