// The auxiliary audio devices of this system. Device 0 is the CD output itself: the gain the
// device service applies to the samples it plays, so the CD bar works on every machine, with
// or without a sound card mixer. Devices 1 and up are the playback volume elements of the
// simple mixer of ALSA's default device, in the mixer's own order.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/AuxAudio.h"
#include "device/CdAudioDevice.h"
#include "mixer/AlsaMixer.h"

namespace tavr {

// A channel's 16-bit volume and an element's raw value, each into the other's range by
// rounding to the nearest.
long RawOfChannel(std::uint16_t channel, long min, long max);
std::uint16_t ChannelOfRaw(long raw, long min, long max);

class SystemAuxAudio : public AuxAudio {
  public:
    // Opens the mixer, or answers nullptr when there is none (no card, no sound server).
    using MixerOpener = std::function<std::unique_ptr<ElementMixer>()>;
    // The opener of ALSA's default device.
    static MixerOpener DefaultMixer();

    SystemAuxAudio(CdAudioDevice& cd, MixerOpener openMixer);

    int NumDevs() override;
    std::optional<AuxDevCaps> DevCaps(int device) override;
    std::optional<std::uint32_t> GetVolume(int device) override;
    bool SetVolume(int device, std::uint32_t volume) override;

  private:
    // The element behind a device number (1 and up); nullptr when there is none.
    ElementMixer* MixerFor(int device);
    void OpenMixer();
    void LoseMixer();

    CdAudioDevice& cd_;
    MixerOpener openMixer_;
    std::unique_ptr<ElementMixer> mixer_;
    std::chrono::steady_clock::time_point lastOpen_;
    // What was last set on each element's channels, and the raw value it became: an
    // element with a coarse range (0..31) reads the level back as it was set, not one step
    // lower, as long as nobody else changed it.
    struct Remembered {
        long raw = 0;
        std::uint16_t channel = 0;
    };
    std::vector<std::array<std::optional<Remembered>, 2>> remembered_;
};

}  // namespace tavr
