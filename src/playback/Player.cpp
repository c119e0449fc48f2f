/*
 * Builds the Player around the device, settings, session log and title database, and runs its
 * start-up steps and the setters the windows call. The constructor registers the Player as the
 * device's event sink, and the destructor withdraws that registration. Start-up runs LoadSettings,
 * ShowInitialState, OpenDevice and PrepareDevice in that order, filling PlayerState, the Panel and
 * the device. Setters that change lamps or menu items call Changed, which bumps the Panel's
 * revision.
 */
#include "playback/Player.h"

#include "common/Text.h"
#include "shell/SessionLog.h"
#include "shell/Settings.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

// The random source starts as UniformRandom(0), the same source SeedRandom gives for seed 0, until
// SeedRandom or SetRandomSource replaces it.
Player::Player(CdAudioDevice& device, const Settings& settings, SessionLog& log,
               TitleDatabase& database)
    : device_(device),
      settings_(settings),
      log_(log),
      database_(database),
      draw_(UniformRandom(0)) {
    device_.SetEvents(this);
}

Player::~Player() {
    // Clears the pointer to this Player that the constructor handed to the device.
    device_.SetEvents(nullptr);
}

void Player::Log(std::string_view text) {
    log_.WriteLog(text);
}

void Player::SeedRandom(std::uint64_t seed) {
    draw_ = UniformRandom(seed);
}

void Player::SetRandomSource(RandomDraw draw) {
    draw_ = std::move(draw);
}

void Player::SetTitleEditorCloser(std::function<void()> closer) {
    closeTitleEditor_ = std::move(closer);
}

void Player::LoadSettings() {
    // PlayMode and PlayCycle go into CurrentDisc unchecked. A stored mode outside 0 to 4 leaves
    // every play rule choosing nothing and every mode lamp dark.
    state_.CurrentDisc.PlayMode = settings_.PlayMode();
    state_.CurrentDisc.PlayCycle = settings_.PlayCycle();
    state_.TitleBar = settings_.TitleBar();
    state_.TimeInterval = settings_.TimeInterval();
    state_.OpenTimeInterval = settings_.OpenTimeInterval();
    state_.DelayTimeInterval = settings_.DelayTimeInterval();
    state_.Contrast = settings_.Contrast();
    for (int line = 0; line < static_cast<int>(state_.DisplayLine.size()); ++line)
        state_.DisplayLine[static_cast<std::size_t>(line)] = settings_.DisplayLine(line);
}

void Player::ShowInitialState() {
    // Buttons 1 to 10 of the main window and 1 to 3 of the small one get face i; button 0 of each
    // gets the close-tray face.
    for (int i = 1; i <= 10; ++i)
        panel_.Control[i] = {false, i};
    for (int i = 1; i <= 3; ++i)
        panel_.MiniControl[i] = {false, i};
    panel_.Control[0] = {false, kCloseTrayFace};
    panel_.MiniControl[0] = {false, kCloseTrayFace};

    // Start-up lights the lamps only; the captions keep the colours the form gives them.
    for (const PlayModeTraits& traits : kPlayModes) {
        // A mode lamp is lit only when its stored value matches exactly, so an unknown stored mode
        // leaves all five lamps dark.
        const bool lit = StoredValue(traits.mode) == state_.CurrentDisc.PlayMode;
        panel_.YCDMode[traits.lamp].backColour = lit ? colour::kBrightGreen : colour::kDarkGreen;
        panel_.mnuRemotePlayMode[traits.lamp].checked = lit;
    }
    const bool cyclic = state_.CurrentDisc.PlayCycle != 0;
    panel_.YCDMode[kCyclicLamp].backColour = cyclic ? colour::kYellow : colour::kDarkYellow;
    panel_.mnuRemotePlayCycle.checked = cyclic;
    Changed();

    ShowItem(DisplayItem::kDiscTitle, std::string());
    ShowItem(DisplayItem::kTrackTitle, std::string());
    state_.ReloadPending = kFalse;
}

std::int16_t Player::OpenDevice() {
    // The open-time update period is set before the open command, and the device's error is read
    // straight after that command.
    device_.SetUpdateInterval(state_.OpenTimeInterval);
    Log("Init: Setting UpdateInterval to Open (" + LogNumber(state_.OpenTimeInterval) + ")");
    Log("Init: UpdateInterval is " + LogNumber(device_.UpdateInterval()));
    device_.SetDeviceType("CDAudio");
    device_.SetShareable(false);
    device_.SetCommand("open");
    const std::int16_t error = device_.Error();
    Log("Init: Opened device, error code " + LogNumber(error));
    return error;
}

void Player::PrepareDevice() {
    device_.SetTimeFormat(kTimeFormatMilliseconds);
    device_.CloseDoor();
    device_.SetWait(false);
    device_.SetNotify(true);
    // A disc that is already playing is taken over through ReadNewCD; otherwise the drive is
    // stopped. In both cases CurrentTrack then ends at 0.
    if (device_.Mode() == kModePlay) {
        Log("Init: CD Already Playing...");
        ReadNewCD();
    } else {
        device_.SetCommand("stop");
    }
    state_.ReloadPending = kFalse;
    state_.CurrentTrack = 0;
    DrawJumpGrid();
}

void Player::SetTitleBar(std::int16_t titleBar) {
    state_.TitleBar = titleBar;
}

void Player::SetMiniMode(std::int16_t miniMode) {
    // Only a change between zero and non-zero counts as switching windows: going from 1 to 2
    // stores the value and redraws nothing.
    const bool switched = (miniMode != 0) != (state_.MiniMode != 0);
    state_.MiniMode = miniMode;
    if (!switched) return;
    // The track number and time are drawn only into the window in use, and the track number
    // only when the track changes: the window taking over shows the values of now at once,
    // not the ones it was left with.
    const bool small = miniMode != 0;
    PanelBox& track = small ? panel_.MiniStatus[0] : panel_.Status[0];
    PanelBox& time = small ? panel_.MiniStatus[1] : panel_.Status[1];
    if (track.Tag.empty()) return;  // nothing was shown yet
    Draw(track, small ? DrawRoutine::SmallNumber : DrawRoutine::BigNumber, 0);
    Draw(time, small ? DrawRoutine::SmallTime : DrawRoutine::BigTime, 1);
}

void Player::SetMainWindowMinimized(bool minimized) {
    state_.MainWindowMinimized = minimized;
}

void Player::SetReloadPending() {
    state_.ReloadPending = kTrue;
}

void Player::SetTitleEditorOpen(bool open) {
    state_.TitleEditorOpen = open;
    panel_.YDisplay[LampOf(ToolWindow::kTitleEditor)] =
        open ? colour::kLampOpen : colour::kLampClosed;
    panel_.mnuRemoteTitleEdit.checked = open;
    // Every caption, Cyclic's included, turns grey while the editor holds the lock.
    for (auto& label : panel_.YCDMControl)
        label.foreColour = open ? colour::kGrey : colour::kWhite;
    panel_.mnuRemotePlayModeMenu.enabled = !open;
    // Cyclic is refused while the editor is open, so its menu item is not offered either.
    panel_.mnuRemotePlayCycle.enabled = !open;
    const PlayModeTraits* traits = StoredTraits(state_.CurrentDisc.PlayMode);
    if (!open && traits && traits->random) {
        // The random modes always cycle, so their Cyclic stays unavailable.
        panel_.YCDMControl[kCyclicLamp].foreColour = colour::kGrey;
        panel_.mnuRemotePlayCycle.enabled = false;
    }
    Changed();
}

// Logs the device's period before and after setting it. The name carries the text that goes before
// the value, and the closing parenthesis is added here.
void Player::SetUpdateInterval(std::string_view who, std::string_view name, std::int16_t value) {
    const std::string prefix(who);
    Log(prefix + "UpdateInterval is " + LogNumber(device_.UpdateInterval()));
    device_.SetUpdateInterval(value);
    Log(prefix + std::string(name) + LogNumber(value) + ")");
    Log(prefix + "UpdateInterval is " + LogNumber(device_.UpdateInterval()));
}

}  // namespace tavr
