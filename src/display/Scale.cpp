/*
 * Maps logical pixels to device pixels by rounding each logical edge times the scale, and builds
 * black images carrying a device pixel ratio. Both fill functions go through FillDevicePixels,
 * which paints the device rectangle between the rounded edges of one logical pixel; the dotted
 * variant keeps only a checkerboard of it.
 */
#include "display/Scale.h"

#include <cmath>

namespace tavr {

int DevicePixel(int logical, qreal scale) {
    // Rounds half up: at scale 1.5 the edges 0, 1, 2, 3 map to 0, 2, 3, 5, so the logical pixels
    // are 2, 1 and 2 device pixels wide.
    return static_cast<int>(std::floor(logical * scale + 0.5));
}

QSize DeviceSize(QSize logical, qreal scale) {
    return {DevicePixel(logical.width(), scale), DevicePixel(logical.height(), scale)};
}

QImage ScaledImage(QSize logical, qreal scale) {
    QImage image(DeviceSize(logical, scale), QImage::Format_RGB32);
    // Opaque black, so an unpainted part of a strip or box shows as black.
    image.fill(0xFF000000);
    image.setDevicePixelRatio(scale);
    return image;
}

QSize LogicalSize(const QImage& image) {
    const qreal scale = image.devicePixelRatio();
    // Rounds to the nearest whole logical pixel, undoing DeviceSize's rounding.
    return {static_cast<int>(std::lround(image.width() / scale)),
            static_cast<int>(std::lround(image.height() / scale))};
}

namespace {

template <typename Keep>
void FillDevicePixels(QImage& image, int x, int y, QRgb colour, qreal scale, Keep keep) {
    const int left = DevicePixel(x, scale), right = DevicePixel(x + 1, scale);
    const int top = DevicePixel(y, scale), bottom = DevicePixel(y + 1, scale);
    for (int dy = top; dy < bottom; ++dy) {
        for (int dx = left; dx < right; ++dx) {
            // Off-image pixels, such as negative coordinates, are dropped by valid() instead of
            // being written.
            if (keep(dx, dy) && image.valid(dx, dy)) image.setPixel(dx, dy, colour);
        }
    }
}

}  // namespace

void FillArtPixel(QImage& image, int x, int y, QRgb colour, qreal scale) {
    FillDevicePixels(image, x, y, colour, scale, [](int, int) { return true; });
}

void FillArtDots(QImage& image, int x, int y, QRgb colour, qreal scale, int originX) {
    const int origin = DevicePixel(originX, scale);
    // Parity is counted from the origin's device column, so that column gets a dot on device row 0
    // wherever the glyph sits; an odd negative difference yields -1, which also counts as no dot.
    FillDevicePixels(image, x, y, colour, scale,
                     [origin](int dx, int dy) { return (dx - origin + dy) % 2 == 0; });
}

}  // namespace tavr
