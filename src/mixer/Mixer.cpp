#include "mixer/Mixer.h"

#include "playback/Player.h"

namespace tavr {

Mixer::Mixer(WindowDoor& door, const Player& player, std::unique_ptr<AuxAudio> devices,
             const Settings& settings)
    : player_(player), devices_(std::move(devices)), window_(door, settings) {}

void Mixer::PanelChanged() {
    window_.Render(player_.GetPanel());
}

}  // namespace tavr
