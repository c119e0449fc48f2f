// CDControl: every transport command of the buttons, menus, keys and the tray icon. Each
// command checks the device mode, greys its button while it runs, logs, and leaves the result
// to the Done notification that follows.
#include <algorithm>
#include <limits>

#include "common/Text.h"
#include "playback/Player.h"

namespace tavr {

namespace {

enum TransportCode : std::int16_t {
    kEject = 0,
    kStop = 1,
    kPlay = 2,
    kPause = 3,
    kPrevious = 4,
    kNext = 5,
    kBack10s = 6,
    kForward10s = 7,
    kBack1min = 8,
    kForward1min = 9,
    kExit = 10,
    kFirst = 11,
    kLast = 12,
};

std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t SkipStep(std::int16_t code) {
    switch (code) {
        case kBack10s:
            return -10000;
        case kForward10s:
            return 10000;
        case kBack1min:
            return -60000;
        default:
            return 60000;
    }
}

}  // namespace

void Player::CDControl(std::int16_t code) {
    Log("CDControl: " + LogNumber(code));
    switch (code) {
        case kEject:
            EjectOrClose();
            break;
        case kStop:
            StopCommand();
            break;
        case kPlay:
            PlayCommand();
            break;
        case kPause:
            PauseCommand();
            break;
        case kPrevious:
        case kNext:
            TrackCommand(code);
            break;
        case kBack10s:
        case kForward10s:
        case kBack1min:
        case kForward1min:
            SkipCommand(code);
            break;
        case kExit:
            SetTransportFaces(kExit, true, kExit, false);
            if (exitRequest_) {
                // The exit routine may end the program and with it this object: the request is
                // called from a copy, and nothing of the object is touched after it.
                const auto request = exitRequest_;
                request();
            }
            break;
        case kFirst:
            Log("  CDControl: First: PlayMode " + LogNumber(state_.CurrentDisc.PlayMode));
            PlayFirst();
            break;
        case kLast:
            Log("  CDControl: Last: PlayMode " + LogNumber(state_.CurrentDisc.PlayMode));
            PlayLast();
            break;
        default:
            break;  // an unknown code leaves only its log line
    }
}

void Player::ExitCancelled() {
    SetTransportFaces(kExit, false, kExit, false);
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
        SetTransportFaces(kEject, true, kCloseTrayFace);
        Log("  CDControl: Eject: Door closing (Open or NR)" + LogNumber(device_.Mode()));
    } else {
        SetTransportFaces(kEject, true, kEject);
        Log("  CDControl: Eject: Door opening (wasn't Open or NR)" + LogNumber(device_.Mode()));
    }
    device_.SetCommand("eject");  // returns once the tray has moved

    // The button now offers the opposite move.
    SetTransportFaces(kEject, false, closing ? kEject : kCloseTrayFace);
}

void Player::StopCommand() {
    Log("  CDControl: Stop");
    device_.SetNotify(true);
    device_.SetWait(false);
    SetTransportFaces(kStop, true, kStop);
    device_.SetCommand("stop");
    // The greyed face of the stopped state comes with the notification.
    SetTransportFaces(kStop, false, kStop);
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
            CDControl(kEject);  // closes the tray
            break;
        default:
            break;
    }
}

void Player::PauseCommand() {
    if (device_.Mode() == kModePlay) {
        Log("  CDControl: Pause: Pausing");
        SetTransportFaces(kPause, true, kPause);
        // The next "play" without a new From resumes here.
        device_.SetFrom(device_.Position());
        device_.SetCommand("pause");
    } else {
        Log("  CDControl: Pause: Resuming");
        RestartPlay();
    }
}

void Player::TrackCommand(std::int16_t code) {
    SetTransportFaces(code, true, code, false);
    Log(std::string(code == kPrevious ? "  CDControl: Previous: PlayMode "
                                      : "  CDControl: Next: PlayMode ") +
        LogNumber(state_.CurrentDisc.PlayMode));
    const bool playing = device_.Mode() == kModePlay;
    const auto track = code == kPrevious ? ChoosePreviousTrack(playing) : ChooseNextTrack(playing);
    if (track) {
        if (playing) {
            state_.CurrentTrack = *track;
            PlayTrack(static_cast<std::int16_t>(std::clamp<std::int32_t>(*track, 0, 40)));
        } else {
            // Cues the track when the drive is stopped; otherwise nothing.
            CDSkipTo(state_.CurrentDisc.TrackStart(*track));
        }
    }
    SetTransportFaces(code, false, code, false);
}

void Player::SkipCommand(std::int16_t code) {
    if (device_.Mode() != kModePlay) return;
    SetTransportFaces(code, true, code, false);
    const std::int64_t target = static_cast<std::int64_t>(device_.Position()) + SkipStep(code);
    // The distance is measured from a fresh Position, so it may differ from the step by the
    // few milliseconds that have passed.
    Log("  CDControl: Skip: Skipping: " + LogNumber(target - device_.Position()) +
        " PlayMode: " + LogNumber(state_.CurrentDisc.PlayMode));
    if (SkipAllowed(target)) {
        device_.SetFrom(ClampToInt32(target));
        // ShowTrack inside corrects CurrentTrack when the target lies in another track.
        RestartPlay();
    }
    SetTransportFaces(code, false, code, false);
}

bool Player::SkipAllowed(std::int64_t target) const {
    const DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t t = state_.CurrentTrack;
    const std::int32_t tc = disc.SafeTrackCount();
    const std::int64_t start = disc.TrackStart(t);
    const std::int64_t next = disc.TrackStart(t + 1);
    switch (disc.PlayMode) {
        case kSingle:
        case kAllRandom:
        case kSelectedRandom:
            return start < target && target < next;
        case kAllInOrder:
            return disc.TrackStart(1) < target && target < disc.TrackStart(tc + 1);
        case kSelectedInOrder:
            // The play may cross into a neighbouring track only when that track is selected.
            if (target >= start) return target <= next || (t < tc && disc.Selected(t + 1));
            return t > 1 && t - 1 <= tc && disc.Selected(t - 1);
        default:
            return false;
    }
}

}  // namespace tavr
