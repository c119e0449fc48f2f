/*
 * Turns the disc's stored play mode, its Cyclic flag, its track selection and the current track
 * into a choice of track for Play, Previous, Next, First, Last and the end of a play. The Player
 * side also keeps the mode lamps, captions and menu items on the Panel in step with those choices.
 * Each rule reads only a TrackChoice that Player::Choice builds around references to CurrentDisc
 * and the random source. Play, Previous and Next yield a track number or nothing. First, Last and
 * the end of a play yield a PlayAction, which CarryOut turns into PlayTrack, RestartPlay or
 * CDSkipTo. Every lookup goes through kPlayModes, so a stored mode that names no mode makes every
 * rule choose nothing.
 */
#include "playback/PlayModes.h"

#include <algorithm>
#include <cmath>

#include "playback/Player.h"

namespace tavr {

namespace {

// Cyclic as most rules read it: on only when exactly -1.
bool CyclicOn(const TrackChoice& c) {
    return c.disc.PlayCycle == -1;
}

// A random selected draw ends after a handful of draws with any real generator; a scripted
// source that never hits a selected track must not hang the player, so after this many misses
// the next selected track at or after the last draw is taken instead.
constexpr int kMaxSelectedDraws = 100000;

}  // namespace

// Searches kPlayModes in order; each mode has exactly one entry, so the first match is the only
// one.
const PlayModeTraits& TraitsOf(PlayMode mode) {
    for (const PlayModeTraits& traits : kPlayModes) {
        if (traits.mode == mode) return traits;
    }
    return kPlayModes.front();  // a value beyond the modes; PlayModeOf never gives one
}

// A stored 16-bit value outside 0 to 4, such as 7 or -1, gives null. SetPlayMode and ToggleCycle
// take that null to mean there is no old lamp to darken and no random mode to respect.
const PlayModeTraits* StoredTraits(std::int32_t stored) {
    for (const PlayModeTraits& traits : kPlayModes) {
        if (StoredValue(traits.mode) == stored) return &traits;
    }
    return nullptr;
}

std::optional<PlayMode> PlayModeOf(std::int32_t stored) {
    if (const PlayModeTraits* traits = StoredTraits(stored)) return traits->mode;
    return std::nullopt;
}

// Lamp indices 0 to 4 each give one mode; kCyclicLamp, which is 5, or any other index gives
// nothing.
std::optional<PlayMode> ModeAtLamp(int lamp) {
    for (const PlayModeTraits& traits : kPlayModes) {
        if (traits.lamp == lamp) return traits.mode;
    }
    return std::nullopt;
}

// The windows hold one lamp, caption and menu entry per mode, and the Cyclic lamp after them.
static_assert(std::tuple_size_v<decltype(Panel::YCDMode)> == kPlayModes.size() + 1);
static_assert(std::tuple_size_v<decltype(Panel::YCDMControl)> == kPlayModes.size() + 1);
static_assert(std::tuple_size_v<decltype(Panel::mnuRemotePlayMode)> == kPlayModes.size());

// Maps a draw in [0, 1) onto tracks 1 to trackCount: a draw of 0.5 with 12 tracks gives floor(6) +
// 1 = 7. A draw of 1 or more is held to the last track, a negative draw goes to track 1, and a
// count below 1 always gives track 1.
std::int32_t RandomTrack(double draw, std::int32_t trackCount) {
    if (trackCount < 1) return 1;
    const double scaled = std::floor(draw * trackCount);
    if (!(scaled >= 0)) return 1;  // also a NaN draw
    if (scaled >= trackCount) return trackCount;
    return static_cast<std::int32_t>(scaled) + 1;
}

bool TrackChoice::AnySelected() const {
    for (std::int32_t k = 1; k <= TrackCount(); ++k) {
        if (Sel(k)) return true;
    }
    return false;
}

// A random source that tests false counts as a draw of 0, which is track 1.
std::int32_t TrackChoice::DrawTrack() const {
    return RandomTrack(draw ? draw() : 0.0, TrackCount());
}

// Draws again until a selected track comes up. The AnySelected check first keeps the fallback walk
// finite: once at least one track is selected, stepping by v % TrackCount() + 1 (which wraps 10 to
// 1 on a ten-track disc) reaches a selected track within one lap.
std::optional<std::int32_t> TrackChoice::RandomSelectedDraw() const {
    if (!AnySelected()) return std::nullopt;
    std::int32_t v = DrawTrack();
    for (int n = 1; !Sel(v); ++n) {
        if (n >= kMaxSelectedDraws) {
            while (!Sel(v))
                v = v % TrackCount() + 1;
            break;
        }
        v = DrawTrack();
    }
    return v;
}

// Returns the first selected track from v upward, or stops at TrackCount() whether or not that
// track is selected; a start above the count comes back unchanged. Callers must therefore test Sel
// on the result. With 10 tracks and only track 4 selected, a start of 2 gives 4, but a start of 5
// gives 10, which is not selected.
std::int32_t TrackChoice::ForwardScan(std::int32_t v) const {
    // Starting below track 1 gives the same result as starting at 0, and cannot loop long.
    v = std::max(v, 0);
    while (!Sel(v) && v < TrackCount())
        ++v;
    return v;
}

// Mirrors ForwardScan: it starts at most one past the last track and walks down to the nearest
// selected track or stops at 1, so its result also needs a Sel test.
std::int32_t TrackChoice::BackwardScan(std::int32_t v) const {
    v = std::min(v, TrackCount() + 1);
    while (!Sel(v) && v > 1)
        --v;
    return v;
}

// Unlike ForwardScan, this scan runs past the end: with nothing selected it returns TrackCount() +
// 1, which callers compare against the count.
std::int32_t TrackChoice::FirstSelectedScan() const {
    std::int32_t v = 1;
    while (!Sel(v) && v <= TrackCount())
        ++v;
    return v;
}

// Single and All in order replay the current track. Selected in order takes the current track
// itself when it is selected, or else the next selected track after it.
std::optional<std::int32_t> PlayRule(const TrackChoice& c) {
    const std::int32_t t = c.current;
    const std::int32_t tc = c.TrackCount();
    const auto mode = c.Mode();
    if (!mode) return std::nullopt;
    switch (*mode) {
        case PlayMode::kSingle:
        case PlayMode::kAllInOrder:
            return t;
        case PlayMode::kAllRandom:
            return c.DrawTrack();
        case PlayMode::kSelectedInOrder: {
            // On the last track, or beyond it, the forward scan is skipped, so only the cyclic
            // wrap to the first selected track can give a result.
            if (t < tc) {
                const std::int32_t v = c.ForwardScan(t);
                if (c.Sel(v)) return v;
            }
            if (!CyclicOn(c)) return std::nullopt;
            const std::int32_t v = c.ForwardScan(1);
            if (c.Sel(v)) return v;
            return std::nullopt;
        }
        case PlayMode::kSelectedRandom:
            return c.RandomSelectedDraw();
    }
    return std::nullopt;  // a value beyond the modes
}

std::optional<std::int32_t> PreviousRule(const TrackChoice& c) {
    const std::int32_t t = c.current;
    const std::int32_t tc = c.TrackCount();
    const auto mode = c.Mode();
    if (!mode) return std::nullopt;
    switch (*mode) {
        case PlayMode::kSingle:
            // Single steps back only while the drive is not playing; during a play its Previous
            // chooses nothing.
            if (t > 1 && !c.playing) return t - 1;
            return std::nullopt;
        case PlayMode::kAllInOrder:
            if (t >= 2) return t - 1;
            // Track 1 wraps to the last track only when Cyclic is exactly -1.
            if (CyclicOn(c)) return tc;
            return std::nullopt;
        case PlayMode::kAllRandom:
            return c.DrawTrack();
        case PlayMode::kSelectedInOrder: {
            // A result at or after t means no selected track lies before it. Take 10 tracks with 3
            // and 8 selected: at t 5 the scan goes down from 4 and stops at 3. At t 3 the scan
            // stops at 1, which is unselected, so v becomes 10; that is at or after 3, so with
            // Cyclic on the scan from 10 gives 8.
            std::int32_t v = t < 2 ? tc : c.BackwardScan(t - 1);
            if (!c.Sel(v)) v = tc;
            if (v >= t) {
                if (!CyclicOn(c)) return std::nullopt;
                v = c.BackwardScan(tc);
            }
            if (c.Sel(v)) return v;
            return std::nullopt;
        }
        case PlayMode::kSelectedRandom:
            return c.RandomSelectedDraw();
    }
    return std::nullopt;  // a value beyond the modes
}

std::optional<std::int32_t> NextRule(const TrackChoice& c) {
    const std::int32_t t = c.current;
    const std::int32_t tc = c.TrackCount();
    const auto mode = c.Mode();
    if (!mode) return std::nullopt;
    switch (*mode) {
        case PlayMode::kSingle:
            // As with Previous, Single steps forward only while the drive is not playing.
            if (t < tc && !c.playing) return t + 1;
            return std::nullopt;
        case PlayMode::kAllInOrder:
            if (t < tc) return t + 1;
            if (CyclicOn(c)) return 1;
            return std::nullopt;
        case PlayMode::kAllRandom:
            return c.DrawTrack();
        case PlayMode::kSelectedInOrder: {
            // Take 10 tracks with 3 and 8 selected and t 8: the scan from 9 stops at 10, which is
            // unselected. With Cyclic non-zero, FirstSelectedScan then wraps to 3.
            std::int32_t v = c.ForwardScan(t + 1);
            if (c.Sel(v)) return v;
            // Here any non-zero PlayCycle counts as on.
            if (c.disc.PlayCycle == 0) return std::nullopt;
            v = c.FirstSelectedScan();
            if (v <= tc) return v;
            return std::nullopt;
        }
        case PlayMode::kSelectedRandom:
            return c.RandomSelectedDraw();
    }
    return std::nullopt;  // a value beyond the modes
}

// Selected in order restarts at its first selected track and makes it current. All in order and
// the random modes go through PlayTrack, and Single asks for nothing.
PlayAction FirstRule(const TrackChoice& c) {
    const auto mode = c.Mode();
    if (!mode) return PlayAction{};
    switch (*mode) {
        case PlayMode::kSingle:
            return {};
        case PlayMode::kAllInOrder:
            return {PlayAction::kPlayTrack, 1, false};
        case PlayMode::kAllRandom:
            return {PlayAction::kPlayTrack, c.DrawTrack(), false};
        case PlayMode::kSelectedInOrder: {
            const std::int32_t v = c.ForwardScan(1);
            if (c.Sel(v)) return {PlayAction::kRestart, v, true};
            return {};
        }
        case PlayMode::kSelectedRandom:
            if (auto v = c.RandomSelectedDraw()) return {PlayAction::kPlayTrack, *v, false};
            return {};
    }
    return {};  // a value beyond the modes
}

// All in order plays the last track and Selected in order the highest selected track, both through
// PlayTrack; Single asks for nothing.
PlayAction LastRule(const TrackChoice& c) {
    const auto mode = c.Mode();
    if (!mode) return PlayAction{};
    switch (*mode) {
        case PlayMode::kSingle:
            return {};
        case PlayMode::kAllInOrder:
            return {PlayAction::kPlayTrack, c.TrackCount(), false};
        case PlayMode::kAllRandom:
            return {PlayAction::kPlayTrack, c.DrawTrack(), false};
        case PlayMode::kSelectedInOrder: {
            const std::int32_t v = c.BackwardScan(c.TrackCount());
            if (c.Sel(v)) return {PlayAction::kPlayTrack, v, false};
            return {};
        }
        case PlayMode::kSelectedRandom:
            if (auto v = c.RandomSelectedDraw()) return {PlayAction::kPlayTrack, *v, false};
            return {};
    }
    return {};  // a value beyond the modes
}

PlayAction EndOfPlayRule(const TrackChoice& c) {
    const std::int32_t t = c.current;
    // At the end of a play any non-zero PlayCycle counts as on.
    const bool cyclic = c.disc.PlayCycle != 0;
    const auto mode = c.Mode();
    if (!mode) return PlayAction{};
    switch (*mode) {
        case PlayMode::kSingle:
            // With Cyclic on, Single restarts the track that just ended; without it the play
            // simply stops.
            if (cyclic) return {PlayAction::kRestart, t, false};
            return {};
        case PlayMode::kAllInOrder:
            if (cyclic) return {PlayAction::kRestart, 1, false};
            // Without Cyclic the disc is only cued back to track 1 and CurrentTrack is left alone.
            // ShowTrack, called from CDSkipTo, then recomputes CurrentTrack from the new position.
            return {PlayAction::kCue, 1, false};
        case PlayMode::kAllRandom:
            return {PlayAction::kPlayTrack, c.DrawTrack(), false};
        case PlayMode::kSelectedInOrder: {
            // The next selected track after t continues the play. Otherwise the first selected
            // track either restarts the play (when Cyclic is non-zero) or is only cued, and with
            // no track selected nothing happens.
            std::int32_t v = c.ForwardScan(t + 1);
            if (c.Sel(v)) return {PlayAction::kRestart, v, true};
            v = c.FirstSelectedScan();
            if (v > c.TrackCount()) return {};
            if (cyclic) return {PlayAction::kRestart, v, true};
            return {PlayAction::kCue, v, true};
        }
        case PlayMode::kSelectedRandom:
            if (auto v = c.RandomSelectedDraw()) return {PlayAction::kPlayTrack, *v, false};
            return {};
    }
    return {};  // a value beyond the modes
}

}  // namespace tavr

// ---------------------------------------------------------------------------------------------
// The Player's side: the rules applied to the disc in the drive, and the mode controls.

namespace tavr {

// The TrackChoice holds references to CurrentDisc and draw_ rather than copies, so it must not
// outlive this Player.
TrackChoice Player::Choice(bool playing) const {
    return TrackChoice{state_.CurrentDisc, state_.CurrentTrack, playing, draw_};
}

std::optional<std::int32_t> Player::ChoosePlayTrack(bool playing) {
    return PlayRule(Choice(playing));
}

std::optional<std::int32_t> Player::ChoosePreviousTrack(bool playing) {
    return PreviousRule(Choice(playing));
}

std::optional<std::int32_t> Player::ChooseNextTrack(bool playing) {
    return NextRule(Choice(playing));
}

void Player::PlayFirst() {
    // Whether the drive is playing is read from the device now; a paused drive reports the stopped
    // mode, so it counts as not playing.
    CarryOut(FirstRule(Choice(device_.Mode() == kModePlay)));
}

void Player::PlayLast() {
    CarryOut(LastRule(Choice(device_.Mode() == kModePlay)));
}

void Player::CarryOut(const PlayAction& action) {
    switch (action.kind) {
        case PlayAction::kNothing:
            return;
        case PlayAction::kPlayTrack:
            PlayTrack(static_cast<std::int16_t>(action.track));
            return;
        case PlayAction::kRestart:
            // CurrentTrack must be set before RestartPlay, because SetEndPoint, which RestartPlay
            // calls, computes To from CurrentTrack.
            device_.SetFrom(state_.CurrentDisc.TrackStart(action.track));
            if (action.setsCurrent) state_.CurrentTrack = action.track;
            RestartPlay();
            return;
        case PlayAction::kCue:
            // CDSkipTo acts only on a stopped drive, but CurrentTrack is set here either way.
            if (action.setsCurrent) state_.CurrentTrack = action.track;
            CDSkipTo(state_.CurrentDisc.TrackStart(action.track));
            return;
    }
}

void Player::SetPlayMode(PlayMode mode) {
    if (state_.TitleEditorOpen) return;
    DiscRecord& disc = state_.CurrentDisc;
    const PlayModeTraits* old = StoredTraits(disc.PlayMode);
    const PlayModeTraits& traits = TraitsOf(mode);
    const bool changed = disc.PlayMode != StoredValue(mode);

    // A stored value that names no mode has no lamp or menu check to clear.
    if (old) {
        panel_.YCDMode[old->lamp].backColour = colour::kDarkGreen;
        panel_.mnuRemotePlayMode[old->lamp].checked = false;
    }
    panel_.YCDMode[traits.lamp].backColour = colour::kBrightGreen;
    panel_.mnuRemotePlayMode[traits.lamp].checked = true;
    disc.PlayMode = StoredValue(mode);
    // The random modes force Cyclic to -1, light its lamp, grey its caption and lock its menu item
    // checked.
    if (traits.random) {
        disc.PlayCycle = -1;
        panel_.YCDMode[kCyclicLamp].backColour = colour::kYellow;
        panel_.YCDMControl[kCyclicLamp].foreColour = colour::kGrey;
        panel_.mnuRemotePlayCycle.checked = true;
        panel_.mnuRemotePlayCycle.enabled = false;
    } else {
        // A Cyclic forced on by a random mode stays on.
        panel_.YCDMControl[kCyclicLamp].foreColour = colour::kWhite;
        panel_.mnuRemotePlayCycle.enabled = true;
    }
    Changed();

    // Only a new end point restarts the running play: the modes that share one (Single and the
    // random modes) change into each other without a break.
    if (device_.Mode() == kModePlay && changed && !(old && old->end == traits.end)) {
        // Restarting from the present position keeps the listener's place, and RestartPlay then
        // sets To from the new mode. For example, going from All in order to Single moves To from
        // the disc's end to the next track's start.
        device_.SetFrom(device_.Position());
        RestartPlay();
    }
}

void Player::ToggleCycle() {
    if (state_.TitleEditorOpen) return;
    DiscRecord& disc = state_.CurrentDisc;
    const PlayModeTraits* traits = StoredTraits(disc.PlayMode);
    // In a random mode the toggle cannot turn Cyclic off; it stays -1.
    if (traits && traits->random) {
        disc.PlayCycle = -1;
    } else {
        // A bitwise not swaps 0 and -1 and keeps any other stored value non-zero.
        disc.PlayCycle = static_cast<std::int16_t>(~disc.PlayCycle);
    }
    // The lamp and menu check treat any non-zero value as on, as EndOfPlayRule does. CyclicOn,
    // used by PlayRule and PreviousRule, needs exactly -1.
    const bool on = disc.PlayCycle != 0;
    panel_.YCDMode[kCyclicLamp].backColour = on ? colour::kYellow : colour::kDarkYellow;
    panel_.mnuRemotePlayCycle.checked = on;
    Changed();
}

}  // namespace tavr
