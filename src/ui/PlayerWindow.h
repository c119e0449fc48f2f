// The full player CDPlayer: the LED display panel, the play-mode panel, the title box, the
// transport buttons and the Exit button.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <array>

#include "playback/Panel.h"
#include "ui/ExitCodes.h"
#include "ui/PanelWidgets.h"

namespace tavr {

class WindowDoor;

// Twips to pixels: 15 twips to a pixel.
constexpr int Pixels(int twips) {
    return twips / 15;
}

class PlayerWindow : public PanelWindow {
    Q_OBJECT
  public:
    explicit PlayerWindow(WindowDoor& door);

    // Brings every control up to the panel model; boxes are drawn again only when the engine
    // drew them since the last render.
    void Render(const Panel& panel, int contrast);

    // Start-up settings that the window applies itself.
    void SetTitleBoxEnabled(bool enabled);
    void SetOnTop(bool onTop);

    ClickBox& StatusBox(int index) { return *status_[index]; }
    ClickBox& ControlButton(int index) { return *control_[index]; }
    DisplayBox& JumpBox() { return *jump_; }
    DisplayBox& VolumeBox() { return *volume_; }
    QLineEdit& TitleBox() { return *trackTitle_; }
    QLabel& StatusLabel() { return *cdStatus_; }
    PanelLabel& ModeLamp(int index) { return *yCDMode_[index]; }
    PanelLabel& ModeCaption(int index) { return *yCDMControl_[index]; }
    PanelLabel& MixerLamp() { return *yDisplay2_; }
    // The panel of the last render; null before it.
    const Panel* ShownPanel() const { return shown_; }

    // The CloseReason of the next close: the window manager's close unless the shell says
    // otherwise just before closing.
    void SetCloseReason(int reason) { closeReason_ = reason; }

  protected:
    void BackgroundRightPress() override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildDisplayPanel(QWidget* panel);
    void BuildModePanel(QWidget* panel);

    std::array<ClickBox*, 9> status_{};
    std::array<std::uint32_t, 9> statusSeen_{};
    std::array<ClickBox*, 11> control_{};
    std::array<ButtonFace, 11> faceShown_{};
    std::array<PanelLabel*, 6> yCDMode_{};
    std::array<PanelLabel*, 6> yCDMControl_{};
    PanelLabel* yDisplay2_ = nullptr;
    ClickBox* volume_ = nullptr;
    std::uint32_t volumeSeen_ = 0;
    ClickBox* jump_ = nullptr;
    std::uint32_t jumpSeen_ = 0;
    int contrastShown_ = -1;
    QLabel* cdStatus_ = nullptr;
    QLineEdit* trackTitle_ = nullptr;
    QWidget* controlBox_ = nullptr;
    int closeReason_ = kCloseFromWindow;
    const Panel* shown_ = nullptr;
};

}  // namespace tavr
