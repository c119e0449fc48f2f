// The full player on a screen with a device pixel ratio. ui_tests runs these at the ratio of
// its screen: 1 by itself, and 1.5 and 2 under QT_SCALE_FACTOR (tests/ui/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QPixmap>
#include <cmath>
#include <vector>

#include "ShellFixture.h"
#include "display/Scale.h"
#include "ui/PlayerWindow.h"

namespace tavr {
namespace {

using PanelScale = ShellFixture;

// Where in the window's screenshot the box's image shows, pixel for pixel: the box's
// logical position at the scale, rounded either way; an invalid point if nowhere.
QPoint FoundIn(const QImage& shot, const DisplayBox& box, const QWidget& window, qreal scale) {
    const QPoint at = box.mapTo(&window, QPoint(0, 0));
    QImage image = box.Image().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    for (int y : {static_cast<int>(std::floor(at.y() * scale)),
                  static_cast<int>(std::ceil(at.y() * scale))}) {
        for (int x : {static_cast<int>(std::floor(at.x() * scale)),
                      static_cast<int>(std::ceil(at.x() * scale))}) {
            if (shot.copy(x, y, image.width(), image.height()) == image) return {x, y};
        }
    }
    return {-1, -1};
}

TEST_F(PanelScale, BoxesAreDrawnAndShownAtTheScreensScale) {
    WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n");
    ASSERT_TRUE(Start());
    InsertAndPlay();
    PlayerWindow& main = *shell_->MainWindow();
    const qreal scale = main.devicePixelRatioF();

    // Track 1 on the big digits, against a reference drawn from the strips at this scale.
    BoxImage track(kBigNumberBox, scale);
    track.Tag = "1";
    DrawBigNumber(track, 0, {&PanelStrips(scale), 0, nullptr});
    EXPECT_EQ(main.StatusBox(0).Image(), track.Image);

    QImage shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.devicePixelRatio(), scale);
    if (const char* dir = std::getenv("TAVR_PANEL_SHOTS"))
        shot.save(QString("%1/panel-%2.png").arg(dir).arg(scale));
    shot.setDevicePixelRatio(1);

    std::vector<DisplayBox*> boxes{&main.JumpBox(), &main.VolumeBox()};
    for (int i = 0; i < 9; ++i)
        boxes.push_back(&main.StatusBox(i));
    for (int i : {0, 1, 2, 3})
        boxes.push_back(&main.ControlButton(i));
    for (DisplayBox* box : boxes) {
        SCOPED_TRACE(box->Tag());
        EXPECT_EQ(box->Image().devicePixelRatio(), scale);
        EXPECT_EQ(box->Image().size(), DeviceSize(box->size(), scale));
        // On the screen the image is neither blown up nor smoothed: its own device pixels.
        EXPECT_NE(FoundIn(shot, *box, main, scale), QPoint(-1, -1));
    }
}

}  // namespace
}  // namespace tavr
