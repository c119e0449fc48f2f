/*
 * Checks that a DisplayBox is a fixed-size widget that starts all black, and that grabbing it on
 * screen gives exactly the image the drawing routines wrote into it, the same image as a plain
 * BoxImage with the same tag.
 */
#include "display/DisplayBox.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include "display/ButtonFaces.h"

namespace tavr {
namespace {

QImage OnScreen(DisplayBox& box) {
    // The grab is converted to RGB32 so that it compares equal to the box's image, which is RGB32
    // as the black reference below shows.
    return box.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(DisplayBox, IsABlackBoxOfFixedSize) {
    DisplayBox box(kBigTimeBox);
    EXPECT_EQ(box.size(), kBigTimeBox);
    // The minimum and maximum both equal the box size, so no layout can stretch or shrink the
    // widget.
    EXPECT_EQ(box.minimumSize(), kBigTimeBox);
    EXPECT_EQ(box.maximumSize(), kBigTimeBox);
    EXPECT_EQ(box.Image().size(), kBigTimeBox);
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
    BoxImage expected(kBigTimeBox);
    expected.Tag = "205000";
    DrawBigTime(expected, 1);
    // Drawing onto the widget gives the same image as drawing onto a plain BoxImage with the same
    // tag and flag.
    EXPECT_EQ(time.Image(), expected.Image);
    EXPECT_EQ(OnScreen(time), expected.Image);

    const std::array<std::int32_t, 8> bookmarks{1, 0, 0, 0, 0, 0, 0, 0};
    std::array<std::int16_t, 40> selected{};
    selected[4] = -1;
    DrawJumpGrid(grid, 12, 5, bookmarks, selected);
    EXPECT_EQ(OnScreen(grid), grid.Image());

    volume.SetTag("-1");
    DrawVolumeBar(volume);
    EXPECT_EQ(OnScreen(volume), volume.Image());
}

TEST(DisplayBox, TakesAButtonFace) {
    // The widget takes face 90's size, so the picture fills it exactly and the grab can equal the
    // face itself.
    DisplayBox button(ControlFaceSize(90));
    DrawPicture(button, ZControlActive(90));
    EXPECT_EQ(OnScreen(button), ZControlActive(90));
}

}  // namespace
}  // namespace tavr
