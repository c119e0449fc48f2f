// The play modes and the six track-choice rules: which track Play, Previous, Next, First,
// Last and the end of a play go to. The rules only choose; the Player carries the choice out.
#pragma once

#include <cstdint>
#include <optional>

#include "playback/Random.h"
#include "titledb/DiscRecord.h"

namespace tavr {

enum PlayModeValue : std::int16_t {
    kSingle = 0,
    kAllInOrder = 1,
    kAllRandom = 2,
    kSelectedInOrder = 3,
    kSelectedRandom = 4,
    kCyclicIndex = 5,  // the index of the Cyclic lamp, label and SetPlayMode argument
};

inline bool IsRandomMode(std::int16_t mode) {
    return mode == kAllRandom || mode == kSelectedRandom;
}

// Everything a rule looks at. The disc gives the mode, Cyclic, the track count and the
// selection; t is CurrentTrack.
struct TrackChoice {
    const DiscRecord& disc;
    std::int32_t current;
    bool playing;  // the device was playing when the command began
    const RandomDraw& draw;

    std::int32_t TrackCount() const { return disc.SafeTrackCount(); }
    // A track counts as selected only when it is on the disc, so a stray flag stored beyond
    // the last track never sends a play past the end of the disc.
    bool Sel(std::int32_t k) const { return k >= 1 && k <= TrackCount() && disc.Selected(k); }
    bool AnySelected() const;
    std::int32_t DrawTrack() const;
    std::optional<std::int32_t> RandomSelectedDraw() const;
    std::int32_t ForwardScan(std::int32_t v) const;
    std::int32_t BackwardScan(std::int32_t v) const;
    std::int32_t FirstSelectedScan() const;
};

// What a First, Last or end-of-play rule asks for.
struct PlayAction {
    enum Kind {
        kNothing,
        kPlayTrack,  // PlayTrack(track)
        kRestart,  // From := TrackStarts(track); CurrentTrack := track if setsCurrent; RestartPlay
        kCue,      // CurrentTrack := track if setsCurrent; CDSkipTo(TrackStarts(track))
    };
    Kind kind = kNothing;
    std::int32_t track = 0;
    bool setsCurrent = false;

    bool operator==(const PlayAction&) const = default;
};

// Play, Previous and Next yield a track or nothing.
std::optional<std::int32_t> PlayRule(const TrackChoice& c);
std::optional<std::int32_t> PreviousRule(const TrackChoice& c);
std::optional<std::int32_t> NextRule(const TrackChoice& c);
PlayAction FirstRule(const TrackChoice& c);
PlayAction LastRule(const TrackChoice& c);
PlayAction EndOfPlayRule(const TrackChoice& c);

}  // namespace tavr
