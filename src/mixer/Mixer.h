// The Mixer as the player program adds it beside its windows: the system's auxiliary audio
// devices and the window that shows them.
#pragma once

#include <memory>

#include "mixer/MixerWindow.h"
#include "mixer/SystemAuxAudio.h"
#include "ui/PlayerShell.h"

namespace tavr {

class Mixer : public MixerCompanion {
  public:
    Mixer(WindowDoor& door, const Player& player, std::unique_ptr<AuxAudio> devices,
          const Settings& settings);

    AuxAudio& Devices() override { return *devices_; }
    MixerView& View() override { return window_; }
    void Unload() override { window_.Unload(); }
    void PanelChanged() override;

    MixerWindow& Window() { return window_; }

  private:
    const Player& player_;
    std::unique_ptr<AuxAudio> devices_;
    MixerWindow window_;
};

}  // namespace tavr
