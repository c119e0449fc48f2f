#include "ui/PanelWidgets.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "playback/Player.h"
#include "shell/CommandLine.h"
#include "ui/KeyMap.h"
#include "ui/WindowDoor.h"

namespace tavr {

QColor ColourOf(std::int32_t windowsColour) {
    const auto value = static_cast<std::uint32_t>(windowsColour);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

PanelWindow::PanelWindow(WindowDoor& door, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), door_(door) {
    setAcceptDrops(true);
    startDrag = [this] {
        if (windowHandle() != nullptr) windowHandle()->startSystemMove();
    };
}

bool PanelWindow::OnBackground(const QMouseEvent& event) const {
    // A control that ignored the press hands it on with the position in this window: it is
    // still over that control. Captions are transparent for the mouse and count as background.
    return childAt(event.position().toPoint()) == nullptr;
}

void PanelWindow::mousePressEvent(QMouseEvent* event) {
    dragArmed_ = false;
    if (!OnBackground(*event)) {
        event->accept();  // a control's press ends here: no drag, no title-bar mode
        return;
    }
    if (event->button() == Qt::LeftButton) dragArmed_ = true;
    if (event->button() == Qt::RightButton) BackgroundRightPress();
    event->accept();
}

void PanelWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragArmed_ && event->buttons() == Qt::LeftButton) {
        // The window manager takes the pointer from here on: the release never reaches us.
        dragArmed_ = false;
        startDrag();
    }
    event->accept();
}

void PanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragArmed_ = false;
    event->accept();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    // The window sees every key its controls let through: they keep only Tab, and Space and
    // Enter while the keyboard walk frames one of them (ui/Accessibility.h).
    event->accept();
    if (event->key() == Qt::Key_F1) {
        door_.ShowHelp();
        return;
    }
    // The letters act the same with any modifiers, so Ctrl+O, the desktop's usual Open, is O.
    if (event->key() == Qt::Key_O) {
        door_.ChooseDisc();
        return;
    }
    const WindowsKey key = MapKey(*event);
    if (key.code != 0)
        door_.Run([key](Player& player) { player.HandleKey(key.code, key.modifiers); });
}

std::optional<std::string> DroppedDiscImage(const QMimeData& data) {
    if (!data.hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = urls.front().toLocalFile();
    if (!QDir::isAbsolutePath(path) || !IsDiscImageName(path.toStdString())) return std::nullopt;
    return path.toStdString();
}

void PanelWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedDiscImage(*event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void PanelWindow::dragMoveEvent(QDragMoveEvent* event) {
    // The whole window takes the drop, also over its boxes and buttons.
    if (DroppedDiscImage(*event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void PanelWindow::dropEvent(QDropEvent* event) {
    const auto path = DroppedDiscImage(*event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // After the drop has returned to the dragging program: the open may show a message box,
    // which must not hold the other program's drag.
    QTimer::singleShot(0, this, [this, disc = *path] { door_.OpenDisc(disc); });
}

PanelLabel::PanelLabel(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
}

void PanelLabel::SetBackColour(std::int32_t windowsColour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, ColourOf(windowsColour));
    setPalette(p);
    setAutoFillBackground(true);
}

void PanelLabel::SetForeColour(std::int32_t windowsColour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColourOf(windowsColour));
    setPalette(p);
}

void PanelLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) {
        onClick();
        event->accept();
        return;
    }
    event->ignore();  // the window behind handles drags and right presses
}

void PanelLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onDoubleClick) {
        onDoubleClick();
        event->accept();
        return;
    }
    event->ignore();
}

ClickBox::ClickBox(QSize pixels, QWidget* parent) : DisplayBox(pixels, parent) {}

void ClickBox::mousePressEvent(QMouseEvent* event) {
    if (onPress) onPress(event);
    if (event->button() == Qt::LeftButton && (onClick || onDoubleClick)) {
        event->accept();
        return;
    }
    if (!onPress) event->ignore();
}

void ClickBox::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag that began on the box reaches it: Qt gives the moves to the pressed widget.
    if (onMove && event->buttons() != Qt::NoButton) {
        onMove(event);
        event->accept();
        return;
    }
    event->ignore();
}

void ClickBox::mouseReleaseEvent(QMouseEvent* event) {
    if (afterDoubleClick_) {
        // The release that ends a double-click is not a click of its own.
        afterDoubleClick_ = false;
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && onClick &&
        rect().contains(event->position().toPoint())) {
        onClick();
        event->accept();
        return;
    }
    event->ignore();
}

void ClickBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers press, release, double-click, release: the first release already gave the
    // click; the double-click follows it, and the last release gives nothing.
    if (event->button() == Qt::LeftButton && (onDoubleClick || onClick)) {
        afterDoubleClick_ = true;
        if (onDoubleClick) onDoubleClick();
        event->accept();
        return;
    }
    event->ignore();
}

void RenderBox(ClickBox& box, const PanelBox& model, std::uint32_t& seen, bool contrastChanged,
               int contrast) {
    if (model.drawCount == seen && !contrastChanged) return;
    seen = model.drawCount;
    if (model.drawn == DrawRoutine::None) return;
    box.SetTag(model.drawnValue);
    const DrawSource source{&PanelStrips(), contrast, nullptr};
    switch (model.drawn) {
        case DrawRoutine::BigNumber:
            DrawBigNumber(box, model.flag, source);
            break;
        case DrawRoutine::SmallNumber:
            DrawSmallNumber(box, model.flag, source);
            break;
        case DrawRoutine::BigTime:
            DrawBigTime(box, model.flag, source);
            break;
        case DrawRoutine::SmallTime:
            DrawSmallTime(box, model.flag, source);
            break;
        case DrawRoutine::VolumeBar:
            DrawVolumeBar(box, source);
            break;
        case DrawRoutine::JumpGrid:
        case DrawRoutine::None:
            break;
    }
}

void RenderVolumeBar(ClickBox& bar, const PanelBox& model, const std::string& toolTip,
                     std::uint32_t& seen) {
    RenderBox(bar, model, seen, false, 0);
    const QString tip = QString::fromStdString(toolTip);
    if (bar.toolTip() != tip) bar.setToolTip(tip);
}

void RenderFace(ClickBox& button, const ButtonFace& face, ButtonFace& shown, FaceSet set) {
    if (face == shown) return;
    shown = face;
    if (ZControlActive(face.image, set).isNull()) return;
    // The face is taken again at the box's scale whenever that changes.
    button.Draw([face, set](DisplayBox& box) {
        const QImage& picture = face.disabled ? ZControlDisabled(face.image, set, box.Scale())
                                              : ZControlActive(face.image, set, box.Scale());
        DrawPicture(box.Box(), picture);
    });
}

}  // namespace tavr
