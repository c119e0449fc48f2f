// RestartPlay, PlayTrack, CDSkipTo and ShowTrack: every play, cue and track display goes
// through these four.
#include <algorithm>
#include <limits>

#include "common/Text.h"
#include "playback/Player.h"

namespace tavr {

namespace {

// Positions from a record can be anything; the arithmetic on them is done in 64 bits and the
// result held to what a display item carries.
std::int32_t ToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t WholeSeconds(std::int64_t ms) {
    return (ms / 1000) * 1000;
}

}  // namespace

std::int32_t Player::TrackAtPosition(std::int64_t position) const {
    const DiscRecord& disc = state_.CurrentDisc;
    // The scan stops at the disc's last track: the entries after the end of the disc mean
    // nothing, and reading them would put a position near the end on track 39.
    const std::int32_t last = disc.SafeTrackCount();
    std::int32_t i = 0;
    while (i < last && disc.TrackStart(i + 1) < position + 400)
        ++i;
    return std::max(i, 1);
}

void Player::SetEndPoint() {
    const DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t t = state_.CurrentTrack;
    const std::int32_t tc = disc.SafeTrackCount();
    const PlayModeTraits* traits = StoredTraits(disc.PlayMode);
    if (!traits) return;  // To keeps its value
    switch (traits->end) {
        case PlayEnd::kTrackEnd:
            device_.SetTo(disc.TrackStart(t + 1));
            break;
        case PlayEnd::kDiscEnd:
            device_.SetTo(disc.TrackStart(tc + 1));
            break;
        case PlayEnd::kSelectedRun: {
            bool any = false;
            for (std::int32_t k = 1; k <= tc && !any; ++k)
                any = disc.Selected(k);
            std::int32_t v = t + 1;
            if (any) {
                // The play runs on through the unbroken run of selected tracks after this one.
                while (v >= 1 && v <= tc && disc.Selected(v))
                    ++v;
            }
            device_.SetTo(disc.TrackStart(v));
            break;
        }
    }
}

void Player::RestartPlay() {
    Log("RestartPlay: From: " + LogNumber(device_.From()) +
        " PlayMode: " + LogNumber(state_.CurrentDisc.PlayMode));
    SetEndPoint();
    device_.SetNotify(true);
    device_.SetCommand("play");
    ShowItem(DisplayItem::kTrackState, std::string("Playing"));
    // A disc whose only track does not start is a data disc.
    if (device_.Mode() == kModeStop && state_.CurrentDisc.TrackCount == 1)
        ShowItem(DisplayItem::kDriveState, std::string("NonAudio"));
    state_.Paused = kFalse;
    SetTransportFaces(Transport::kStop, false);
    SetTransportFaces(Transport::kPlay, true);
    SetTransportFaces(Transport::kPause, false);
    ShowTrack();
}

void Player::PlayTrack(std::int16_t track) {
    Log("PlayTrack: Track " + LogNumber(track));
    state_.CurrentTrack = track;
    if (track >= 1 && track <= state_.CurrentDisc.SafeTrackCount()) {
        device_.SetFrom(state_.CurrentDisc.TrackStart(track));
        RestartPlay();
    } else {
        // Out of range is the way to stop; the Done handler shows "Stopped" if one follows.
        device_.SetCommand("stop");
        state_.CurrentTrack = 0;
        DrawJumpGrid();
    }
}

void Player::CDSkipTo(std::int32_t position) {
    if (device_.Mode() != kModeStop) return;
    Log("CDSkipTo: Stopped; Skipping to " + LogNumber(position));
    device_.SetTo(position);
    device_.SetCommand("seek");
    // A paused drive reports the same mode as a stopped one, and Play resumes it from From:
    // the cued point replaces the paused one there, or Next while paused and then Play would
    // go back to the old track.
    device_.SetFrom(position);
    ShowTrack();
}

void Player::ShowTrack() {
    DiscRecord& disc = state_.CurrentDisc;
    if (state_.CurrentTrack <= 0) state_.CurrentTrack = 1;
    const std::int32_t position = device_.Position();
    state_.CurrentTrack = TrackAtPosition(position);
    const std::int32_t t = state_.CurrentTrack;

    ShowItem(DisplayItem::kTrack, t);
    ShowItem(DisplayItem::kTrackLength, disc.TrackLength(t));

    // Written back trimmed: the field pads it again when it is stored.
    disc.CDTitle = TrimText(disc.CDTitle);
    ShowItem(DisplayItem::kDiscTitle, disc.CDTitle);
    const std::string trackTitle = disc.TrackTitle(t);
    disc.SetTrackTitle(t, trackTitle);
    ShowItem(DisplayItem::kTrackTitle, trackTitle);

    std::int32_t count = 0;
    std::int64_t sum = 0;
    for (int k = 1; k <= kMaxTracks; ++k) {
        if (disc.TrackSelected[k - 1] == -1) {
            ++count;
            sum += disc.TrackLength(k);
        }
    }
    ShowItem(DisplayItem::kSelectedCount, count);
    ShowItem(DisplayItem::kSelectedLength, ToInt32(sum));

    if (TimesVisible()) ShowTimes(position, state_.MiniMode == 0);
    DrawJumpGrid();
}

bool Player::TimesVisible() const {
    return !state_.MainWindowMinimized || state_.MiniMode != 0;
}

void Player::ShowTimes(std::int32_t position, bool withMainOnlyTimes) {
    const DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t t = state_.CurrentTrack;
    const std::int64_t p = WholeSeconds(position);
    const std::int64_t nextStart = WholeSeconds(disc.TrackStart(t + 1));

    // A track starts where the next one starts less its length, not at its own entry.
    const std::int64_t elapsed = p - (nextStart - WholeSeconds(disc.TrackLength(t)));
    ShowItem(DisplayItem::kTrackElapsed, ToInt32(std::max<std::int64_t>(elapsed, 0)));
    if (!withMainOnlyTimes) return;

    const std::int64_t remaining = std::min<std::int64_t>(nextStart - p, disc.TrackLength(t));
    ShowItem(DisplayItem::kTrackRemaining, ToInt32(remaining));
    const std::int64_t onDisc =
        p - (WholeSeconds(disc.TrackStart(2)) - WholeSeconds(disc.TrackLength(1)));
    ShowItem(DisplayItem::kDiscElapsed, ToInt32(std::max<std::int64_t>(onDisc, 0)));
}

void Player::SetTransportFaces(Transport button, bool disabled) {
    SetTransportFaces(button, disabled, IndexOf(button));
}

void Player::SetTransportFaces(Transport button, bool disabled, int image) {
    // The small player has only the buttons Eject to Pause.
    const auto index = static_cast<std::size_t>(IndexOf(button));
    if (index < panel_.Control.size()) panel_.Control[index] = {disabled, image};
    if (index < panel_.MiniControl.size()) panel_.MiniControl[index] = {disabled, image};
    Changed();
}

}  // namespace tavr
