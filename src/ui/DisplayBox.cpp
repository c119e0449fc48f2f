#include "ui/DisplayBox.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace tavr {

DisplayBox::DisplayBox(QSize pixels, QWidget* parent) : QWidget(parent), box_(pixels) {
    setFixedSize(pixels);
    // The image covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DisplayBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(event->rect(), box_.Image, event->rect());
}

void DisplayBox::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button();
    emit MousePressed(event->button(), event->position().toPoint());
}

void DisplayBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == pressed_ && rect().contains(event->position().toPoint());
    pressed_ = Qt::NoButton;
    if (click) emit Clicked(event->button());
}

void DisplayBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is no new click: the release after it is ignored.
    pressed_ = Qt::NoButton;
    emit DoubleClicked(event->button());
}

void DrawBigNumber(DisplayBox& box, int flag, const DrawSource& source) {
    DrawBigNumber(box.Box(), flag, source);
    box.update();
}

void DrawSmallNumber(DisplayBox& box, int flag, const DrawSource& source) {
    DrawSmallNumber(box.Box(), flag, source);
    box.update();
}

void DrawBigTime(DisplayBox& box, int flag, const DrawSource& source) {
    DrawBigTime(box.Box(), flag, source);
    box.update();
}

void DrawSmallTime(DisplayBox& box, int flag, const DrawSource& source) {
    DrawSmallTime(box.Box(), flag, source);
    box.update();
}

void DrawVolumeBar(DisplayBox& box, const DrawSource& source) {
    DrawVolumeBar(box.Box(), source);
    box.update();
}

void DrawJumpGrid(DisplayBox& box, int trackCount, int currentTrack,
                  std::span<const std::int32_t, 8> bookmarks,
                  std::span<const std::int16_t, 40> trackSelected, const DrawSource& source) {
    DrawJumpGrid(box.Box(), trackCount, currentTrack, bookmarks, trackSelected, source);
    box.update();
}

void DrawPicture(DisplayBox& box, const QImage& picture, const DrawSource& source) {
    DrawPicture(box.Box(), picture, source);
    box.update();
}

}  // namespace tavr
