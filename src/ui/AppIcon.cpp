/*
 * Builds the program's icon without image files: one design is painted onto transparent square
 * pixmaps of six sizes, and all of them go into one QIcon so that each place that shows it can
 * take the nearest size.
 */
#include "ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace tavr {

namespace {

// The same picture as assets/tavrine.svg: a disc glowing on the dark panel.
QPixmap IconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is on a 64-unit grid scaled to the pixmap. At 16 pixels one unit is a
    // quarter pixel, and at 128 it is two.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(6, 6, 52, 52), 7, 7);
    p.setBrush(QColor(0x1C, 0x1C, 0x1C));
    p.setPen(QPen(QColor(0, 0xC0, 0), 2));
    p.drawEllipse(QPointF(32, 30), 20, 20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0x60, 0), 1.5));
    p.drawEllipse(QPointF(32, 30), 13, 13);
    p.setBrush(Qt::black);
    p.setPen(QPen(QColor(0, 0xFF, 0), 2));
    p.drawEllipse(QPointF(32, 30), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0xFF, 0));
    p.drawRect(QRectF(14, 52, 36, 3));
    p.setBrush(QColor(0xFF, 0xFF, 0));
    p.drawRect(QRectF(40, 52, 10, 3));
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(IconPixmap(size));
    return icon;
}

}  // namespace tavr
