// Writes the panel artwork as PNG files into a directory, enlarged without smoothing so that
// single pixels can be judged: every strip, every button face and a sample panel drawn with
// the drawing routines.
//
//   tavr-strips DIR [SCALE]

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/ButtonFaces.h"
#include "display/Drawing.h"
#include "display/Strips.h"

namespace {

using namespace tavr;

// Scales by a whole factor with FastTransformation, so each source pixel becomes a sharp square
// block. On failure it reports the path and returns false rather than throwing.
bool Save(const QImage& image, const QDir& dir, const QString& name, int scale) {
    const QString path = dir.filePath(name + ".png");
    if (!image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation)
             .save(path)) {
        std::fprintf(stderr, "tavr-strips: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Faces side by side on the window colour, active above disabled.
QImage FaceSheet(FaceSet set) {
    // Indices for which ZControlActive returns a null image are skipped, so the sheet shows only
    // the faces that exist in the set.
    const std::array indices{0, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QImage sheet(12 * 54, 2 * 40, QImage::Format_RGB32);
    sheet.fill(QColor(64, 64, 64));
    QPainter painter(&sheet);
    int x = 2;
    for (int index : indices) {
        const QImage& active = ZControlActive(index, set);
        if (active.isNull()) continue;
        painter.drawImage(x, 2, active);
        // The disabled face goes below the active one with a 4-pixel gap, because the active face
        // is drawn at y = 2.
        painter.drawImage(x, active.height() + 6, ZControlDisabled(index, set));
        x += active.width() + 4;
    }
    painter.end();
    // The wide scratch canvas is cropped to the used width, x, and to a fixed height that depends
    // on the face set.
    return sheet.copy(0, 0, x, set == FaceSet::Main ? 76 : 38);
}

// A few boxes as the full player shows them, on a black display panel.
QImage SamplePanel(int contrast) {
    QImage panel(400, 130, QImage::Format_RGB32);
    panel.fill(Qt::black);
    // The contrast passed in selects the low or high contrast rendering of the same boxes.
    const DrawSource source{&PanelStrips(), contrast, nullptr};
    QPainter painter(&panel);
    auto put = [&](BoxImage box, int x, int y) { painter.drawImage(x, y, box.Image); };

    BoxImage track(kBigNumberBox);
    track.Tag = "7";
    DrawBigNumber(track, 0, source);
    put(track, 10, 10);
    BoxImage time(kBigTimeBox);
    time.Tag = "205000";
    DrawBigTime(time, 1, source);
    put(time, 50, 10);
    BoxImage blank(kBigTimeBox);
    // "-1" is drawn next to a real time so that the blank rendering can be compared with a filled
    // one.
    blank.Tag = "-1";
    DrawBigTime(blank, 1, source);
    put(blank, 125, 10);
    const char* small[] = {"4503000", "0", "-1"};
    for (int i = 0; i < 3; ++i) {
        BoxImage box(kSmallTimeBox);
        box.Tag = small[i];
        DrawSmallTime(box, 1, source);
        put(box, 200 + 55 * i, 10);
    }
    BoxImage count(kSmallNumberBox);
    count.Tag = "12";
    DrawSmallNumber(count, 1, source);
    put(count, 200, 30);
    BoxImage volume(kVolumeBarBox);
    volume.Tag = "-2147450880";
    DrawVolumeBar(volume, source);
    put(volume, 380, 10);

    BoxImage grid(kJumpGridBox);
    std::array<std::int32_t, 8> bookmarks{};
    bookmarks[1] = 120000;
    bookmarks[4] = 5;
    std::array<std::int16_t, 40> selected{};
    for (int k : {2, 3, 5, 9, 26, 27})
        selected[k - 1] = -1;
    DrawJumpGrid(grid, 30, 5, bookmarks, selected, source);
    put(grid, 10, 100);
    return panel;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavr-strips DIR [SCALE]\n");
        return 2;
    }
    // Painting the faces needs no window system.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when QGuiApplication is constructed, so the environment variable must
    // be set before this line.
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "tavr-strips: cannot create %s\n", argv[1]);
        return 1;
    }
    // atoi gives 0 for text that is not a number, and max turns that (or any negative) into a
    // scale of 1. With no second argument the scale is 4.
    const int scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const StripSet& strips = PanelStrips();
    bool ok = true;
    // Using &= rather than returning early means every file is still attempted after one write
    // fails; the exit code is 1 if any failed.
    for (int i = 0; i < 5; ++i)
        ok &= Save(strips.Number[i], dir, QString("Number%1").arg(i), scale);
    ok &= Save(strips.LEDBar, dir, "LEDBar", scale);
    ok &= Save(FaceSheet(FaceSet::Main), dir, "ZControl-main", scale);
    ok &= Save(FaceSheet(FaceSet::Mini), dir, "ZControl-mini", scale);
    ok &= Save(SamplePanel(0), dir, "panel-low-contrast", scale);
    ok &= Save(SamplePanel(2), dir, "panel-high-contrast", scale);
    return ok ? 0 : 1;
}
