// The keyboard map, the two tool-window lamps, and the routing of every button, label and menu
// entry of the player windows to its engine entry point. The window handlers hold no logic:
// each is one call of an entry point here.
#include <climits>
#include <utility>

#include "playback/KeyCodes.h"
#include "playback/Player.h"

namespace tavr {

namespace {

// A control index as a command code; an index beyond 16 bits is no code of any command.
std::int16_t CodeOf(int index) {
    return index >= SHRT_MIN && index <= SHRT_MAX ? static_cast<std::int16_t>(index) : SHRT_MAX;
}

// Holds the hourglass from the start to the end of a routine.
class BusyPointer {
  public:
    explicit BusyPointer(const std::function<void(bool)>& busy) : busy_(busy) {
        if (busy_) busy_(true);
    }
    ~BusyPointer() {
        if (busy_) busy_(false);
    }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    const std::function<void(bool)>& busy_;
};

}  // namespace

void Player::HandleKey(std::int32_t keyCode, std::int32_t modifiers) {
    // The modifiers matter only for the digits, Esc and F4.
    const bool shift = (modifiers & key::kShiftHeld) != 0;
    const bool ctrl = (modifiers & key::kCtrlHeld) != 0;
    const bool alt = (modifiers & key::kAltHeld) != 0;

    switch (keyCode) {
        case key::kLeft:
            CDControl(Transport::kPrevious);
            break;
        case key::kRight:
            CDControl(Transport::kNext);
            break;
        case key::kUp:
            CDControl(Transport::kFirst);
            break;
        case key::kDown:
            CDControl(Transport::kLast);
            break;
        case key::kEscape:
            CDControl(shift ? Transport::kEject : Transport::kStop);
            break;
        case key::kSpace:
            CDControl(Transport::kPause);
            break;
        case key::kF4:
            // Alt+F4 ends the whole program, also from the Mixer window.
            if (alt) CDControl(Transport::kExit);
            break;
        case key::kC:
            ToggleCycle();
            break;
        case key::kM:
            if (!state_.TitleEditorOpen) {
                // The mode numbered one higher; after the last comes the first again. A stored
                // value outside the modes steps on by one as well, so only -1 reaches a mode.
                const std::int32_t next = state_.CurrentDisc.PlayMode + 1;
                const auto mode = next == static_cast<std::int32_t>(kPlayModes.size())
                                      ? std::optional(kPlayModes.front().mode)
                                      : PlayModeOf(next);
                if (mode) SetPlayMode(*mode);
            }
            break;
        case key::kT:
            ToggleTitleBar();
            break;
        case key::kX:
            ToggleWindow(ToolWindow::kMixer);
            break;
        case key::kS:
            if (switchPlayer_) switchPlayer_(state_.MiniMode == 1 ? 0 : 1);
            break;
        case key::kL:
            VolumeStep(1);
            break;
        case key::kQ:
            VolumeStep(0);
            break;
        default:
            // Only the main keyboard's digit row plays tracks; 0 counts as 10, and each
            // modifier held adds its own tens.
            if (keyCode >= key::k0 && keyCode <= key::k9) {
                std::int32_t n = keyCode == key::k0 ? 10 : keyCode - key::k0;
                if (shift) n += 10;
                if (ctrl) n += 20;
                if (alt) n += 30;
                PlayTrackNumber(n);
            }
            break;
    }
}

void Player::PlayTrackNumber(std::int32_t n) {
    // A digit beyond the disc's tracks is ignored.
    if (n > state_.CurrentDisc.SafeTrackCount()) return;
    device_.SetFrom(state_.CurrentDisc.TrackStart(n));
    state_.CurrentTrack = n;
    RestartPlay();
}

void Player::ToggleTitleBar() {
    SetTitleBar(state_.TitleBar == 0 ? 1 : 0);
    // Without a disc both title lines are empty whichever way round they go; ShowTrack would
    // bring back the titles of a disc that has gone and draw a track number on the blank panel.
    if (state_.DiscPresent == kFalse) return;
    ShowTrack();
}

void Player::BackgroundRightPress() {
    ToggleTitleBar();
}

void Player::ToggleWindow(ToolWindow window) {
    switch (window) {
        case ToolWindow::kTitleEditor:
            ToggleTitleEditor();
            break;
        case ToolWindow::kMixer:
            ToggleMixer();
            break;
    }
}

void Player::ToggleTitleEditor() {
    // The lock (no write-back, no mode changes) stands for the editor's window: without a
    // window to show there would be nothing for the user to close, and the player would stay
    // locked for the rest of the session.
    if (!state_.TitleEditorOpen && !titleEditor_) return;
    const BusyPointer busy(busyPointer_);
    if (!state_.TitleEditorOpen) {
        // The editor may work on this disc's record: it gets what the player holds now.
        UpdateDisc();
        SetTitleEditorOpen(true);
        titleEditor_->Show();
    } else {
        SetTitleEditorOpen(false);
        if (titleEditor_) titleEditor_->Unload();
    }
}

void Player::ToggleMixer() {
    // Without an auxiliary audio device the Mixer has nothing to show: no lamp, no window.
    if (AuxNumDevs() <= 0) return;
    const BusyPointer busy(busyPointer_);
    if (!mixerOpen_) {
        mixerOpen_ = true;
        panel_.YDisplay[LampOf(ToolWindow::kMixer)] = colour::kLampOpen;
        panel_.mnuRemoteMixer.checked = true;
        Changed();
        // It loads on its first showing; showing it again does not read the volumes again.
        LoadMixer();
        if (mixer_) mixer_->Show();
    } else if (mixer_ && mixer_->Minimized()) {
        // Open but minimised: X, the lamp and the menu say it is open, so the user asks to
        // see it, and gets it back in front instead of a close nobody sees.
        mixer_->Show();
    } else {
        MixerClosed();
        if (mixer_) mixer_->Hide();
    }
}

void Player::MixerClosed() {
    mixerOpen_ = false;
    panel_.YDisplay[LampOf(ToolWindow::kMixer)] = colour::kLampClosed;
    panel_.mnuRemoteMixer.checked = false;
    Changed();
}

// --- Routing -----------------------------------------------------------------------------------

void Player::ControlClick(int index) {
    CDControl(static_cast<Transport>(CodeOf(index)));
}

void Player::ControlDoubleClick(int index) {
    // The single click before has already run the eject toggle; this always leaves the tray
    // open.
    if (index != IndexOf(Transport::kEject)) return;
    device_.ForceDoorOpen();
    Log("Eject DBLCLICK: Forced CD Door Open");
}

void Player::MenuRemoteControl(int index) {
    CDControl(static_cast<Transport>(CodeOf(index)));
}

void Player::MenuRemoteTrack(int index) {
    CDControl(static_cast<Transport>(CodeOf(index)));
}

void Player::MenuRemoteExit() {
    CDControl(Transport::kExit);
}

void Player::MenuRemotePlayMode(int index) {
    PlayModeControl(index);
}

void Player::MenuRemotePlayCycle() {
    ToggleCycle();
}

void Player::ModeLampClick(int index) {
    PlayModeControl(index);
}

void Player::PlayModeControl(int index) {
    if (index == kCyclicLamp) {
        ToggleCycle();
    } else if (const auto mode = ModeAtLamp(index)) {
        SetPlayMode(*mode);
    }
}

void Player::MenuRemoteTitleEdit() {
    ToggleWindow(ToolWindow::kTitleEditor);
}

void Player::MenuRemoteMixer() {
    ToggleWindow(ToolWindow::kMixer);
}

void Player::DisplayDoubleClick() {
    ToggleWindow(ToolWindow::kTitleEditor);
}

void Player::LampClick(int index) {
    ToggleWindow(static_cast<ToolWindow>(CodeOf(index)));
}

void Player::VolumeRightPress() {
    ToggleWindow(ToolWindow::kMixer);
}

// --- What the shell provides ---------------------------------------------------------------------

void Player::SetExitRequest(std::function<void()> request) {
    exitRequest_ = std::move(request);
}

void Player::SetSwitchPlayer(std::function<void(int)> switchPlayer) {
    switchPlayer_ = std::move(switchPlayer);
}

void Player::SetBusyPointer(std::function<void(bool)> busy) {
    busyPointer_ = std::move(busy);
}

void Player::SetTitleEditorView(TitleEditorView* editor) {
    titleEditor_ = editor;
}

void Player::SetMixerView(MixerView* mixer) {
    mixer_ = mixer;
}

void Player::SetAuxAudio(AuxAudio* aux) {
    aux_ = aux;
}

}  // namespace tavr
