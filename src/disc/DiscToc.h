// The table of contents of a disc as the device reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavr::disc {

struct TocTrack {
    int number = 0;
    std::int64_t startFrame = 0;  // absolute frame on the MSF scale (LBA + 150)
    bool audio = true;
};

struct DiscToc {
    std::vector<TocTrack> tracks;  // in disc order
    std::int64_t leadOutFrame = 0;
    // Where the audio of a disc with a later data session (CD-Extra) ends; 0 when it runs to
    // the next track. The tracks' lengths still reach to the next start.
    std::int64_t audioEndFrame = 0;

    bool empty() const { return tracks.empty(); }
    // Why the device cannot use this table, or empty when it can: at most 99 tracks,
    // numbered 1 to 99, starting at increasing frames before the lead-out, which the device's
    // 32-bit millisecond positions must reach.
    std::string Problem() const;
    int TrackCount() const { return static_cast<int>(tracks.size()); }
    // 1-based index into tracks (the n-th track of the disc); nullptr when out of range.
    const TocTrack* Track(int n) const;
    // First frame after track n: the next track's start, or the lead-out.
    std::int64_t TrackEndFrame(int n) const;

    // The readings of the device, in milliseconds.
    std::int32_t LengthMs() const;
    std::int32_t TrackPositionMs(int n) const;
    std::int32_t TrackLengthMs(int n) const;

    // The part of [from, to) that is played: it begins at the first audio frame at or after
    // from and ends before the first data frame after that. Empty (begin == end) when no audio.
    struct Range {
        std::int64_t begin = 0, end = 0;
    };
    Range AudioRange(std::int64_t from, std::int64_t to) const;
};

}  // namespace tavr::disc
