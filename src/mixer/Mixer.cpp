/*
 * Keeps the volume of device 0 in the settings as "left right" under Mixer/CDGain and puts it back
 * on Restore. KeptCdGain wraps the audio devices to do the saving, and Mixer holds it beside the
 * player and the window that renders the player's panel.
 */
#include "mixer/Mixer.h"

#include <charconv>
#include <string>

#include "common/Text.h"
#include "playback/Player.h"
#include "shell/Settings.h"

namespace tavr {

namespace {

constexpr int kCdDevice = 0;

// One channel's number out of the text, with what follows it; nullopt unless it is a whole
// number of 0..65535.
std::optional<std::uint16_t> Channel(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects input with no digits, a minus sign, overflow or a value over 65535: "70000" fails,
    // while "  42x" gives 42 and leaves "x".
    if (error != std::errc() || end == text.data() || value > 0xFFFF) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<std::uint32_t> StoredCdGain(const Settings& settings) {
    const std::string text = settings.ReadSetting("Mixer", "CDGain");
    std::string_view rest = text;
    const auto left = Channel(rest);
    const auto right = Channel(rest);
    // Needs exactly two numbers: "300 400" is taken, but "300" or "300 400 5" gives nullopt.
    if (!left || !right || !TrimText(std::string(rest)).empty()) return std::nullopt;
    return VolumeWord(*left, *right);
}

void StoreCdGain(const Settings& settings, std::uint32_t volume) {
    settings.WriteSetting("Mixer", "CDGain",
                          std::to_string(LeftOf(volume)) + " " + std::to_string(RightOf(volume)));
}

KeptCdGain::KeptCdGain(std::unique_ptr<AuxAudio> devices, const Settings& settings)
    : devices_(std::move(devices)), settings_(settings) {}

bool KeptCdGain::SetVolume(int device, std::uint32_t volume) {
    const bool taken = devices_->SetVolume(device, volume);
    // A drag sets the same level many times over: the file is rewritten only when it changes.
    if (taken && device == kCdDevice && StoredCdGain(settings_) != volume)
        StoreCdGain(settings_, volume);
    return taken;
}

bool KeptCdGain::Restore() {
    const auto gain = StoredCdGain(settings_);
    // Without a valid stored gain, nothing is sent to the devices and false is returned.
    return gain && devices_->SetVolume(kCdDevice, *gain);
}

Mixer::Mixer(WindowDoor& door, const Player& player, std::unique_ptr<AuxAudio> devices,
             const Settings& settings)
    : player_(player), devices_(std::move(devices), settings), window_(door, settings) {}

void Mixer::PanelChanged() {
    window_.Render(player_.GetPanel());
}

}  // namespace tavr
