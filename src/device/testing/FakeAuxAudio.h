// Auxiliary audio devices held in memory, for tests: each device keeps the volume word it was
// last given, with the capabilities the test chose. A device that has no separate channels
// keeps one level, the left one, as a mono mixer element does.
#pragma once

#include <vector>

#include "device/AuxAudio.h"

namespace tavr::testing {

class FakeAuxAudio : public AuxAudio {
  public:
    struct Device {
        std::uint32_t caps = kAuxCapsVolume | kAuxCapsLRVolume;
        std::uint32_t volume = 0;
        bool readFails = false;
        std::string name = "Fake";
    };

    std::vector<Device> devices;
    int sets = 0;  // volume changes asked for

    int NumDevs() override { return static_cast<int>(devices.size()); }
    std::optional<AuxDevCaps> DevCaps(int device) override {
        if (!Valid(device)) return std::nullopt;
        const Device& d = devices[static_cast<std::size_t>(device)];
        return AuxDevCaps{d.caps, d.name};
    }
    std::optional<std::uint32_t> GetVolume(int device) override {
        if (!Valid(device)) return std::nullopt;
        const Device& d = devices[static_cast<std::size_t>(device)];
        if (d.readFails || (d.caps & kAuxCapsVolume) == 0) return std::nullopt;
        return d.volume;
    }
    bool SetVolume(int device, std::uint32_t volume) override {
        ++sets;
        if (!Valid(device)) return false;
        Device& d = devices[static_cast<std::size_t>(device)];
        if ((d.caps & kAuxCapsVolume) == 0) return false;
        if ((d.caps & kAuxCapsLRVolume) == 0) volume = VolumeWord(LeftOf(volume), LeftOf(volume));
        d.volume = volume;
        return true;
    }

  private:
    bool Valid(int device) const {
        return device >= 0 && device < static_cast<int>(devices.size());
    }
};

}  // namespace tavr::testing
