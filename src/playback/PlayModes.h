// The play modes and the six track-choice rules: which track Play, Previous, Next, First,
// Last and the end of a play go to. The rules only choose; the Player carries the choice out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "playback/Random.h"
#include "titledb/DiscRecord.h"

namespace tavr {

// The play modes in the order of their lamps and menu entries. The disc record stores a mode
// as its number in a 16-bit field that may hold any value; PlayModeOf reads it.
enum class PlayMode : std::int16_t {
    kSingle = 0,
    kAllInOrder = 1,
    kAllRandom = 2,
    kSelectedInOrder = 3,
    kSelectedRandom = 4,
};

// Where a play started in a mode stops by itself (the device's To).
enum class PlayEnd {
    kTrackEnd,     // the start of the next track
    kDiscEnd,      // the end of the last track
    kSelectedRun,  // the end of the unbroken run of selected tracks after the current one
};

// How far a skip of 10 seconds or a minute may move the play.
enum class SkipReach {
    kWithinTrack,
    kWithinDisc,
    kIntoSelectedNeighbour,  // across selected neighbours, within their unbroken run
};

struct PlayModeTraits {
    PlayMode mode;
    // Draws its tracks; such a mode always cycles, so Cyclic is on and cannot be turned off.
    bool random;
    PlayEnd end;
    SkipReach skips;
    // The index of the mode's lamp YCDMode, its caption YCDMControl and its menu entry.
    int lamp;
};

inline constexpr std::array<PlayModeTraits, 5> kPlayModes = {{
    {PlayMode::kSingle, false, PlayEnd::kTrackEnd, SkipReach::kWithinTrack, 0},
    {PlayMode::kAllInOrder, false, PlayEnd::kDiscEnd, SkipReach::kWithinDisc, 1},
    {PlayMode::kAllRandom, true, PlayEnd::kTrackEnd, SkipReach::kWithinTrack, 2},
    {PlayMode::kSelectedInOrder, false, PlayEnd::kSelectedRun, SkipReach::kIntoSelectedNeighbour,
     3},
    {PlayMode::kSelectedRandom, true, PlayEnd::kTrackEnd, SkipReach::kWithinTrack, 4},
}};

// Cyclic is no mode but a switch beside them, with the lamp after theirs.
inline constexpr int kCyclicLamp = static_cast<int>(kPlayModes.size());

const PlayModeTraits& TraitsOf(PlayMode mode);
// The traits of the mode a stored value names; nothing for a value that names no mode.
const PlayModeTraits* StoredTraits(std::int32_t stored);
std::optional<PlayMode> PlayModeOf(std::int32_t stored);
// The mode whose lamp and menu entry have this index.
std::optional<PlayMode> ModeAtLamp(int lamp);

constexpr std::int16_t StoredValue(PlayMode mode) {
    return static_cast<std::int16_t>(mode);
}

// Everything a rule looks at. The disc gives the mode, Cyclic, the track count and the
// selection; t is CurrentTrack.
struct TrackChoice {
    const DiscRecord& disc;
    std::int32_t current;
    bool playing;  // the device was playing when the command began
    const RandomDraw& draw;

    std::int32_t TrackCount() const { return disc.SafeTrackCount(); }
    // Nothing when the disc's stored mode names no mode: then no rule chooses a track.
    std::optional<PlayMode> Mode() const { return PlayModeOf(disc.PlayMode); }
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
