/*
 * Keeps a panel display's picture in a BoxImage at the device pixel ratio of the widget's screen,
 * and turns mouse input into press, click and double-click signals in box pixels. Draw stores the
 * drawing closure, remakes the image if the scale changed, runs the closure and queues one
 * repaint. Screen-change events and each paint check the scale again and replay the stored
 * closure, so the picture follows the box to another screen. The free Draw* wrappers copy their
 * arguments into such closures, swapping the panel's default strips for the set at the box's scale
 * at run time.
 */
#include "ui/DisplayBox.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>

namespace tavr {

// The image starts at whatever ratio the widget reports at construction; a later scale change
// replaces it.
DisplayBox::DisplayBox(QSize pixels, QWidget* parent)
    : QWidget(parent), pixels_(pixels), box_(pixels, devicePixelRatioF()) {
    setFixedSize(pixels);
    // The image covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DisplayBox::Draw(std::function<void(DisplayBox&)> drawing) {
    // The closure is stored before it runs, so a later scale change can replay it. When the scale
    // is unchanged the old image is kept, and the drawing paints over what is already there.
    drawing_ = std::move(drawing);
    NewImageAtScale();
    drawing_(*this);
    update();
}

bool DisplayBox::NewImageAtScale() {
    const qreal scale = devicePixelRatioF();
    // The comparison is exact. Moving from a 1.0 screen to a 2.0 one makes a new image of twice
    // the device pixels and returns true; the same ratio returns false and keeps the image.
    if (scale == Scale()) return false;
    // The fresh BoxImage would lose the tag, so it is carried over by moving it out and back.
    std::string tag = std::move(box_.Tag);
    box_ = BoxImage(pixels_, scale);
    box_.Tag = std::move(tag);
    return true;
}

void DisplayBox::FollowScale() {
    // Nothing is replayed before the first Draw, so a box that was never drawn stays black.
    if (NewImageAtScale() && drawing_) drawing_(*this);
}

bool DisplayBox::event(QEvent* event) {
    // Sent when the widget's window moves to another screen. The repaint puts the image, redrawn
    // at the new scale, on screen.
    if (event->type() == QEvent::ScreenChangeInternal) {
        FollowScale();
        update();
    }
    return QWidget::event(event);
}

void DisplayBox::paintEvent(QPaintEvent*) {
    // A screen's scale can also change under a window that stays on it.
    FollowScale();
    QPainter painter(this);
    // Source mode copies the image's pixels, alpha included, without blending. This matches the
    // opaque-paint attribute, under which no cleared background lies beneath.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), box_.Image);
}

void DisplayBox::mousePressEvent(QMouseEvent* event) {
    // The button is kept so that the release can be matched against it.
    pressed_ = event->button();
    emit MousePressed(event->button(), event->position().toPoint());
}

void DisplayBox::mouseReleaseEvent(QMouseEvent* event) {
    // A press inside the box followed by a drag out and a release outside gives no Clicked. So
    // does a release of a button other than the one pressed.
    const bool click = event->button() == pressed_ && rect().contains(event->position().toPoint());
    pressed_ = Qt::NoButton;
    if (click) emit Clicked(event->button());
}

void DisplayBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is no new click: the release after it is ignored.
    pressed_ = Qt::NoButton;
    emit DoubleClicked(event->button());
}

namespace {

// The source with the panel's own strips swapped for the set at the box's scale.
DrawSource AtScale(const DisplayBox& box, DrawSource source) {
    // The strips are matched by address with the default instance. Any other strip set the caller
    // passed is used as it is.
    if (source.Strips == &PanelStrips()) source.Strips = &PanelStrips(box.Scale());
    return source;
}

}  // namespace

void DrawBigNumber(DisplayBox& box, int flag, const DrawSource& source) {
    // Flag and source are captured by value, so a replay after a scale change draws from the same
    // inputs.
    box.Draw([flag, source](DisplayBox& b) { DrawBigNumber(b.Box(), flag, AtScale(b, source)); });
}

void DrawSmallNumber(DisplayBox& box, int flag, const DrawSource& source) {
    box.Draw([flag, source](DisplayBox& b) { DrawSmallNumber(b.Box(), flag, AtScale(b, source)); });
}

void DrawBigTime(DisplayBox& box, int flag, const DrawSource& source) {
    box.Draw([flag, source](DisplayBox& b) { DrawBigTime(b.Box(), flag, AtScale(b, source)); });
}

void DrawSmallTime(DisplayBox& box, int flag, const DrawSource& source) {
    box.Draw([flag, source](DisplayBox& b) { DrawSmallTime(b.Box(), flag, AtScale(b, source)); });
}

void DrawVolumeBar(DisplayBox& box, const DrawSource& source) {
    box.Draw([source](DisplayBox& b) { DrawVolumeBar(b.Box(), AtScale(b, source)); });
}

void DrawJumpGrid(DisplayBox& box, int trackCount, int currentTrack,
                  std::span<const std::int32_t, 8> bookmarks,
                  std::span<const std::int16_t, 40> trackSelected, const DrawSource& source) {
    // The spans are copied into arrays owned by the closure, because the closure outlives the
    // caller's storage and may run again later.
    std::array<std::int32_t, 8> marks;
    std::array<std::int16_t, 40> selected;
    std::copy(bookmarks.begin(), bookmarks.end(), marks.begin());
    std::copy(trackSelected.begin(), trackSelected.end(), selected.begin());
    box.Draw([=](DisplayBox& b) {
        DrawJumpGrid(b.Box(), trackCount, currentTrack, marks, selected, AtScale(b, source));
    });
}

void DrawPicture(DisplayBox& box, const QImage& picture, const DrawSource& source) {
    // Unlike the other wrappers, the source goes in unchanged, without AtScale.
    box.Draw([picture, source](DisplayBox& b) { DrawPicture(b.Box(), picture, source); });
}

}  // namespace tavr
