/*
 * Builds the small frameless, always-on-top player: two status digit boxes on black plates, four
 * control buttons and a size button whose face is drawn here. Clicks reach the player through
 * door_. Render redraws only the boxes and faces whose model changed, and keeps the panel's
 * address. Closing the window goes to the door rather than hiding it.
 */
#include "ui/MiniPlayerWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "display/ButtonFaces.h"
#include "playback/Player.h"
#include "ui/Accessibility.h"
#include "ui/PlayerAccess.h"
#include "ui/PlayerWindow.h"
#include "ui/WindowDoor.h"

namespace tavr {

MiniPlayerWindow::MiniPlayerWindow(WindowDoor& door)
    : PanelWindow(door, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("MiniCDPlayer");
    setWindowTitle("Tavrine");
    setFixedSize(Pixels(1290), Pixels(600));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
    setPalette(p);
    setAutoFillBackground(true);

    // Status(0) and Status(1) sit on black plates of their regions.
    const QRect regions[2] = {QRect(Pixels(60), Pixels(60), Pixels(420), Pixels(270)),
                              QRect(Pixels(480), Pixels(60), Pixels(720), Pixels(270))};
    // Each box is centred in its plate: the offset is half of the plate size minus the box size,
    // on each axis.
    const QSize sizes[2] = {kSmallNumberBox, kSmallTimeBox};
    for (int i = 0; i < 2; ++i) {
        auto* plate = new QWidget(this);
        plate->setGeometry(regions[i]);
        QPalette bp = plate->palette();
        bp.setColor(QPalette::Window, Qt::black);
        plate->setPalette(bp);
        plate->setAutoFillBackground(true);
        auto* box = new ClickBox(sizes[i], plate);
        box->setObjectName(QString("Status%1").arg(i));
        box->move((regions[i].width() - sizes[i].width()) / 2,
                  (regions[i].height() - sizes[i].height()) / 2);
        box->onDoubleClick = [this] { door_.Run([](Player& p) { p.DisplayDoubleClick(); }); };
        status_[i] = box;
    }

    // The buttons are placed 240 panel units apart before Pixels scales them.
    const int lefts[4] = {60, 300, 540, 780};
    for (int i = 0; i < 4; ++i) {
        auto* button =
            new ClickBox(ControlFaceSize(i == 0 ? kCloseTrayFace : i, FaceSet::Mini), this);
        button->setObjectName(QString("Control%1").arg(i));
        button->move(Pixels(lefts[i]), Pixels(345));
        button->setCursor(Qt::PointingHandCursor);
        button->onClick = [this, i] { door_.Run([i](Player& p) { p.ControlClick(i); }); };
        button->onDoubleClick = [this, i] {
            door_.Run([i](Player& p) { p.ControlDoubleClick(i); });
        };
        control_[i] = button;
        // Image -1 cannot match a model face, so the first Render draws every button.
        faceShown_[i] = ButtonFace{false, -1};
    }

    auto* size = new ClickBox(QSize(Pixels(180), Pixels(225)), this);
    size->setObjectName("SizeButton");
    size->move(Pixels(1020), Pixels(345));
    size->setToolTip("Full player");
    size->setCursor(Qt::PointingHandCursor);
    // The face is a dark fill with a light grey rectangle outline: columns 2 and width-3, rows 3
    // and height-4, inset from the box edges.
    QImage face(size->size(), QImage::Format_RGB32);
    face.fill(QColor(0x30, 0x30, 0x30));
    for (int y = 3; y < face.height() - 3; ++y) {
        face.setPixel(2, y, qRgb(0xC0, 0xC0, 0xC0));
        face.setPixel(face.width() - 3, y, qRgb(0xC0, 0xC0, 0xC0));
    }
    for (int x = 2; x < face.width() - 2; ++x) {
        face.setPixel(x, 3, qRgb(0xC0, 0xC0, 0xC0));
        face.setPixel(x, face.height() - 4, qRgb(0xC0, 0xC0, 0xC0));
    }
    DrawPicture(*size, face);
    // Index 0 asks the door for the full player.
    size->onClick = [this] { door_.SwitchPlayer(0); };
    DescribeMiniPlayerWindow(*this, door_);
}

void MiniPlayerWindow::Render(const Panel& panel, int contrast) {
    // contrastShown_ starts at -1, so the first Render redraws both boxes unless the contrast
    // passed is -1 too.
    const bool contrastChanged = contrast != contrastShown_;
    for (int i = 0; i < 2; ++i)
        RenderBox(*status_[i], panel.MiniStatus[i], statusSeen_[i], contrastChanged, contrast);
    // Stored only after both boxes have seen the flag, so each redraws at the same new contrast.
    contrastShown_ = contrast;
    for (int i = 0; i < 4; ++i)
        RenderFace(*control_[i], panel.MiniControl[i], faceShown_[i], FaceSet::Mini);
    // Only the address is kept, so the panel must outlive its use through ShownPanel.
    shown_ = &panel;
    NotifyAccessibleChanges(this);
}

void MiniPlayerWindow::showEvent(QShowEvent* event) {
    setFixedWidth(Pixels(1290));
    QWidget::showEvent(event);
}

void MiniPlayerWindow::closeEvent(QCloseEvent* event) {
    // Its close button or Alt+F4 ends the program as the main window's close does; hiding
    // only would leave the program running with no window. The shut-down hides it.
    event->ignore();
    door_.SmallPlayerClosed();
}

void MiniPlayerWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Topmost whenever it becomes active, whatever the main window's setting says.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) raise();
}

}  // namespace tavr
