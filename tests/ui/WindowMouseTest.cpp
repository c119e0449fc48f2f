// The mouse on the two player windows, with synthesized events as Qt delivers them: a press
// and a small move on a control stays a click, only the window's own background drags the
// window or flips the title-bar mode.
#include <QApplication>
#include <QMouseEvent>
#include <string>

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "playback/Player.h"
#include "ui/MiniPlayerWindow.h"
#include "ui/PlayerWindow.h"

namespace tavr {
namespace {

// Delivers a mouse event to the widget under the pointer as the platform would: Qt hands it
// on to the parents while the widgets ignore it.
void Send(QWidget& target, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held) {
    const QPointF global = target.mapToGlobal(QPointF(at));
    QMouseEvent event(type, QPointF(at), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// A left press on `target`, a move of three pixels with the button held, the release.
void PressMoveRelease(QWidget& target, QPoint at) {
    Send(target, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Send(target, QEvent::MouseMove, at + QPoint(3, 1), Qt::NoButton, Qt::LeftButton);
    Send(target, QEvent::MouseButtonRelease, at + QPoint(3, 1), Qt::LeftButton, Qt::NoButton);
}

void RightPress(QWidget& target, QPoint at) {
    Send(target, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Send(target, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
}

class WindowMouseTest : public ShellFixture {
  protected:
    void StartPlaying(const std::string& windows = "") {
        WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n[Windows]\n" + windows);
        ASSERT_TRUE(Start());
        InsertAndPlay();
        Main().startDrag = [this] { ++mainDrags_; };
        Mini().startDrag = [this] { ++miniDrags_; };
    }

    PlayerWindow& Main() { return *shell_->MainWindow(); }
    MiniPlayerWindow& Mini() { return *shell_->MiniWindow(); }
    const PlayerState& State() { return shell_->Engine()->State(); }

    QWidget& Child(QWidget& window, const char* name) {
        auto* child = window.findChild<QWidget*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child != nullptr ? *child : window;
    }

    int LinesOf(const std::string& wanted) const {
        int count = 0;
        for (const auto& line : LogLines())
            count += line == wanted ? 1 : 0;
        return count;
    }

    int mainDrags_ = 0;
    int miniDrags_ = 0;
};

TEST_F(WindowMouseTest, APressOnAControlNeverDragsTheMainWindow) {
    StartPlaying();
    // The Next button: the click arrives although the mouse moved under the press.
    PressMoveRelease(Child(Main(), "Control5"), QPoint(10, 10));
    EXPECT_EQ(LinesOf("CDControl:  5"), 1);
    // The play-mode lamps and their captions.
    PressMoveRelease(Child(Main(), "YCDMode2"), QPoint(3, 2));
    EXPECT_EQ(State().CurrentDisc.PlayMode, 2);
    PressMoveRelease(Child(Main(), "YCDMControl1"), QPoint(5, 5));
    EXPECT_EQ(State().CurrentDisc.PlayMode, 1);
    // Digit boxes, the grid, the display panel between its boxes, the volume bar, the lamp.
    const struct {
        const char* control;
        QPoint at;
    } others[] = {
        {"Status1", {10, 10}},    {"Status8", {3, 3}},     {"Jump", {5, 5}},
        {"ControlBox", {200, 8}}, {"CDStatus", {5, 5}},    {"Volume", {3, 3}},
        {"YDisplay2", {3, 2}},    {"TrackTitle", {20, 5}}, {"Control10", {5, 5}},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.control);
        PressMoveRelease(Child(Main(), c.control), c.at);
    }
    EXPECT_EQ(mainDrags_, 0);
    // The window's own background, left of the transport buttons, does drag.
    PressMoveRelease(Main(), QPoint(3, Main().height() - 3));
    EXPECT_EQ(mainDrags_, 1);
}

TEST_F(WindowMouseTest, APressOnAControlNeverDragsTheSmallWindow) {
    StartPlaying("MiniCDPlayer=1\n");
    ASSERT_TRUE(Mini().isVisible());
    PressMoveRelease(Child(Mini(), "Control1"), QPoint(4, 4));  // Stop
    EXPECT_EQ(LinesOf("CDControl:  1"), 1);
    PressMoveRelease(Child(Mini(), "Status0"), QPoint(4, 4));
    // The black plate around a digit box belongs to the display, not to the background.
    PressMoveRelease(*Child(Mini(), "Status1").parentWidget(), QPoint(1, 1));
    EXPECT_EQ(miniDrags_, 0);
    PressMoveRelease(Mini(), QPoint(1, 1));
    EXPECT_EQ(miniDrags_, 1);
    // A move with the right button held too, or after the release, never drags.
    Send(Mini(), QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    Send(Mini(), QEvent::MouseMove, QPoint(4, 2), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    Send(Mini(), QEvent::MouseButtonRelease, QPoint(4, 2), Qt::LeftButton, Qt::NoButton);
    Send(Mini(), QEvent::MouseMove, QPoint(6, 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(miniDrags_, 1);
    EXPECT_EQ(mainDrags_, 0);
}

TEST_F(WindowMouseTest, OnlyTheBackgroundsRightPressFlipsTheTitleBarMode) {
    StartPlaying();
    const std::int16_t titleBar = State().TitleBar;
    const struct {
        const char* control;
        QPoint at;
    } controls[] = {
        {"ControlBox", {200, 8}}, {"CDStatus", {5, 5}},    {"Status0", {5, 5}},
        {"Status7", {5, 5}},      {"Control2", {5, 5}},    {"Control10", {5, 5}},
        {"Picture1", {2, 110}},   {"TrackTitle", {20, 5}}, {"Jump", {5, 5}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control);
        RightPress(Child(Main(), c.control), c.at);
        EXPECT_EQ(State().TitleBar, titleBar);
    }
    RightPress(Main(), QPoint(3, Main().height() - 3));
    EXPECT_NE(State().TitleBar, titleBar);
}

}  // namespace
}  // namespace tavr
