/*
 * Maps device numbers onto two sources. Device 0 reads and sets the CD device's output gain, and
 * device n from 1 up is mixer element n - 1. The mixer is opened on construction and dropped when
 * its events can no longer be handled; NumDevs then tries to open it again, at most once every
 * three seconds. Both volume calls convert between 16-bit channels and each element's raw range.
 * remembered_, sized to the element list on each open, keeps what was last set so that it reads
 * back unchanged.
 */
#include "mixer/SystemAuxAudio.h"

#include <cmath>

namespace tavr {

namespace {

constexpr int kCdDevice = 0;
// After the mixer is lost (the sound server ended) it is looked for again, but not on every
// refresh: a missing server must not slow the bars down.
constexpr std::chrono::seconds kReopenAfter{3};

}  // namespace

// Scales the channel's share of 65535 onto the span: in range 0..31, channel 32768 gives 15.5,
// which rounds to 16. An empty or inverted range gives min.
long RawOfChannel(std::uint16_t channel, long min, long max) {
    if (max <= min) return min;
    return min +
           std::lround(static_cast<double>(channel) * static_cast<double>(max - min) / 65535.0);
}

// Clamps to 0 and 0xFFFF at the ends. In range 0..31, raw 16 gives 33825 and not the 32768 that
// set it, which is why SetVolume remembers what it set.
std::uint16_t ChannelOfRaw(long raw, long min, long max) {
    if (max <= min || raw <= min) return 0;
    if (raw >= max) return 0xFFFF;
    return static_cast<std::uint16_t>(
        std::lround(static_cast<double>(raw - min) * 65535.0 / static_cast<double>(max - min)));
}

SystemAuxAudio::MixerOpener SystemAuxAudio::DefaultMixer() {
    return []() -> std::unique_ptr<ElementMixer> {
        try {
            return std::make_unique<AlsaMixer>("default");
        } catch (const AlsaMixerError&) {
            // A missing mixer is an empty result, not an error; the next attempt comes from
            // NumDevs.
            return nullptr;
        }
    };
}

SystemAuxAudio::SystemAuxAudio(CdAudioDevice& cd, MixerOpener openMixer)
    : cd_(cd), openMixer_(std::move(openMixer)) {
    OpenMixer();
}

void SystemAuxAudio::OpenMixer() {
    // The time is stamped before the attempt, so a failed open also waits kReopenAfter before the
    // next try.
    lastOpen_ = std::chrono::steady_clock::now();
    mixer_ = openMixer_ ? openMixer_() : nullptr;
    remembered_.assign(mixer_ ? mixer_->Elements().size() : 0, {});
}

void SystemAuxAudio::LoseMixer() {
    mixer_.reset();
    remembered_.clear();
}

int SystemAuxAudio::NumDevs() {
    if (!mixer_ && std::chrono::steady_clock::now() - lastOpen_ >= kReopenAfter) OpenMixer();
    // The CD device always counts, so the answer is at least 1.
    return 1 + (mixer_ ? static_cast<int>(mixer_->Elements().size()) : 0);
}

ElementMixer* SystemAuxAudio::MixerFor(int device) {
    if (!mixer_ || device < 1 || device > static_cast<int>(mixer_->Elements().size()))
        return nullptr;
    return mixer_.get();
}

std::optional<AuxDevCaps> SystemAuxAudio::DevCaps(int device) {
    if (device == kCdDevice) return AuxDevCaps{kAuxCapsVolume | kAuxCapsLRVolume, "CD"};
    ElementMixer* mixer = MixerFor(device);
    if (!mixer) return std::nullopt;
    const auto& element = mixer->Elements()[static_cast<std::size_t>(device - 1)];
    return AuxDevCaps{kAuxCapsVolume | (element.stereo ? kAuxCapsLRVolume : 0u), element.name};
}

std::optional<std::uint32_t> SystemAuxAudio::GetVolume(int device) {
    if (device == kCdDevice) {
        const auto gain = cd_.OutputGain();
        if (!gain) return std::nullopt;
        return VolumeWord(gain->left, gain->right);
    }
    if (!MixerFor(device)) return std::nullopt;
    if (!mixer_->HandleEvents()) {
        LoseMixer();
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(device - 1);
    const auto& element = mixer_->Elements()[index];
    const auto raw = mixer_->Volume(index);
    if (!raw) return std::nullopt;
    const auto channel = [&](long value, const std::optional<Remembered>& set) {
        // The remembered channel is used only while the element still holds exactly the raw value
        // it was set to; any other value is converted afresh.
        if (set && set->raw == value) return set->channel;
        return ChannelOfRaw(value, element.min, element.max);
    };
    const auto& set = remembered_[index];
    const std::uint16_t left = channel(raw->left, set[0]);
    const std::uint16_t right = element.stereo ? channel(raw->right, set[1]) : left;
    return VolumeWord(left, right);
}

bool SystemAuxAudio::SetVolume(int device, std::uint32_t volume) {
    if (device == kCdDevice) return cd_.SetOutputGain({LeftOf(volume), RightOf(volume)});
    if (!MixerFor(device)) return false;
    if (!mixer_->HandleEvents()) {
        LoseMixer();
        return false;
    }
    const auto index = static_cast<std::size_t>(device - 1);
    const auto& element = mixer_->Elements()[index];
    // A mono element takes the left channel, as the bars set both channels alike for it.
    const std::uint16_t left = LeftOf(volume);
    const std::uint16_t right = element.stereo ? RightOf(volume) : left;
    const ElementVolume raw{RawOfChannel(left, element.min, element.max),
                            RawOfChannel(right, element.min, element.max)};
    if (!mixer_->SetVolume(index, raw)) return false;
    // Values are remembered only after the mixer has taken them. For a mono element, both entries
    // hold the left channel.
    remembered_[index] = {Remembered{raw.left, left}, Remembered{raw.right, right}};
    return true;
}

}  // namespace tavr
