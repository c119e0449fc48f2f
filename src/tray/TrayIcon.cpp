#include "tray/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "playback/Player.h"
#include "ui/WindowDoor.h"

namespace tavr {

namespace {

void Apply(QAction* action, const MenuItem& item) {
    action->setText(QString::fromStdString(item.caption));
    action->setEnabled(item.enabled);
    action->setChecked(item.checked);
}

}  // namespace

TrayIcon::TrayIcon(WindowDoor& door, const Panel& panel)
    : door_(door), panel_(panel), classifier_(QApplication::doubleClickInterval()) {
    clock_.start();
    menuDelay_.setSingleShot(true);
    menuDelay_.setInterval(QApplication::doubleClickInterval());
    connect(&menuDelay_, &QTimer::timeout, this, &TrayIcon::ShowMenu);
    BuildMenu();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::BuildMenu() {
    for (int i = 0; i < 4; ++i) {
        control_[i] = menu_.addAction(QString());
        connect(control_[i], &QAction::triggered, this,
                [this, i] { door_.Run([i](Player& player) { player.MenuRemoteControl(i); }); });
    }
    control_[3]->setCheckable(true);
    menu_.addSeparator();
    // Beside the drive's own buttons: another disc, from a file. The dialog is the window's.
    openDisc_ = menu_.addAction(QString::fromUtf8("Open Disc Image\u2026"));
    connect(openDisc_, &QAction::triggered, this, [this] { door_.ChooseDisc(); });
    menu_.addSeparator();

    trackMenu_ = menu_.addMenu("Track");
    const auto addTrack = [this](const char* caption, int index) {
        QAction* action = trackMenu_->addAction(caption);
        connect(action, &QAction::triggered, this, [this, index] {
            door_.Run([index](Player& player) { player.MenuRemoteTrack(index); });
        });
    };
    addTrack("Previous", 4);
    addTrack("Next", 5);
    trackMenu_->addSeparator();
    addTrack("First", 11);
    addTrack("Last", 12);
    menu_.addSeparator();

    playModeMenu_ = menu_.addMenu("Play Mode");
    playCycle_ = playModeMenu_->addAction("Cyclic");
    playCycle_->setCheckable(true);
    connect(playCycle_, &QAction::triggered, this,
            [this] { door_.Run([](Player& player) { player.MenuRemotePlayCycle(); }); });
    playModeMenu_->addSeparator();
    for (int i = 0; i < 5; ++i) {
        playMode_[i] = playModeMenu_->addAction(QString());
        playMode_[i]->setCheckable(true);
        connect(playMode_[i], &QAction::triggered, this,
                [this, i] { door_.Run([i](Player& player) { player.MenuRemotePlayMode(i); }); });
    }
    menu_.addSeparator();

    titleEdit_ = menu_.addAction("Title Editor");
    titleEdit_->setCheckable(true);
    connect(titleEdit_, &QAction::triggered, this,
            [this] { door_.Run([](Player& player) { player.MenuRemoteTitleEdit(); }); });
    mixer_ = menu_.addAction("Mixer");
    mixer_->setCheckable(true);
    connect(mixer_, &QAction::triggered, this,
            [this] { door_.Run([](Player& player) { player.MenuRemoteMixer(); }); });
    // The disc in the drive to FLAC files, by tavr-rip in a window of its own. Offered also
    // without a disc, as the file dialog is: the window then says there is none.
    rip_ = menu_.addAction(QString::fromUtf8("Rip to FLAC\u2026"));
    connect(rip_, &QAction::triggered, this, [this] { door_.RipDisc(); });
    // What a right double-click does on an X notification area, where there is none: a desktop
    // that shows the menu itself opens it on the first right press. Shown there only.
    fullPlayer_ = menu_.addAction("Full Player");
    fullPlayer_->setVisible(false);
    connect(fullPlayer_, &QAction::triggered, this, [this] {
        door_.Run([](Player& player) { player.NotifyIconCallBack(kIconRightDouble); });
    });
    menu_.addSeparator();
    QAction* exit = menu_.addAction("Exit");
    connect(exit, &QAction::triggered, this,
            [this] { door_.Run([](Player& player) { player.MenuRemoteExit(); }); });

    // The model may have changed since the last right click (a play-mode key, the drive).
    connect(&menu_, &QMenu::aboutToShow, this, &TrayIcon::UpdateMenu);
    UpdateMenu();
}

void TrayIcon::UpdateMenu() {
    for (int i = 0; i < 4; ++i)
        Apply(control_[i], panel_.mnuRemoteControl[i]);
    trackMenu_->setTitle(QString::fromStdString(panel_.mnuRemoteTrackMenu.caption));
    trackMenu_->setEnabled(panel_.mnuRemoteTrackMenu.enabled);
    playModeMenu_->setTitle(QString::fromStdString(panel_.mnuRemotePlayModeMenu.caption));
    playModeMenu_->setEnabled(panel_.mnuRemotePlayModeMenu.enabled);
    Apply(playCycle_, panel_.mnuRemotePlayCycle);
    for (int i = 0; i < 5; ++i)
        Apply(playMode_[i], panel_.mnuRemotePlayMode[i]);
    Apply(titleEdit_, panel_.mnuRemoteTitleEdit);
    Apply(mixer_, panel_.mnuRemoteMixer);
}

bool TrayIcon::Create(const std::string& toolTip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    icon_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
    icon_->setToolTip(QString::fromStdString(toolTip));
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                    case QSystemTrayIcon::Trigger:
                        Activate(TrayActivation::Left);
                        break;
                    case QSystemTrayIcon::DoubleClick:
                        Activate(TrayActivation::LeftDouble);
                        break;
                    case QSystemTrayIcon::Context:
                        Activate(TrayActivation::Right);
                        break;
                    case QSystemTrayIcon::MiddleClick:
                        Activate(TrayActivation::Middle);
                        break;
                    case QSystemTrayIcon::Unknown:
                        break;
                }
            });
    icon_->show();
    // On an X notification area the icon is a widget of the toolkit's own: a second press
    // of a button within the double-click interval reaches it as a double-click, which it
    // reports for the left button only. The right and middle ones are taken from there.
    qApp->installEventFilter(this);
    // Without one the toolkit has put the icon on the session bus (a StatusNotifierItem),
    // where the desktop shows the menu itself: it is handed over, and its items reach the
    // engine as from the menu the icon pops up on X. Clicks come as activations alike.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    onBus_ = std::none_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
        return qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0;
    });
    fullPlayer_->setVisible(onBus_);
    if (onBus_) icon_->setContextMenu(&menu_);
    return true;
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonDblClick || !icon_ || !watched->isWidgetType())
        return false;
    if (qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0) return false;
    switch (static_cast<QMouseEvent*>(event)->button()) {
        case Qt::RightButton:
            Activate(TrayActivation::Right);
            return true;
        case Qt::MiddleButton:
            Activate(TrayActivation::Middle);
            return true;
        default:
            return false;  // the left one the toolkit reports itself
    }
}

void TrayIcon::SetToolTip(const std::string& toolTip) {
    if (icon_) icon_->setToolTip(QString::fromStdString(toolTip));
}

void TrayIcon::Destroy() {
    qApp->removeEventFilter(this);
    menuDelay_.stop();
    menu_.hide();
    if (icon_) icon_->hide();
    icon_.reset();
    onBus_ = false;
}

void TrayIcon::Activate(TrayActivation activation) {
    const QPoint at = QCursor::pos();
    for (const std::int16_t code : classifier_.Activate(activation, clock_.elapsed())) {
        // The second right press makes a double-click: the menu of the first stays shut.
        if (code == kIconRightDouble) menuDelay_.stop();
        menuAt_ = at;
        door_.Run([code](Player& player) { player.NotifyIconCallBack(code); });
    }
}

void TrayIcon::PopUpMenu() {
    // Opened once the engine's action has returned and no second press has come; the menu's
    // own items then reach the engine as new actions.
    menuDelay_.start();
}

void TrayIcon::ShowMenu() {
    UpdateMenu();
    menu_.popup(menuAt_);
}

}  // namespace tavr
