// The small player MiniCDPlayer: track number, time in the track and four buttons.
#pragma once

#include <QWidget>
#include <array>

#include "playback/Panel.h"
#include "ui/PanelWidgets.h"

namespace tavr {

class WindowDoor;

class MiniPlayerWindow : public PanelWindow {
    Q_OBJECT
  public:
    explicit MiniPlayerWindow(WindowDoor& door);

    void Render(const Panel& panel, int contrast);

    ClickBox& StatusBox(int index) { return *status_[index]; }
    ClickBox& ControlButton(int index) { return *control_[index]; }
    // The panel of the last render; null before it.
    const Panel* ShownPanel() const { return shown_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::array<ClickBox*, 2> status_{};
    std::array<std::uint32_t, 2> statusSeen_{};
    std::array<ClickBox*, 4> control_{};
    std::array<ButtonFace, 4> faceShown_{};
    int contrastShown_ = -1;
    const Panel* shown_ = nullptr;
};

}  // namespace tavr
