// The notification-area icon as a remote control: its life from start-up to shut-down, its
// tool tip, and what each mouse button on it does.
#include <algorithm>

#include "playback/NotifyIcon.h"
#include "playback/Player.h"
#include "playback/Transport.h"
#include "shell/Settings.h"

namespace tavr {

namespace {}  // namespace

void Player::SetNotifyIcon(NotifyIcon* icon) {
    notifyIcon_ = icon;
}

void Player::CreateNotifyIcon() {
    if (!notifyIcon_ || notifyIconCreated_ || !settings_.TrayIcon()) return;
    // The icon shows "Remote Control", but the tool tip the engine keeps stays empty until the
    // first state is shown: "No Audio Track" is only ever compared with a state text.
    if (notifyIcon_->Create("Remote Control")) {
        notifyIconCreated_ = true;
    } else {
        Log("Init: No notification area on the desktop; running without the tray icon");
    }
}

void Player::DestroyNotifyIcon() {
    // Removed whenever one exists: an icon left behind after the program ended would be a
    // remote control for nothing.
    if (!notifyIconCreated_) return;
    notifyIconCreated_ = false;
    if (notifyIcon_) notifyIcon_->Destroy();
}

void Player::SetToolTip(const std::string& text) {
    panel_.ToolTip = text;
    // A tool tip alone never creates an icon: with TrayIcon switched on after start-up there
    // is none to show it.
    if (notifyIconCreated_ && notifyIcon_)
        notifyIcon_->SetToolTip(text.substr(0, std::min(text.size(), kToolTipMax)));
    Changed();
}

void Player::NotifyIconCallBack(std::int16_t button) {
    switch (button) {
        case kIconLeft:
            if (state_.Paused != kFalse) {
                CDControl(Transport::kPause);  // resumes
                break;
            }
            switch (device_.Mode()) {
                case kModeNotReady:
                case kModeOpen:
                    CDControl(Transport::kEject);  // closes the tray
                    break;
                case kModeStop:
                case kModePlay:
                    CDControl(Transport::kPause);
                    break;
                default:
                    break;
            }
            break;
        case kIconRight:
            if (notifyIcon_ && notifyIconCreated_) notifyIcon_->PopUpMenu();
            break;
        case kIconMiddle:
            CDControl(Transport::kPrevious);
            break;
        case kIconLeftDouble:
            // The press before the double-click paused the play; Next cues the next track and
            // Play resumes from there.
            CDControl(Transport::kNext);
            CDControl(Transport::kPlay);
            break;
        case kIconRightDouble:
            if (switchPlayer_) switchPlayer_(0);
            break;
        case kIconMiddleDouble:
            CDControl(Transport::kEject);
            break;
        default:
            break;  // the owner test (-1) and unknown codes
    }
}

}  // namespace tavr
