// The system's auxiliary audio devices as the volume bars see them: a number of devices, each
// with its capabilities and a 32-bit volume of two channels. The Mixer program layer provides
// the real ones (the CD output's own gain, then the sound card's mixer); tests use a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavr {

// Capability flags of a device.
enum AuxCaps : std::uint32_t {
    kAuxCapsVolume = 1,    // the volume can be read and set
    kAuxCapsLRVolume = 2,  // left and right are set separately
};

// A volume word: the low 16 bits the left channel, the high 16 bits the right one, each
// 0..65535.
constexpr std::uint32_t VolumeWord(std::uint16_t left, std::uint16_t right) {
    return static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 16);
}
constexpr std::uint16_t LeftOf(std::uint32_t volume) {
    return static_cast<std::uint16_t>(volume & 0xFFFF);
}
constexpr std::uint16_t RightOf(std::uint32_t volume) {
    return static_cast<std::uint16_t>(volume >> 16);
}

struct AuxDevCaps {
    std::uint32_t support = 0;  // AuxCaps flags
    std::string name;           // what the user knows the device by
};

class AuxAudio {
  public:
    virtual ~AuxAudio() = default;

    // How many devices there are; they are numbered from 0.
    virtual int NumDevs() = 0;
    // A device's capabilities and name; nullopt for a number that names no device.
    virtual std::optional<AuxDevCaps> DevCaps(int device) = 0;
    // The device's volume as it is now (also when another program changed it); nullopt when
    // it cannot be read.
    virtual std::optional<std::uint32_t> GetVolume(int device) = 0;
    // False when the device did not take it.
    virtual bool SetVolume(int device, std::uint32_t volume) = 0;
};

}  // namespace tavr
