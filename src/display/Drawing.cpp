#include "display/Drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/NumberText.h"
#include "display/Scale.h"

namespace tavr {

BoxImage::BoxImage(QSize size, qreal scale) : Image(ScaledImage(size, scale)) {}

namespace {

// Copies rectangles out of a strip into one box, replacing the pixels there, and counts them.
// Rectangles are given in logical pixels; the copy is made in device pixels, from the strip
// at its scale into the box at its own. At a fractional scale the same art pixel can be one
// device pixel wide in the strip and two in the box, so each box pixel takes its pixel from
// the same art pixel of the strip: the figure keeps its shape and its sharp edges. Where the
// strip and the box agree (always at whole scales) that is a plain copy.
class BlockCopier {
  public:
    BlockCopier(BoxImage& box, const DrawSource& source)
        : image_(box.Image), scale_(box.Image.devicePixelRatio()), count_(source.CopyCount) {
        if (image_.format() != QImage::Format_RGB32) image_.convertTo(QImage::Format_RGB32);
    }

    void Copy(const QImage& strip, int sx, int sy, int width, int height, int dx, int dy) {
        if (width <= 0 || height <= 0) return;
        if (strip.format() != QImage::Format_RGB32) {
            CopyDevice(strip.convertToFormat(QImage::Format_RGB32), sx, sy, width, height, dx, dy);
        } else {
            CopyDevice(strip, sx, sy, width, height, dx, dy);
        }
        if (count_) ++*count_;
    }

  private:
    // For each device position from D(to) up to D(to + length) in the box, the device position
    // of the same art pixel in the strip, or -1 where the strip has none.
    static std::vector<int> Lines(int from, int to, int length, qreal fromScale, qreal toScale,
                                  int limit) {
        std::vector<int> lines;
        for (int i = 0; i < length; ++i) {
            const int first = DevicePixel(from + i, fromScale);
            const int count = DevicePixel(from + i + 1, fromScale) - first;
            const int start = DevicePixel(to + i, toScale), end = DevicePixel(to + i + 1, toScale);
            for (int p = start; p < end; ++p) {
                const int line = count > 0 ? first + std::min(p - start, count - 1) : -1;
                lines.push_back(line >= 0 && line < limit ? line : -1);
            }
        }
        return lines;
    }

    void CopyDevice(const QImage& strip, int sx, int sy, int width, int height, int dx, int dy) {
        const qreal from = strip.devicePixelRatio();
        if (from == scale_ && scale_ == std::floor(scale_)) {
            const int k = static_cast<int>(scale_);
            CopyRect(strip, QRect(k * sx, k * sy, k * width, k * height), QPoint(k * dx, k * dy));
            return;
        }
        const std::vector<int> columns = Lines(sx, dx, width, from, scale_, strip.width());
        const std::vector<int> rows = Lines(sy, dy, height, from, scale_, strip.height());
        const int left = DevicePixel(dx, scale_), top = DevicePixel(dy, scale_);
        bool plain = !columns.empty() && columns.front() >= 0;
        for (std::size_t c = 1; plain && c < columns.size(); ++c)
            plain = columns[c] == columns[c - 1] + 1;
        // Pixels beyond the strip's or the box's edge are left as they are.
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const int y = top + r;
            if (rows[r] < 0 || y < 0 || y >= image_.height()) continue;
            const auto* in = reinterpret_cast<const QRgb*>(strip.constScanLine(rows[r]));
            auto* out = reinterpret_cast<QRgb*>(image_.scanLine(y));
            const int first = std::max(0, -left);
            const int last = std::min(static_cast<int>(columns.size()), image_.width() - left);
            if (plain) {
                if (last > first)
                    std::copy(in + columns[first], in + columns[first] + (last - first),
                              out + left + first);
                continue;
            }
            for (int c = first; c < last; ++c) {
                if (columns[c] >= 0) out[left + c] = in[columns[c]];
            }
        }
    }

    // Same scale, whole: the rectangle as it is, clipped to the strip and the box.
    void CopyRect(const QImage& strip, QRect source, QPoint target) {
        const QRect inStrip = source & strip.rect();
        QRect onBox =
            QRect(target + (inStrip.topLeft() - source.topLeft()), inStrip.size()) & image_.rect();
        if (onBox.isEmpty()) return;
        const QPoint shift = inStrip.topLeft() - (target + (inStrip.topLeft() - source.topLeft()));
        for (int y = onBox.top(); y <= onBox.bottom(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(strip.constScanLine(y + shift.y()));
            std::copy_n(in + onBox.left() + shift.x(), onBox.width(),
                        reinterpret_cast<QRgb*>(image_.scanLine(y)) + onBox.left());
        }
    }

    QImage& image_;
    qreal scale_;
    int* count_;
};

// The value of a Tag as a number, and its whole part. Values too large for 64 bits only
// show their last digits anyway, so they saturate rather than overflow.
struct TagValue {
    bool negative;
    std::int64_t whole;  // truncated towards zero; meaningful when not negative
};

TagValue ValueOfTag(const std::string& tag) {
    const double v = NumberOfText(tag);
    constexpr double kLimit = 9.0e18;
    return {v < 0, static_cast<std::int64_t>(std::trunc(std::clamp(v, -kLimit, kLimit)))};
}

const QImage& DigitStrip(const DrawSource& source, bool large) {
    const int base = source.Contrast == 0 ? 0 : 2;
    return source.Strips->Number[base + (large ? 0 : 1)];
}

// Tens digits are blanked only when the flag is exactly 1.
int TensX(const strip::DigitGeometry& g, std::int64_t tens, int flag) {
    return flag == 1 && tens == 0 ? g.Blank : g.DigitX(static_cast<int>(tens));
}

void DrawNumber(BoxImage& box, int flag, const DrawSource& source, bool large) {
    if (box.Image.isNull()) return;
    const strip::DigitGeometry& g = large ? strip::kLarge : strip::kSmall;
    const QImage& strip = DigitStrip(source, large);
    const int unitsX = large ? 15 : 11;
    const TagValue v = ValueOfTag(box.Tag);
    BlockCopier copier(box, source);
    if (!v.negative) {
        copier.Copy(strip, g.DigitX(static_cast<int>(v.whole % 10)), 0, g.Width, g.Height, unitsX,
                    0);
        copier.Copy(strip, TensX(g, (v.whole / 10) % 10, flag), 0, g.Width, g.Height, 0, 0);
    } else {
        copier.Copy(strip, g.Blank, 0, g.Width, g.Height, unitsX, 0);
        copier.Copy(strip, g.Blank, 0, g.Width, g.Height, 0, 0);
    }
}

// Box x of each glyph of MM:SS.
struct TimeLayout {
    int secondUnits, secondTens, colon, minuteUnits, minuteTens;
};
constexpr TimeLayout kBigTime{50, 35, 28, 15, 0};
constexpr TimeLayout kSmallTime{36, 25, 20, 11, 0};

void DrawTime(BoxImage& box, int flag, const DrawSource& source, bool large) {
    if (box.Image.isNull()) return;
    const strip::DigitGeometry& g = large ? strip::kLarge : strip::kSmall;
    const TimeLayout& at = large ? kBigTime : kSmallTime;
    const QImage& strip = DigitStrip(source, large);
    const TagValue v = ValueOfTag(box.Tag);
    BlockCopier copier(box, source);
    auto digit = [&](int sx, int dx) { copier.Copy(strip, sx, 0, g.Width, g.Height, dx, 0); };
    if (!v.negative) {
        const std::int64_t minutes = v.whole / 60000;
        const std::int64_t seconds = (v.whole - 60000 * minutes) / 1000;
        digit(g.DigitX(static_cast<int>(seconds % 10)), at.secondUnits);
        digit(g.DigitX(static_cast<int>((seconds / 10) % 10)), at.secondTens);
        copier.Copy(strip, g.Colon, 0, g.ColonWidth, g.Height, at.colon, 0);
        digit(g.DigitX(static_cast<int>(minutes % 10)), at.minuteUnits);
        digit(TensX(g, (minutes / 10) % 10, flag), at.minuteTens);
    } else {
        digit(g.Blank, at.secondUnits);
        digit(g.Blank, at.secondTens);
        copier.Copy(strip, g.BlankColon, 0, g.ColonWidth, g.Height, at.colon, 0);
        digit(g.Blank, at.minuteUnits);
        digit(g.Blank, at.minuteTens);
    }
}

}  // namespace

void DrawBigNumber(BoxImage& box, int flag, const DrawSource& source) {
    DrawNumber(box, flag, source, true);
}

void DrawSmallNumber(BoxImage& box, int flag, const DrawSource& source) {
    DrawNumber(box, flag, source, false);
}

void DrawBigTime(BoxImage& box, int flag, const DrawSource& source) {
    DrawTime(box, flag, source, true);
}

void DrawSmallTime(BoxImage& box, int flag, const DrawSource& source) {
    DrawTime(box, flag, source, false);
}

void DrawVolumeBar(BoxImage& box, const DrawSource& source) {
    if (box.Image.isNull()) return;
    using namespace strip;
    // The word is read as unsigned bits, so "-1" (&HFFFFFFFF) is full volume on both sides.
    const auto word = static_cast<std::uint32_t>(RoundToInt32(NumberOfText(box.Tag)));
    const int levels[2] = {static_cast<int>((word >> 8) & 0xFF),
                           static_cast<int>((word >> 24) & 0xFF)};
    const QImage& bar = source.Strips->LEDBar;
    BlockCopier copier(box, source);
    for (int channel = 0; channel < 2; ++channel) {
        const int level = levels[channel] > 254 ? 256 : levels[channel];
        const double d = level / 256.0 * kLedBarHeight;
        const int top = RoundToInt32(kLedBarHeight - d);
        // Rounding both halves to even can make them one row longer than the bar (level 128
        // gives 47.5 twice); the lit part then ends at the bottom of the bar.
        const int lit = std::min(RoundToInt32(d), kLedBarHeight - top);
        const int x = channel == 0 ? 0 : kLedColumnWidth + 1;
        copier.Copy(bar, 0, 0, kLedColumnWidth, top, x, 0);
        copier.Copy(bar, kLitColumnX, top, kLedColumnWidth, lit, x, top);
    }
}

void DrawJumpGrid(BoxImage& box, int trackCount, int currentTrack,
                  std::span<const std::int32_t, 8> bookmarks,
                  std::span<const std::int16_t, 40> trackSelected, const DrawSource& source) {
    if (box.Image.isNull()) return;
    using namespace strip;
    const QImage& grid = source.Strips->Number[4];
    BlockCopier copier(box, source);

    // Strip y of the first-row cells of each state.
    enum State { kUnlit = kUnlitY, kLit = kLitY, kCurrent = kCurrentY };
    const bool hasCurrent = currentTrack >= 1 && currentTrack <= trackCount;
    auto stateOf = [&](int k) {
        if (hasCurrent && k == currentTrack) return kCurrent;
        return k <= trackCount ? kLit : kUnlit;
    };

    // Cells in grid order lie side by side in the strip too, so each run of cells in one
    // state is one rectangle: at most five copies for the forty cells.
    const struct { int first, last, boxY; } rows[] = {{1, 24, 0}, {25, 40, 12}};
    for (int row = 0; row < 2; ++row) {
        const int first = rows[row].first, last = rows[row].last;
        for (int k = first; k <= last;) {
            const State state = stateOf(k);
            int end = k;
            while (end < last && stateOf(end + 1) == state)
                ++end;
            const int column = k - first;
            const int width = state == kCurrent ? kCellWidth : kCellPitch * (end - k + 1);
            copier.Copy(grid, kCellPitch * column, state + kCellHeight * row, width, kCellHeight,
                        9 + kCellPitch * column, rows[row].boxY);
            k = end + 1;
        }
    }

    for (int b = 0; b < 8; ++b) {
        const int y = (bookmarks[b] < 1 ? kUnlitY : kLitY) + kCellHeight;
        copier.Copy(grid, kBookmarkX + kCellPitch * b, y, kCellWidth, kCellHeight,
                    233 + kCellPitch * b, 12);
    }

    for (int k = 1; k <= 40; ++k) {
        const int column = k <= 24 ? k - 1 : k - 25;
        const int sx = trackSelected[k - 1] != 0 ? kMarkX : kNoMarkX;
        copier.Copy(grid, sx, kMarkY, kMarkWidth, kMarkHeight, 8 + kCellPitch * column,
                    k <= 24 ? 7 : 19);
    }
}

void DrawPicture(BoxImage& box, const QImage& picture, const DrawSource& source) {
    if (box.Image.isNull() || picture.isNull()) return;
    const QSize size = LogicalSize(picture);
    BlockCopier(box, source).Copy(picture, 0, 0, size.width(), size.height(), 0, 0);
}

}  // namespace tavr
