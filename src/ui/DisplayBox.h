// A display box of the panel: a fixed-size widget that shows its own persistent image. The
// drawing routines draw into that image and refresh the widget once; a paint only puts the
// image back on the screen. The image holds the device pixels of the screen the box is on;
// when the box moves to a screen of another scale, the last drawing is made again there.
#pragma once

#include <QWidget>
#include <functional>

#include "display/Drawing.h"

namespace tavr {

class DisplayBox : public QWidget {
    Q_OBJECT

  public:
    // A black box of `pixels`; the widget keeps exactly that size.
    explicit DisplayBox(QSize pixels, QWidget* parent = nullptr);

    BoxImage& Box() { return box_; }
    const BoxImage& Box() const { return box_; }
    const std::string& Tag() const { return box_.Tag; }
    void SetTag(std::string tag) { box_.Tag = std::move(tag); }
    const QImage& Image() const { return box_.Image; }

    // The device pixel ratio the image is drawn at.
    qreal Scale() const { return box_.Image.devicePixelRatio(); }
    // Runs a drawing into the box at its scale, keeps it to run again when the scale changes,
    // and refreshes the box.
    void Draw(std::function<void(DisplayBox&)> drawing);

  signals:
    // The mouse events the panel's boxes and buttons answer to; positions in box pixels.
    void MousePressed(Qt::MouseButton button, QPoint position);
    // A press and release of the same button inside the box.
    void Clicked(Qt::MouseButton button);
    void DoubleClicked(Qt::MouseButton button);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // A fresh black image at the widget's device pixel ratio if that changed.
    bool NewImageAtScale();
    // The same, with the last drawing made again in it.
    void FollowScale();

    QSize pixels_;
    BoxImage box_;
    std::function<void(DisplayBox&)> drawing_;
    Qt::MouseButton pressed_ = Qt::NoButton;
};

// The routines of Drawing.h for a box on the screen: draw, then refresh the box once. The
// panel's own strips are taken at the box's scale.
void DrawBigNumber(DisplayBox& box, int flag, const DrawSource& source = {});
void DrawSmallNumber(DisplayBox& box, int flag, const DrawSource& source = {});
void DrawBigTime(DisplayBox& box, int flag, const DrawSource& source = {});
void DrawSmallTime(DisplayBox& box, int flag, const DrawSource& source = {});
void DrawVolumeBar(DisplayBox& box, const DrawSource& source = {});
void DrawJumpGrid(DisplayBox& box, int trackCount, int currentTrack,
                  std::span<const std::int32_t, 8> bookmarks,
                  std::span<const std::int16_t, 40> trackSelected, const DrawSource& source = {});
void DrawPicture(DisplayBox& box, const QImage& picture, const DrawSource& source = {});

}  // namespace tavr
