#include "editor/LookUpFill.h"

#include <algorithm>
#include <cstdio>

#include "common/CodePage.h"
#include "disc/DiscTime.h"

namespace tavr {

namespace {

char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    for (; extra > 0 && i < s.size(); --extra)
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

// The text as the record will give it back, noting what Windows-1252 could not hold.
std::string AsStored(const std::string& text, std::u32string& replaced) {
    const std::string stored = Cp1252ToUtf8(Utf8ToCp1252(text));
    if (stored == text) return stored;
    // Walk both: a '?' stored where the text had another character is a loss.
    std::size_t i = 0, j = 0;
    while (i < text.size() && j < stored.size()) {
        const char32_t a = NextCodePoint(text, i), b = NextCodePoint(stored, j);
        if (a != b && b == U'?' && replaced.find(a) == std::u32string::npos) replaced += a;
    }
    return stored;
}

}  // namespace

std::optional<disc::DiscToc> TocOfRecord(const DiscRecord& record) {
    const int count = record.SafeTrackCount();
    if (count == 0 || record.DiscLength <= 0) return std::nullopt;
    disc::DiscToc toc;
    for (int k = 1; k <= count; ++k)
        toc.tracks.push_back({k, disc::MsToFrame(record.TrackStart(k)), true});
    // The length the device reports runs from the first track to the last frame before the
    // lead-out, so the lead-out is one frame beyond it.
    toc.leadOutFrame = toc.tracks.front().startFrame + disc::MsToFrame(record.DiscLength) + 1;
    return toc;
}

std::optional<disc::DiscToc> TocOfLayout(const DiscLayout& layout) {
    if (layout.empty()) return std::nullopt;
    disc::DiscToc toc;
    for (const DiscLayout::Track& track : layout.tracks)
        toc.tracks.push_back({track.number, track.startFrame, track.audio});
    toc.leadOutFrame = layout.leadOutFrame;
    return toc;
}

std::optional<disc::DiscToc> TocFor(const DiscRecord& record, CdAudioDevice& device) {
    // Only a disc in the drive has a table to read, and only when the record is that disc:
    // the same length and, as far as the record goes, the same track starts.
    if (record.DiscLength > 0 && device.Length() == record.DiscLength) {
        if (auto toc = TocOfLayout(device.TableOfContents());
            toc && toc->LengthMs() == record.DiscLength &&
            std::min(toc->TrackCount(), kMaxTracks) == record.SafeTrackCount()) {
            bool same = true;
            for (int k = 1; k <= record.SafeTrackCount() && same; ++k)
                same = toc->TrackPositionMs(k) == record.TrackStart(k);
            if (same) return toc;
        }
    }
    return TocOfRecord(record);
}

int IdTrackCount(const disc::DiscIds& ids) {
    // The table's text starts "first last lead-out ...".
    int first = 0, last = -1;
    if (std::sscanf(ids.toc.c_str(), "%d %d", &first, &last) != 2) return 0;
    return last - first + 1;
}

LookUpFill FillFrom(const LookUpRelease& release, const LookUpMedium& medium, int recordTracks) {
    LookUpFill fill;
    fill.title = AsStored(release.title, fill.replaced);
    fill.artist = AsStored(release.artist, fill.replaced);
    fill.compiled = release.compilation;
    fill.releaseTracks = static_cast<int>(medium.tracks.size());
    for (int k = 0; k < recordTracks; ++k) {
        const auto* track =
            k < fill.releaseTracks ? &medium.tracks[static_cast<std::size_t>(k)] : nullptr;
        fill.trackTitles.push_back(track ? AsStored(track->title, fill.replaced) : "");
        fill.trackArtists.push_back(track ? AsStored(track->artist, fill.replaced) : "");
    }
    return fill;
}

}  // namespace tavr
