// The Mixer as the player program adds it beside its windows: the system's auxiliary audio
// devices and the window that shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "mixer/MixerWindow.h"
#include "mixer/SystemAuxAudio.h"
#include "ui/PlayerShell.h"

namespace tavr {

// The CD output's gain as tavr.ini keeps it between runs ([Mixer] CDGain=LEFT RIGHT, each
// channel 0..65535): a device service started anew begins at full gain.
std::optional<std::uint32_t> StoredCdGain(const Settings& settings);
void StoreCdGain(const Settings& settings, std::uint32_t volume);

// The devices with the CD output's gain kept in the settings whenever it is set.
class KeptCdGain : public AuxAudio {
  public:
    KeptCdGain(std::unique_ptr<AuxAudio> devices, const Settings& settings);

    int NumDevs() override { return devices_->NumDevs(); }
    std::optional<AuxDevCaps> DevCaps(int device) override { return devices_->DevCaps(device); }
    std::optional<std::uint32_t> GetVolume(int device) override {
        return devices_->GetVolume(device);
    }
    bool SetVolume(int device, std::uint32_t volume) override;

    // Gives the device the gain of the last run; false when there is none or it was not taken.
    bool Restore();

  private:
    std::unique_ptr<AuxAudio> devices_;
    const Settings& settings_;
};

class Mixer : public MixerCompanion {
  public:
    Mixer(WindowDoor& door, const Player& player, std::unique_ptr<AuxAudio> devices,
          const Settings& settings);

    AuxAudio& Devices() override { return devices_; }
    MixerView& View() override { return window_; }
    void Unload() override { window_.Unload(); }
    void DeviceOpened() override { devices_.Restore(); }
    void PanelChanged() override;

    MixerWindow& Window() { return window_; }

  private:
    const Player& player_;
    KeptCdGain devices_;
    MixerWindow window_;
};

}  // namespace tavr
