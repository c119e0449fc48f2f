// The Mixer window "Multimedia Mixer": seven volume bars in three framed groups. It forwards
// presses, drags and keys to the engine and shows the panel's MixerVolume boxes; which device
// a bar controls is the engine's DisplayLine, named in the bar's tool tip.
#pragma once

#include <array>
#include <cstdint>

#include "playback/Panel.h"
#include "playback/ToolWindows.h"
#include "shell/Settings.h"
#include "ui/PanelWidgets.h"

namespace tavr {

class MixerWindow : public PanelWindow, public MixerView {
    Q_OBJECT
  public:
    MixerWindow(WindowDoor& door, const Settings& settings);

    void Render(const Panel& panel);

    // MixerView
    void Load() override;
    void Show() override;
    void Hide() override;
    bool Minimized() const override { return isMinimized(); }
    // The program ends: the window stores its position when it was ever loaded, and closes.
    void Unload();

    bool Loaded() const { return loaded_; }
    ClickBox& Bar(int index) { return *bars_[static_cast<std::size_t>(index)]; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void StorePosition();
    // A bar as a screen reader meets it: a slider named by its label.
    void DescribeBar(ClickBox& bar, const QString& label, int line);

    const Settings& settings_;
    std::array<ClickBox*, 7> bars_{};
    std::array<std::uint32_t, 7> seen_{};
    bool loaded_ = false;
    bool unloading_ = false;
};

}  // namespace tavr
