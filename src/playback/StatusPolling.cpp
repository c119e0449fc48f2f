// The two device events: StatusUpdate keeps the display current and notices discs coming
// and going; Done (CDEnded) starts what follows a finished play and shows the track state.
#include <algorithm>
#include <cctype>

#include "common/Text.h"
#include "playback/Player.h"

namespace tavr {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The device's own words for the outcome of "open", written straight after the number.
std::string OpenOutcomeText(std::int16_t error) {
    switch (error) {
        case 0:
            return "The specified command was carried out.";
        case kErrorMustUseShareable:
            return "The device is in use by another program.";
        case kErrorCannotLoadDriver:
            return "The CD audio driver could not be loaded.";
        default:
            return "The device could not be opened.";
    }
}

}  // namespace

void Player::StatusUpdate() {
    const std::int32_t mode = device_.Mode();
    switch (mode) {
        case kModePlay: {
            const bool timesShown = TimesVisible();
            // Minimized with the track title in the caption: follow the play, draw no times.
            if (!timesShown && state_.TitleBar != 1) break;
            const std::int32_t position = device_.Position();
            if (position > state_.CurrentDisc.TrackStart(state_.CurrentTrack + 1)) ShowTrack();
            if (timesShown) ShowTimes(position, state_.MiniMode == 0);
            break;
        }
        case kModeNotReady:
            ShowItem(DisplayItem::kDriveState, std::string("Not Ready"));
            break;
        case kModeOpen:
            if (state_.DiscPresent != kFalse) {
                Log("  StatusUpdate: Disc missing, so clear display (EmptyCD)");
                EmptyCD();
            }
            break;
        default:
            if (state_.DiscPresent != kTrue) {
                Log("  StatusUpdate: Detected New Disc Present, so ReadNewCD");
                ReadNewCD();
            }
            break;
    }
    if (state_.ReloadPending != kFalse) ReadNewDisc();
}

void Player::Done(std::int32_t notifyCode) {
    CDEnded(static_cast<std::int16_t>(notifyCode));
}

void Player::ReadNewCD() {
    ShowItem(DisplayItem::kTrackState, std::string("Stopped"));
    ShowItem(DisplayItem::kDriveState, std::string("Loaded"));
    SetTransportFaces(Transport::kEject, false);
    device_.SetTimeFormat(kTimeFormatMilliseconds);
    ReadNewDisc();
    DrawJumpGrid();
    SetUpdateInterval("  ReadNewCD: ", "Setting UpdateInterval to TimeInterval (",
                      state_.TimeInterval);
}

void Player::CDEnded(std::int16_t notifyCode) {
    Log("CDEnded: Command: '" + device_.Command() + "' Code:" + LogNumber(notifyCode));
    const std::string command = Lower(device_.Command());
    if (command == "open") {
        const std::int16_t error = device_.Error();
        Log("CDEnded: Open; Error " + LogNumber(error) + OpenOutcomeText(error));
    } else if (command == "play" && notifyCode == kNotifySuccessful) {
        Log("  CDEnded: Play, PlayMode: " + LogNumber(state_.CurrentDisc.PlayMode));
        CarryOut(EndOfPlayRule(Choice(false)));
    }

    // The command may have changed above; the state shown is that of the drive now.
    const std::int32_t mode = device_.Mode();
    const bool pausedCommand = device_.Command() == "pause";
    if (mode == kModePlay) {
        ShowItem(DisplayItem::kTrackState, std::string("Playing"));
    } else if (mode == kModeStop && !pausedCommand) {
        ShowItem(DisplayItem::kTrackState, std::string("Stopped"));
        SetTransportFaces(Transport::kStop, true);
        SetTransportFaces(Transport::kPlay, false);
        SetTransportFaces(Transport::kPause, false);
    } else if (mode == kModeStop || mode == kModePause) {
        ShowItem(DisplayItem::kTrackState, std::string("Paused"));
        SetTransportFaces(Transport::kPause, true);
    }
}

}  // namespace tavr
