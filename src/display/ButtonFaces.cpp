/*
 * Draws the transport button faces as images and keeps one copy per face set and device pixel
 * ratio. MakeControlFace paints a key with DrawKey, then its symbol with DrawSymbol. Main faces
 * use antialiased shapes in a unit square, the small player uses 9 x 7 pixel art, and the exit
 * face uses an enlarged pixel-font label. ZControlActive and ZControlDisabled go through Table,
 * which builds every face of a set on first request under a mutex. Later requests return
 * references into that table, and it is never freed.
 */
#include "display/ButtonFaces.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "display/PixelFont.h"
#include "display/Scale.h"

namespace tavr {

namespace {

// A dark key with a bright green symbol when usable; pressed in, with a grey symbol, when
// greyed, which is also how a button looks while its command runs.
constexpr QRgb kSymbolActive = 0xFF00FF00;
constexpr QRgb kSymbolDisabled = 0xFF808080;
constexpr QRgb kBorder = 0xFF101010;
constexpr QRgb kHighlight = 0xFF707070;
constexpr QRgb kShadow = 0xFF181818;
constexpr QRgb kBodyTop = 0xFF484848;
constexpr QRgb kBodyBottom = 0xFF282828;
constexpr QRgb kBodyPressed = 0xFF2C2C2C;

// Button command codes; 90 is the close-tray face shown on the eject button while the tray is
// open.
constexpr int kEject = 0, kStop = 1, kPlay = 2, kPause = 3, kPrevious = 4, kNext = 5, kBack10 = 6,
              kForward10 = 7, kBack60 = 8, kForward60 = 9, kExit = 10, kCloseTray = 90;

// Main has codes 0 to 10, Mini only 0 to 3; both have 90.
bool HasFace(int index, FaceSet set) {
    if (index == kCloseTray) return true;
    return index >= 0 && index <= (set == FaceSet::Main ? kExit : kPause);
}

// Shapes in a unit square, mapped onto the symbol's rectangle.
class SymbolPainter {
  public:
    SymbolPainter(QPainter& painter, QRectF area) : painter_(painter), area_(area) {}

    // Points are given in the unit square and mapped onto the symbol's area before drawing.
    void Polygon(std::initializer_list<QPointF> points) {
        QPolygonF polygon;
        for (QPointF p : points)
            polygon << Map(p);
        painter_.drawPolygon(polygon);
    }
    // The corners are mapped separately, so the rectangle stretches with the area even when it is
    // not square.
    void Rect(qreal left, qreal top, qreal right, qreal bottom) {
        painter_.drawRect(QRectF(Map({left, top}), Map({right, bottom})));
    }
    // Two triangles pointing left (or right) that fill the square side by side.
    void DoubleArrow(bool right) {
        // Each triangle spans half the width, one at x 0 and one at x 0.5.
        for (qreal x0 : {0.0, 0.5}) {
            if (right) {
                Polygon({{x0, 0}, {x0 + 0.5, 0.5}, {x0, 1}});
            } else {
                Polygon({{x0 + 0.5, 0}, {x0, 0.5}, {x0 + 0.5, 1}});
            }
        }
    }

  private:
    // Maps a unit-square point linearly: (0.5, 0.5) in a 16-wide area at x 9 lands at x 17.
    QPointF Map(QPointF p) const {
        return {area_.left() + p.x() * area_.width(), area_.top() + p.y() * area_.height()};
    }
    QPainter& painter_;
    QRectF area_;
};

// The small player's faces are too small for smooth shapes; their symbols are pixel art, 9 x 7,
// for eject, close tray, stop, play and pause.
constexpr std::string_view kMiniSymbols[5][7] = {
    {"....#....", "...###...", "..#####..", ".#######.", ".........", ".#######.", ".#######."},
    {".#######.", ".#######.", ".........", ".#######.", "..#####..", "...###...", "....#...."},
    {".#######.", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", ".#######."},
    {"..##.....", "..###....", "..####...", "..#####..", "..####...", "..###....", "..##....."},
    {"..##.##..", "..##.##..", "..##.##..", "..##.##..", "..##.##..", "..##.##..", "..##.##.."},
};

void DrawMiniSymbol(QImage& face, int index, int x0, int y0, QRgb colour, qreal scale) {
    // Rows of kMiniSymbols: eject, close tray, stop, play, pause.
    const int slot = index == kCloseTray ? 1 : index == kEject ? 0 : index + 1;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            if (kMiniSymbols[slot][y][x] == '#') FillArtPixel(face, x0 + x, y0 + y, colour, scale);
        }
    }
}

// Draws the tiny pixel font `scale` times enlarged, centred on x; each font pixel is a square
// filled at the face's own device pixel ratio, so its edges stay sharp at any ratio.
void DrawLabel(QImage& face, int centreX, int y, std::string_view text, int scale, QRgb colour) {
    // The text is first drawn at its natural size into a transparent image, then each opaque pixel
    // is blown up to a square.
    const int width = TinyTextWidth(text);
    QImage label(width, kTinyGlyphHeight, QImage::Format_ARGB32);
    label.fill(Qt::transparent);
    DrawTinyText(label, 0, 0, text, colour);
    // Centres the enlarged width on centreX.
    const int left = centreX - width * scale / 2;
    QPainter painter(&face);
    for (int row = 0; row < label.height(); ++row) {
        for (int col = 0; col < label.width(); ++col) {
            if (qAlpha(label.pixel(col, row)) != 0)
                painter.fillRect(left + col * scale, y + row * scale, scale, scale, QColor(colour));
        }
    }
}

// A one-pixel dark border around the body. Usable keys get a gradient with light top and left
// edges and dark bottom and right edges, so they look raised. Greyed keys are flat with shadow on
// the top and left, so they look pressed in.
void DrawKey(QImage& face, QSize size, bool active) {
    const int w = size.width(), h = size.height();
    QPainter painter(&face);
    painter.fillRect(QRect(QPoint(0, 0), size), QColor(kBorder));
    const QRect body(1, 1, w - 2, h - 2);
    if (active) {
        QLinearGradient gradient(0, 1, 0, h - 2);
        gradient.setColorAt(0, QColor(kBodyTop));
        gradient.setColorAt(1, QColor(kBodyBottom));
        painter.fillRect(body, gradient);
        painter.fillRect(1, 1, w - 2, 1, QColor(kHighlight));
        painter.fillRect(1, 1, 1, h - 2, QColor(kHighlight));
        painter.fillRect(1, h - 2, w - 2, 1, QColor(kShadow));
        painter.fillRect(w - 2, 1, 1, h - 2, QColor(kShadow));
    } else {
        painter.fillRect(body, QColor(kBodyPressed));
        painter.fillRect(1, 1, w - 2, 1, QColor(kShadow));
        painter.fillRect(1, 1, 1, h - 2, QColor(kShadow));
    }
}

void DrawSymbol(QImage& face, QSize size, int index, FaceSet set, bool active) {
    const QRgb colour = active ? kSymbolActive : kSymbolDisabled;
    const bool main = set == FaceSet::Main;
    // Pressed keys show their symbol one pixel down and to the right.
    const qreal press = active ? 0 : 1;
    const bool labelled = index >= kBack10 && index <= kForward60;

    if (index == kExit) {
        // The label is drawn twice its size, so its height is 2 * kTinyGlyphHeight, and
        // subtracting that centres it vertically.
        DrawLabel(face, size.width() / 2 + static_cast<int>(press),
                  (size.height() - 2 * kTinyGlyphHeight) / 2 + static_cast<int>(press), "EXIT", 2,
                  colour);
        return;
    }

    if (!main) {
        // At (4, 4) the 9 x 7 art leaves four pixels on each side of the 17 x 15 mini face.
        DrawMiniSymbol(face, index, 4 + static_cast<int>(press), 4 + static_cast<int>(press),
                       colour, face.devicePixelRatio());
        return;
    }

    // A 16 x 16 area at (9, 9) centres the symbol in the 34 x 34 key. Labelled keys use a shorter
    // area at y 6 to leave room for the time label at y 22.
    QRectF area = labelled ? QRectF(9, 6, 16, 11) : QRectF(9, 9, 16, 16);
    area.translate(press, press);

    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour));
    SymbolPainter s(painter, area);
    switch (index) {
        case kEject:
            s.Polygon({{0, 0.625}, {0.5, 0}, {1, 0.625}});
            s.Rect(0, 0.75, 1, 1);
            break;
        case kCloseTray:
            s.Rect(0, 0, 1, 0.25);
            s.Polygon({{0, 0.375}, {1, 0.375}, {0.5, 1}});
            break;
        case kStop:
            s.Rect(0.0625, 0.0625, 0.9375, 0.9375);
            break;
        case kPlay:
            s.Polygon({{0.12, 0}, {1, 0.5}, {0.12, 1}});
            break;
        case kPause:
            s.Rect(0.125, 0, 0.375, 1);
            s.Rect(0.625, 0, 0.875, 1);
            break;
        case kPrevious:
            s.Rect(0, 0, 0.125, 1);
            s.Polygon({{0.125, 0.5}, {0.5625, 0}, {0.5625, 1}});
            s.Polygon({{0.5625, 0.5}, {1, 0}, {1, 1}});
            break;
        case kNext:
            s.Rect(0.875, 0, 1, 1);
            s.Polygon({{0.875, 0.5}, {0.4375, 0}, {0.4375, 1}});
            s.Polygon({{0.4375, 0.5}, {0, 0}, {0, 1}});
            break;
        case kBack10:
        case kBack60:
            s.DoubleArrow(false);
            break;
        case kForward10:
        case kForward60:
            s.DoubleArrow(true);
            break;
    }
    // The painter must be finished before DrawLabel opens its own painter on the same image.
    painter.end();
    if (labelled) {
        const std::string_view text = index == kBack10 || index == kForward10 ? "0:10" : "1:00";
        DrawLabel(face, 17 + static_cast<int>(press), 22 + static_cast<int>(press), text, 1,
                  colour);
    }
}

// Faces of one set, by slot: indices 0..10, then 90.
struct FaceTable {
    std::array<QImage, 12> active, disabled;
};

// Close tray takes the last of the twelve slots, right after exit.
int Slot(int index) {
    return index == kCloseTray ? 11 : index;
}

FaceTable MakeTable(FaceSet set, qreal scale) {
    FaceTable table;
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 90}) {
        // A set's missing codes leave null images in their slots.
        if (!HasFace(index, set)) continue;
        table.active[Slot(index)] = MakeControlFace(index, set, true, scale);
        table.disabled[Slot(index)] = MakeControlFace(index, set, false, scale);
    }
    return table;
}

// One table per set and scale, kept for good: a button drawn from a face keeps pointing at it.
const FaceTable& Table(FaceSet set, qreal scale) {
    static std::mutex mutex;
    static std::map<std::pair<FaceSet, qreal>, std::unique_ptr<const FaceTable>> tables;
    const std::lock_guard lock(mutex);
    auto& table = tables[{set, scale}];
    if (!table) table = std::make_unique<const FaceTable>(MakeTable(set, scale));
    return *table;
}

// A static null image gives missing faces a reference that never dangles.
const QImage& NoFace() {
    static const QImage none;
    return none;
}

}  // namespace

QSize ControlFaceSize(int index, FaceSet set) {
    if (!HasFace(index, set)) return {};
    // Every mini face is 17 x 15, the exit face is 50 x 26 and every other main face is 34 x 34,
    // all in logical pixels.
    if (set == FaceSet::Mini) return {17, 15};
    return index == kExit ? QSize(50, 26) : QSize(34, 34);
}

QImage MakeControlFace(int index, FaceSet set, bool active, qreal scale) {
    const QSize size = ControlFaceSize(index, set);
    // A code the set lacks yields a null image rather than an empty key.
    if (size.isEmpty()) return {};
    QImage face = ScaledImage(size, scale);
    DrawKey(face, size, active);
    DrawSymbol(face, size, index, set, active);
    return face;
}

const QImage& ZControlActive(int index, FaceSet set, qreal scale) {
    return HasFace(index, set) ? Table(set, scale).active[Slot(index)] : NoFace();
}

const QImage& ZControlDisabled(int index, FaceSet set, qreal scale) {
    return HasFace(index, set) ? Table(set, scale).disabled[Slot(index)] : NoFace();
}

}  // namespace tavr
