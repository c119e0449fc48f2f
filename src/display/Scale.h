// The panel's artwork at the screen's scale. Every measure of the panel is in logical pixels;
// an image for a screen with a device pixel ratio holds device pixels. A logical pixel at x
// covers the device columns from DevicePixel(x) up to DevicePixel(x + 1), so at fractional
// scales some art pixels are one device pixel wider than others, but every edge falls on a
// whole device pixel and nothing is blurred.
#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

namespace tavr {

int DevicePixel(int logical, qreal scale);
QSize DeviceSize(QSize logical, qreal scale);

// A black image of `logical` size at the scale, its device pixel ratio set.
QImage ScaledImage(QSize logical, qreal scale);

// The logical size of an image with a device pixel ratio.
QSize LogicalSize(const QImage& image);

// Fills the device pixels of the logical pixel (x, y); pixels off the image are skipped.
void FillArtPixel(QImage& image, int x, int y, QRgb colour, qreal scale);

// The dotted ghost of an unlit segment or LED: of the device pixels of the logical pixel
// (x, y), those on a checkerboard of the device grid that starts with a dot at the logical
// `originX` (the glyph's left edge) get the colour. At 1x that is every other logical pixel;
// at higher scales the dots stay one device pixel fine.
void FillArtDots(QImage& image, int x, int y, QRgb colour, qreal scale, int originX = 0);

}  // namespace tavr
