// The notification-area icon on the desktop's tray: the engine's NotifyIcon over
// QSystemTrayIcon. Activations become button codes for the engine's NotifyIconCallBack; the
// pop-up menu is built from the engine's menu model and its items reach the engine through
// the window door, as the windows' controls do.
#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QSystemTrayIcon>
#include <QTimer>
#include <array>
#include <memory>

#include "playback/NotifyIcon.h"
#include "playback/Panel.h"
#include "tray/ClickClassifier.h"

namespace tavr {

class WindowDoor;

class TrayIcon : public QObject, public NotifyIcon {
    Q_OBJECT
  public:
    TrayIcon(WindowDoor& door, const Panel& panel);
    ~TrayIcon() override;

    // NotifyIcon
    bool Create(const std::string& toolTip) override;
    void SetToolTip(const std::string& toolTip) override;
    void Destroy() override;
    void PopUpMenu() override;

    // What an activation of the icon does; the desktop's activations come here.
    void Activate(TrayActivation activation);

    // The pop-up menu as last brought up to the model, and the icon while it exists.
    QMenu& Menu() { return menu_; }
    QAction* RipAction() const { return rip_; }
    QSystemTrayIcon* Icon() const { return icon_.get(); }
    bool OnSessionBus() const { return onBus_; }

  protected:
    // The second press of a right or middle double-click, which the toolkit's tray widget
    // takes as a double-click and reports no activation for.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenu();
    void UpdateMenu();
    void ShowMenu();

    WindowDoor& door_;
    const Panel& panel_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QMenu menu_;
    std::array<QAction*, 4> control_{};
    QMenu* trackMenu_ = nullptr;
    QMenu* playModeMenu_ = nullptr;
    QAction* playCycle_ = nullptr;
    std::array<QAction*, 5> playMode_{};
    QAction* openDisc_ = nullptr;
    QAction* titleEdit_ = nullptr;
    QAction* mixer_ = nullptr;
    QAction* rip_ = nullptr;
    QAction* fullPlayer_ = nullptr;
    // The icon is a StatusNotifierItem on the session bus, not a window in an X tray.
    bool onBus_ = false;
    // A right press opens the menu only once no second press made it a double-click.
    QTimer menuDelay_;
    QPoint menuAt_;
    ClickClassifier classifier_;
    QElapsedTimer clock_;
};

}  // namespace tavr
