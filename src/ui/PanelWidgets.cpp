#include "ui/PanelWidgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "ui/KeyMap.h"
#include "ui/PlayerActions.h"

namespace tavr {

QColor ColourOf(std::int32_t windowsColour) {
    const auto value = static_cast<std::uint32_t>(windowsColour);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

bool DragWindow(QWidget& window, const QMouseEvent& event) {
    if (event.buttons() != Qt::LeftButton || window.windowHandle() == nullptr) return false;
    window.windowHandle()->startSystemMove();
    return true;
}

void RouteKey(PlayerActions& actions, QKeyEvent& event) {
    // The window sees every key its boxes let through (none of them uses keys).
    event.accept();
    if (event.key() == Qt::Key_F1) {
        actions.ShowHelp();
        return;
    }
    const WindowsKey key = MapKey(event);
    if (key.code != 0) actions.KeyDown(key.code, key.modifiers);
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

}  // namespace tavr
