// A display box of the panel: a fixed-size widget that shows its own persistent image. The
// drawing routines draw into that image and refresh the widget once; a paint only puts the
// image back on the screen.
#pragma once

#include <QWidget>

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

  signals:
    // The mouse events the panel's boxes and buttons answer to; positions in box pixels.
    void MousePressed(Qt::MouseButton button, QPoint position);
    // A press and release of the same button inside the box.
    void Clicked(Qt::MouseButton button);
    void DoubleClicked(Qt::MouseButton button);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    BoxImage box_;
    Qt::MouseButton pressed_ = Qt::NoButton;
};

// The routines of Drawing.h for a box on the screen: draw, then refresh the box once.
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
