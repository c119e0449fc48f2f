/*
 * Checks a table of contents and converts its frame positions into the millisecond readings the
 * device reports. It also finds the stretch of played audio inside a frame range. Problem checks
 * the ordering and size rules that the other methods' arithmetic relies on. Track and
 * TrackEndFrame give 1-based access that the millisecond readings and AudioRange share.
 */
#include "disc/DiscToc.h"

#include <algorithm>
#include <limits>

#include "disc/DiscTime.h"

namespace tavr::disc {

std::string DiscToc::Problem() const {
    if (tracks.empty()) return "no tracks";
    if (tracks.size() > 99) return std::to_string(tracks.size()) + " tracks";
    std::int64_t previous = -1;
    for (const TocTrack& t : tracks) {
        if (t.number < 1 || t.number > 99) return "track number " + std::to_string(t.number);
        if (t.startFrame <= previous)
            return "track " + std::to_string(t.number) + " starts before the one ahead of it";
        previous = t.startFrame;
    }
    if (leadOutFrame <= previous) return "the lead-out comes before the last track";
    // The last position the device reports; beyond it the milliseconds would wrap.
    constexpr std::int64_t kLastFrame =
        (std::numeric_limits<std::int32_t>::max() - 1) * std::int64_t{kFramesPerSecond} / 1000;
    // The last frame whose FramesToMs stays within int32: (2147483646 × 75) / 1000 = 161061273,
    // which converts to 2147483641 ms.
    if (leadOutFrame > kLastFrame)
        return "a length of " + std::to_string(leadOutFrame / kFramesPerSecond / 3600) +
               " hours, more than positions can hold";
    return {};
}

const TocTrack* DiscToc::Track(int n) const {
    if (n < 1 || n > TrackCount()) return nullptr;
    return &tracks[static_cast<std::size_t>(n - 1)];
}

std::int64_t DiscToc::TrackEndFrame(int n) const {
    if (n < 1 || n > TrackCount()) return 0;
    // Track n is 1-based, so tracks[n] is the track after it, and its start ends track n.
    return n < TrackCount() ? tracks[static_cast<std::size_t>(n)].startFrame : leadOutFrame;
}

// The device reports the last track and the whole disc one frame short of the lead-out.
std::int32_t DiscToc::LengthMs() const {
    if (tracks.empty()) return 0;
    // The length runs from the first track's start, not from frame 0. Example: track 1 at 150 and
    // lead-out at 4650 give 4499 frames, so 4499000 / 75 + 1 = 59987 ms.
    return FramesToMs(leadOutFrame - tracks.front().startFrame - 1);
}

std::int32_t DiscToc::TrackPositionMs(int n) const {
    const TocTrack* t = Track(n);
    return t ? FramesToMs(t->startFrame) : 0;
}

std::int32_t DiscToc::TrackLengthMs(int n) const {
    const TocTrack* t = Track(n);
    if (!t) return 0;
    std::int64_t frames = TrackEndFrame(n) - t->startFrame;
    // Only the last track is read one frame short, to match LengthMs.
    if (n == TrackCount()) frames -= 1;
    // The clamp keeps an empty or inverted span at FramesToMs(0), which is 1 ms, instead of a
    // negative reading.
    return FramesToMs(std::max<std::int64_t>(frames, 0));
}

DiscToc::Range DiscToc::AudioRange(std::int64_t from, std::int64_t to) const {
    Range r;
    if (tracks.empty()) return r;
    from = std::max(from, tracks.front().startFrame);
    to = std::min(to, leadOutFrame);
    // An audioEndFrame of 0 means the audio is not cut short by a later session.
    if (audioEndFrame > 0) to = std::min(to, audioEndFrame);
    for (int n = 1; n <= TrackCount(); ++n) {
        const TocTrack& t = tracks[static_cast<std::size_t>(n - 1)];
        std::int64_t end = TrackEndFrame(n);
        if (end <= from) continue;
        if (t.startFrame >= to) break;
        // r.end == 0 marks that the range has not started yet. The first audio track overlapping
        // [from, to) opens the range and skips any data track before it.
        if (r.end == 0) {
            if (!t.audio) continue;
            r.begin = std::max(from, t.startFrame);
            r.end = std::min(to, end);
        } else {
            // Once the range is open, the first data track closes it, so the range is always one
            // contiguous run of audio tracks.
            if (!t.audio) break;
            r.end = std::min(to, end);
        }
    }
    // A range that clipping leaves empty or inverted is normalised to {0, 0}.
    if (r.end <= r.begin) r = {};
    return r;
}

}  // namespace tavr::disc
