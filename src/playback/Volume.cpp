// The volume bars: the main window's bar and the Mixer's seven, each bound by its display line
// to one auxiliary audio device. Every change is read back from the device before it is shown,
// so the bars show what the device holds, also after another program changed it.
#include <string>

#include "common/NumberText.h"
#include "playback/Player.h"

namespace tavr {

namespace {

constexpr int kLines = 8;
constexpr int kMixerBars = 7;

bool ValidLine(int line) {
    return line >= 0 && line < kLines;
}

// The 8-bit level of a channel is the high byte of its 16 bits; a level is set with 128 in
// the low byte, half way to the next level.
constexpr std::uint16_t ChannelOfLevel(std::int32_t level) {
    return static_cast<std::uint16_t>(level * 256 + 128);
}
constexpr std::uint32_t VolumeOfLevels(std::int32_t left, std::int32_t right) {
    return VolumeWord(ChannelOfLevel(left), ChannelOfLevel(right));
}
constexpr std::int32_t LeftLevel(std::uint32_t volume) {
    return static_cast<std::int32_t>((volume >> 8) & 0xFF);
}
constexpr std::int32_t RightLevel(std::uint32_t volume) {
    return static_cast<std::int32_t>((volume >> 24) & 0xFF);
}

std::int32_t Limited(std::int32_t level) {
    if (level > 254) return 255;
    if (level < 0) return 0;
    return level;
}

}  // namespace

int Player::AuxNumDevs() const {
    return aux_ ? aux_->NumDevs() : 0;
}

std::optional<std::uint32_t> Player::TryReadVolume(std::int32_t device) const {
    // A negative number is no device: it must not reach the device list as an index.
    if (device < 0 || device >= AuxNumDevs()) return std::nullopt;
    const auto caps = aux_->DevCaps(device);
    if (!caps || (caps->support & kAuxCapsVolume) == 0) return std::nullopt;
    return aux_->GetVolume(device);
}

std::int32_t Player::ReadVolume(std::int32_t device) const {
    return static_cast<std::int32_t>(TryReadVolume(device).value_or(0));
}

std::string Player::VolumeDeviceName(std::int32_t device) const {
    if (device < 0 || device >= AuxNumDevs()) return "No audio device " + std::to_string(device);
    const auto caps = aux_->DevCaps(device);
    if (!caps) return "No audio device " + std::to_string(device);
    if ((caps->support & kAuxCapsVolume) == 0) return caps->name + " (no volume control)";
    return caps->name;
}

void Player::ShowVolume(PanelBox& bar, std::string& toolTip, std::int32_t device,
                        std::int32_t volume) {
    bar.Tag = std::to_string(volume);
    // The labels of the bars are fixed; only the tip tells what a display line bound.
    toolTip = VolumeDeviceName(device);
    Draw(bar, DrawRoutine::VolumeBar, 0);
}

void Player::RefreshVolume(int line, bool mainOnly) {
    if (!ValidLine(line)) return;
    const std::int32_t device = state_.DisplayLine[static_cast<std::size_t>(line)];
    const auto reading = TryReadVolume(device);
    const auto volume = static_cast<std::int32_t>(reading.value_or(0));
    if (device == state_.DisplayLine[kMainVolumeLine]) {
        mainVolumeUnread_ = !reading;
        ShowVolume(panel_.Volume, panel_.VolumeToolTip, device, volume);
    }
    if (mainOnly) return;
    for (int i = 0; i < kMixerBars; ++i) {
        if (state_.DisplayLine[static_cast<std::size_t>(i)] != device) continue;
        // Reaching the Mixer's bars loads the Mixer, without showing it.
        LoadMixer();
        const auto bar = static_cast<std::size_t>(i);
        ShowVolume(panel_.MixerVolume[bar], panel_.MixerVolumeToolTip[bar], device, volume);
    }
}

void Player::SetVolumeFromBar(int line, int barHeight, int y) {
    if (!ValidLine(line) || barHeight <= 0) return;
    std::int32_t level = RoundToInt32(static_cast<double>(barHeight - y) / barHeight * 256.0);
    if (level <= 0) level = 0;
    if (level >= 256) level = 255;

    const std::int32_t device = state_.DisplayLine[static_cast<std::size_t>(line)];
    if (device > AuxNumDevs() - 1 || device < 0) return;
    const auto caps = aux_->DevCaps(device);
    if (caps && (caps->support & kAuxCapsVolume) != 0) {
        if ((caps->support & kAuxCapsLRVolume) == 0) state_.ChannelMask = 3;
        if (const auto volume = aux_->GetVolume(device)) {
            std::int32_t right = RightLevel(*volume);
            std::int32_t left = LeftLevel(*volume);
            if ((state_.ChannelMask & 1) != 0) left = level;
            if ((state_.ChannelMask & 2) != 0) right = level;
            aux_->SetVolume(device, VolumeOfLevels(left, right));
        }
    }
    RefreshVolume(line);
}

void Player::VolumeStep(int direction) {
    const std::int32_t device = state_.DisplayLine[kMainVolumeLine];
    if (device > AuxNumDevs() - 1 || device < 0) return;
    const auto caps = aux_->DevCaps(device);
    const bool hasVolume = caps && (caps->support & kAuxCapsVolume) != 0;
    // The step starts from the level the bar shows. A bar drawn while its device could not be
    // read shows 0, which is no level: a step from there would nearly mute the device (L set
    // level 8). Such a bar is read again first, and a device that still cannot be read is
    // left alone.
    if (hasVolume && mainVolumeUnread_) {
        RefreshVolume(kMainVolumeLine, true);
        if (mainVolumeUnread_) return;
    }
    const auto v = static_cast<std::uint32_t>(LongOfText(panel_.Volume.Tag));
    std::int32_t right = RightLevel(v);
    std::int32_t left = LeftLevel(v);
    // The left channel moves by 8 levels and the right one by the same ratio, so the balance
    // stays; a right channel below a quiet left one first takes the left level.
    if (direction == 0) {
        right = left != 0 ? RoundToInt32(right - right * 8.0 / left) : right - 8;
        left -= 8;
    } else if (direction == 1) {
        if (right < left) {
            if (left < 20) right = left;
            right = RoundToInt32(right + right * 8.0 / left);
        } else {
            right = left <= 0 ? right + 8 : RoundToInt32(right + right * 8.0 / left);
        }
        left += 8;
    }
    right = Limited(right);
    left = Limited(left);

    if (hasVolume) aux_->SetVolume(device, VolumeOfLevels(left, right));
    RefreshVolume(kMainVolumeLine);
}

void Player::VolumeBarPress(int line, int x, int barWidth, int y, int barHeight) {
    // The left third sets the left channel, the right third the right one, the middle both.
    const float f = barWidth > 0 ? static_cast<float>(x) / static_cast<float>(barWidth) : 0.5f;
    state_.ChannelMask = 0;
    if (f < 0.6666667f) state_.ChannelMask += 1;
    if (f > 0.33333334f) state_.ChannelMask += 2;
    SetVolumeFromBar(line, barHeight, y);
}

void Player::VolumeBarDrag(int line, int y, int barHeight) {
    SetVolumeFromBar(line, barHeight, y);
}

void Player::MixerBackgroundPress() {
    for (int line = 0; line < kLines; ++line)
        RefreshVolume(line);
}

void Player::LoadMixer() {
    if (mixerLoaded_) return;
    mixerLoaded_ = true;
    if (mixer_) mixer_->Load();
    for (int line = 0; line < kLines; ++line)
        RefreshVolume(line);
}

}  // namespace tavr
