/*
 * Checks that a DisplayBox is a fixed-size widget whose painted pixels equal its Image(), that the
 * drawing routines give the same result in it as in a bare BoxImage with the same Tag, and that
 * mouse events sent to it come out as MousePressed, Clicked and DoubleClicked signals. OnScreen
 * captures what the widget paints, and Send delivers synthetic mouse events straight to the box.
 */
#include "ui/DisplayBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <vector>

#include "display/ButtonFaces.h"

namespace tavr {
namespace {

// Renders the widget through its own paint path and converts to RGB32, so it compares pixel for
// pixel with the RGB32 reference images.
QImage OnScreen(DisplayBox& box) {
    return box.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(DisplayBox, IsABlackBoxOfFixedSize) {
    DisplayBox box(kBigTimeBox);
    EXPECT_EQ(box.size(), kBigTimeBox);
    EXPECT_EQ(box.minimumSize(), kBigTimeBox);
    EXPECT_EQ(box.maximumSize(), kBigTimeBox);
    EXPECT_EQ(box.Image().size(), kBigTimeBox);
    // A new box must start all black, both in its image and on screen.
    QImage black(kBigTimeBox, QImage::Format_RGB32);
    black.fill(led::kBlack);
    EXPECT_EQ(box.Image(), black);
    EXPECT_EQ(OnScreen(box), black);
}

TEST(DisplayBox, ShowsWhatTheRoutinesDrew) {
    DisplayBox time(kBigTimeBox), grid(kJumpGridBox), volume(kVolumeBarBox);
    time.SetTag("205000");
    DrawBigTime(time, 1);
    EXPECT_EQ(time.Tag(), "205000");  // the value stays in the Tag
    // The reference is drawn by the same routine into a plain BoxImage that carries the same Tag.
    BoxImage expected(kBigTimeBox);
    expected.Tag = "205000";
    DrawBigTime(expected, 1);
    EXPECT_EQ(time.Image(), expected.Image);
    EXPECT_EQ(OnScreen(time), expected.Image);

    const std::array<std::int32_t, 8> bookmarks{1, 0, 0, 0, 0, 0, 0, 0};
    std::array<std::int16_t, 40> selected{};
    // One non-zero entry in the selection array, so the grid draws more than its empty state.
    selected[4] = -1;
    DrawJumpGrid(grid, 12, 5, bookmarks, selected);
    EXPECT_EQ(OnScreen(grid), grid.Image());

    volume.SetTag("-1");
    DrawVolumeBar(volume);
    EXPECT_EQ(OnScreen(volume), volume.Image());
}

TEST(DisplayBox, TakesAButtonFace) {
    DisplayBox button(ControlFaceSize(90));
    DrawPicture(button, ZControlActive(90));
    EXPECT_EQ(OnScreen(button), ZControlActive(90));
}

void Send(DisplayBox& box, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    // On a release no button is still down, so the held set is NoButton; on a press or a double
    // click the button itself is held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    // The global position comes from mapToGlobal, so the local and global points describe the same
    // spot.
    QMouseEvent event(type, QPointF(at), box.mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &event);
}

TEST(DisplayBox, ReportsPressesClicksAndDoubleClicks) {
    DisplayBox grid(kJumpGridBox);
    std::vector<std::pair<Qt::MouseButton, QPoint>> presses;
    std::vector<Qt::MouseButton> clicks, doubles;
    QObject::connect(&grid, &DisplayBox::MousePressed,
                     [&](Qt::MouseButton b, QPoint p) { presses.emplace_back(b, p); });
    QObject::connect(&grid, &DisplayBox::Clicked, [&](Qt::MouseButton b) { clicks.push_back(b); });
    QObject::connect(&grid, &DisplayBox::DoubleClicked,
                     [&](Qt::MouseButton b) { doubles.push_back(b); });

    Send(grid, QEvent::MouseButtonPress, Qt::RightButton, {30, 14});
    Send(grid, QEvent::MouseButtonRelease, Qt::RightButton, {30, 14});
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].first, Qt::RightButton);
    EXPECT_EQ(presses[0].second, QPoint(30, 14));
    EXPECT_EQ(clicks, std::vector<Qt::MouseButton>{Qt::RightButton});

    // Released outside the box: no click.
    Send(grid, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    Send(grid, QEvent::MouseButtonRelease, Qt::LeftButton, {400, 5});
    EXPECT_EQ(clicks.size(), 1u);

    // A double click: one click, then the double click.
    Send(grid, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    Send(grid, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    // Qt's double-click sequence is press, release, double click, release: the double-click event
    // takes the place of the second press.
    Send(grid, QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 5});
    Send(grid, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    // The first press and release still count as a click; the double-click pair adds no second
    // click.
    EXPECT_EQ(clicks, (std::vector<Qt::MouseButton>{Qt::RightButton, Qt::LeftButton}));
    EXPECT_EQ(doubles, std::vector<Qt::MouseButton>{Qt::LeftButton});
}

}  // namespace
}  // namespace tavr
