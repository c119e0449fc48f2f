// CDControl: every transport command of the buttons, menus, keys and the tray icon. Each
// command checks the device mode, greys its button while it runs, logs, and leaves the result
// to the Done notification that follows.
#include <algorithm>
#include <limits>

#include "common/Text.h"
#include "playback/Player.h"

namespace tavr {

namespace {

std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void Player::CDControl(Transport code) {
    Log("CDControl: " + LogNumber(static_cast<std::int16_t>(code)));
    switch (code) {
        case Transport::kEject:
            EjectOrClose();
            break;
        case Transport::kStop:
            StopCommand();
            break;
        case Transport::kPlay:
            PlayCommand();
            break;
        case Transport::kPause:
            PauseCommand();
            break;
        case Transport::kPrevious:
        case Transport::kNext:
            TrackCommand(code);
            break;
        case Transport::kBack10s:
            SkipCommand(code, -10000);
            break;
        case Transport::kForward10s:
            SkipCommand(code, 10000);
            break;
        case Transport::kBack1min:
            SkipCommand(code, -60000);
            break;
        case Transport::kForward1min:
            SkipCommand(code, 60000);
            break;
        case Transport::kExit:
            SetTransportFaces(Transport::kExit, true);
            if (exitRequest_) {
                // The exit routine may end the program and with it this object: the request is
                // called from a copy, and nothing of the object is touched after it.
                const auto request = exitRequest_;
                request();
            }
            break;
        case Transport::kFirst:
            Log("  CDControl: First: PlayMode " + LogNumber(state_.CurrentDisc.PlayMode));
            PlayFirst();
            break;
        case Transport::kLast:
            Log("  CDControl: Last: PlayMode " + LogNumber(state_.CurrentDisc.PlayMode));
            PlayLast();
            break;
    }
    // A code outside the commands leaves only its log line.
}

void Player::ExitCancelled() {
    SetTransportFaces(Transport::kExit, false);
}

void Player::EjectOrClose() {
    SetUpdateInterval("  CDControl: Eject: ", "Setting UpdateInterval to Delay (",
                      state_.DelayTimeInterval);
    device_.SetNotify(true);
    device_.SetWait(true);

    // An open tray, or a drive that is not ready (which may be a closed tray without a
    // disc), is closed; anything else is opened.
    const std::int32_t mode = device_.Mode();
    const bool closing = mode == kModeOpen || mode == kModeNotReady;
    if (closing) {
        SetTransportFaces(Transport::kEject, true, kCloseTrayFace);
        Log("  CDControl: Eject: Door closing (Open or NR)" + LogNumber(device_.Mode()));
    } else {
        SetTransportFaces(Transport::kEject, true);
        Log("  CDControl: Eject: Door opening (wasn't Open or NR)" + LogNumber(device_.Mode()));
    }
    device_.SetCommand("eject");  // returns once the tray has moved

    // The button now offers the opposite move.
    SetTransportFaces(Transport::kEject, false,
                      closing ? IndexOf(Transport::kEject) : kCloseTrayFace);
}

void Player::StopCommand() {
    Log("  CDControl: Stop");
    device_.SetNotify(true);
    device_.SetWait(false);
    SetTransportFaces(Transport::kStop, true);
    device_.SetCommand("stop");
    // The greyed face of the stopped state comes with the notification.
    SetTransportFaces(Transport::kStop, false);
}

void Player::PlayCommand() {
    switch (device_.Mode()) {
        case kModeStop:
            if (state_.Paused != kFalse) {
                Log("  CDControl: Play: Was paused; resuming");
                RestartPlay();  // from the From the pause left
            } else {
                Log("  CDControl: Play: Was stopped");
                if (const auto track = ChoosePlayTrack(false)) {
                    PlayTrack(static_cast<std::int16_t>(std::clamp<std::int32_t>(*track, 0, 40)));
                }
            }
            break;
        case kModeOpen:
            CDControl(Transport::kEject);  // closes the tray
            break;
        default:
            break;
    }
}

void Player::PauseCommand() {
    if (device_.Mode() == kModePlay) {
        Log("  CDControl: Pause: Pausing");
        SetTransportFaces(Transport::kPause, true);
        // The next "play" without a new From resumes here.
        device_.SetFrom(device_.Position());
        device_.SetCommand("pause");
    } else {
        Log("  CDControl: Pause: Resuming");
        RestartPlay();
    }
}

void Player::TrackCommand(Transport code) {
    SetTransportFaces(code, true);
    Log(std::string(code == Transport::kPrevious ? "  CDControl: Previous: PlayMode "
                                                 : "  CDControl: Next: PlayMode ") +
        LogNumber(state_.CurrentDisc.PlayMode));
    const bool playing = device_.Mode() == kModePlay;
    const auto track =
        code == Transport::kPrevious ? ChoosePreviousTrack(playing) : ChooseNextTrack(playing);
    if (track) {
        if (playing) {
            state_.CurrentTrack = *track;
            PlayTrack(static_cast<std::int16_t>(std::clamp<std::int32_t>(*track, 0, 40)));
        } else {
            // Cues the track when the drive is stopped; otherwise nothing.
            CDSkipTo(state_.CurrentDisc.TrackStart(*track));
        }
    }
    SetTransportFaces(code, false);
}

void Player::SkipCommand(Transport code, std::int32_t step) {
    if (device_.Mode() != kModePlay) return;
    SetTransportFaces(code, true);
    const std::int64_t target = static_cast<std::int64_t>(device_.Position()) + step;
    // The distance is measured from a fresh Position, so it may differ from the step by the
    // few milliseconds that have passed.
    Log("  CDControl: Skip: Skipping: " + LogNumber(target - device_.Position()) +
        " PlayMode: " + LogNumber(state_.CurrentDisc.PlayMode));
    if (SkipAllowed(target)) {
        device_.SetFrom(ClampToInt32(target));
        // ShowTrack inside corrects CurrentTrack when the target lies in another track.
        RestartPlay();
    }
    SetTransportFaces(code, false);
}

bool Player::SkipAllowed(std::int64_t target) const {
    const DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t t = state_.CurrentTrack;
    const std::int32_t tc = disc.SafeTrackCount();
    const std::int64_t start = disc.TrackStart(t);
    const std::int64_t next = disc.TrackStart(t + 1);
    const PlayModeTraits* traits = StoredTraits(disc.PlayMode);
    if (!traits) return false;
    // Nothing plays from before the disc: the device would clamp such a start and play a
    // track the mode never chose.
    if (target < disc.TrackStart(1)) return false;
    switch (traits->skips) {
        case SkipReach::kWithinTrack:
            return start < target && target < next;
        case SkipReach::kWithinDisc:
            return disc.TrackStart(1) < target && target < disc.TrackStart(tc + 1);
        case SkipReach::kIntoSelectedNeighbour: {
            // A skip may cross into selected neighbours, but only as far as the unbroken run
            // of selected tracks joined to the current one reaches: past it lie tracks the
            // selection leaves out.
            if (target >= start) {
                if (target <= next) return true;
                std::int64_t runEnd = next;
                for (int k = t + 1; k <= tc && disc.Selected(k); ++k)
                    runEnd = disc.TrackStart(k + 1);
                return target < runEnd;
            }
            std::int64_t runStart = start;
            for (int k = t - 1; k >= 1 && k <= tc && disc.Selected(k); --k)
                runStart = disc.TrackStart(k);
            return target >= runStart;
        }
    }
    return false;
}

}  // namespace tavr
