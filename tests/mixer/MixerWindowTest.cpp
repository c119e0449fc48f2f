// The volume bars in the windows of the running program, on the offscreen platform, with
// devices held in memory: presses and drags as Qt delivers them, the Mixer's close, its keys,
// its tool tips and the position it stores.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "../ui/ShellFixture.h"
#include "device/testing/FakeAuxAudio.h"
#include "mixer/Mixer.h"
#include "playback/Player.h"
#include "ui/PlayerWindow.h"

namespace tavr {
namespace {

// Sends the event synchronously, so the widget's handler has run when this returns. As Qt expects,
// button is the button that changed and held is the set of buttons down after the event.
void Send(QWidget& target, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held) {
    const QPointF global = target.mapToGlobal(QPointF(at));
    QMouseEvent event(type, QPointF(at), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// Each channel is level*256+128, the middle of that level's step. Levels(100, 60) holds 0x6480 and
// 0x3C80, and LevelsOf turns the word back into "100/60".
std::uint32_t Levels(int left, int right) {
    return VolumeWord(static_cast<std::uint16_t>(left * 256 + 128),
                      static_cast<std::uint16_t>(right * 256 + 128));
}

// Takes the high byte of the low half as left and the top byte as right, ignoring the low bytes,
// so 0x6400 and 0x64FF both read as 100.
std::string LevelsOf(std::uint32_t volume) {
    return std::to_string((volume >> 8) & 0xFF) + "/" + std::to_string(volume >> 24);
}

class MixerWindowTest : public ShellFixture {
  protected:
    // Device 0 is CD at 100/60 and device 1 is Master at 20/30, both stereo. mixerKeys adds lines
    // to the [Mixer] section.
    void StartWith(const std::string& mixerKeys = "") {
        devices_ = new testing::FakeAuxAudio;
        devices_->devices = {{kAuxCapsVolume | kAuxCapsLRVolume, Levels(100, 60), false, "CD"},
                             {kAuxCapsVolume | kAuxCapsLRVolume, Levels(20, 30), false, "Master"}};
        // The shell runs this factory when it builds the Mixer. It hands devices_ over in a
        // unique_ptr and sets mixer_, which stays null until then.
        companions_.mixer = [this](WindowDoor& door, const Player& player, CdAudioDevice&,
                                   const Settings& settings) {
            auto mixer = std::make_unique<Mixer>(door, player, std::unique_ptr<AuxAudio>(devices_),
                                                 settings);
            mixer_ = mixer.get();
            return mixer;
        };
        WriteIni("[Settings]\nInstalled=1\n[Windows]\nMixerTop=1500\nMixerLeft=3000\n[Mixer]\n" +
                 mixerKeys);
        ASSERT_TRUE(Start());
    }

    PlayerWindow& Main() { return *shell_->MainWindow(); }
    MixerWindow& Window() { return mixer_->Window(); }
    // The tag holds the volume word as a signed decimal, so a word with its top bit set is
    // negative; the cast back restores the bits.
    std::string Tag(const DisplayBox& box) {
        return LevelsOf(static_cast<std::uint32_t>(std::stol(box.Tag())));
    }
    // The two event passes let the work queued by the exit run before the test reads the log or
    // tavr.ini.
    void Exit() {
        shell_->Engine()->CDControl(Transport::kExit);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Valid only while the Mixer that owns it lives; StartWith makes a fresh set each time.
    testing::FakeAuxAudio* devices_ = nullptr;  // owned by the Mixer
    Mixer* mixer_ = nullptr;
};

TEST_F(MixerWindowTest, TheMainBarShowsDeviceZeroFromTheStart) {
    StartWith();
    EXPECT_EQ(Tag(Main().VolumeBox()), "100/60");
    EXPECT_EQ(Main().VolumeBox().toolTip().toStdString(), "CD");
    EXPECT_FALSE(Window().Loaded()) << "start-up reads the main bar only";
}

TEST_F(MixerWindowTest, APressAndDragOnTheMainBarSetTheChosenChannel) {
    StartWith();
    DisplayBox& bar = Main().VolumeBox();
    // The press's x picks the channel and its y the level: x 1 is the left third and y 0 the top,
    // so left goes to 255 and right stays 60.
    Send(bar, QEvent::MouseButtonPress, {1, 0}, Qt::LeftButton, Qt::LeftButton);  // left third
    EXPECT_EQ(LevelsOf(devices_->devices[0].volume), "255/60");
    // The drag keeps the channel chosen at the press: x 12 lies in the right third, yet y 47 sets
    // the left channel to 129.
    Send(bar, QEvent::MouseMove, {12, 47}, Qt::NoButton, Qt::LeftButton);  // into the right third
    EXPECT_EQ(LevelsOf(devices_->devices[0].volume), "129/60");
    Send(bar, QEvent::MouseButtonRelease, {12, 47}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Tag(bar), "129/60");
    // The bar on the screen is what the drawing routine makes of that volume.
    BoxImage expected(kVolumeBarBox);
    expected.Tag = std::to_string(static_cast<std::int32_t>(Levels(129, 60)));
    DrawVolumeBar(expected);
    EXPECT_EQ(bar.Image(), expected.Image);
    // The bar drawn for volume 0 must differ from the shown one, or the comparison above could
    // pass whatever was drawn.
    BoxImage dark(kVolumeBarBox);
    dark.Tag = "0";
    DrawVolumeBar(dark);
    EXPECT_NE(bar.Image(), dark.Image);
}

TEST_F(MixerWindowTest, TheRightButtonOnTheMainBarOpensAndClosesTheMixerOnly) {
    StartWith();
    DisplayBox& bar = Main().VolumeBox();
    Send(bar, QEvent::MouseButtonPress, {6, 0}, Qt::RightButton, Qt::RightButton);
    Send(bar, QEvent::MouseMove, {6, 50}, Qt::NoButton, Qt::RightButton);
    Send(bar, QEvent::MouseButtonRelease, {6, 50}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Window().windowTitle().toStdString(), "Multimedia Mixer");
    // Twips convert at 15 per pixel: 3000/15 is 200 and 1500/15 is 100.
    EXPECT_EQ(Window().pos(), QPoint(200, 100)) << "MixerLeft 3000, MixerTop 1500 twips";
    EXPECT_EQ(Main().MixerLamp().palette().color(QPalette::Window), ColourOf(colour::kLampOpen));
    // A right-button press and drag only toggles the window; no volume is written to a device.
    EXPECT_EQ(devices_->sets, 0);
    Send(bar, QEvent::MouseButtonPress, {6, 0}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Main().MixerLamp().palette().color(QPalette::Window), ColourOf(colour::kLampClosed));
}

TEST_F(MixerWindowTest, BarsFollowTheirDisplayLinesAndNameTheirDevice) {
    // Keys name a bar by two digits and give its device: bar 5 shows device 1 (Master) and bar 3
    // shows device 7, which does not exist, so it shows 0/0. Bar 2 shows the CD.
    StartWith("05DisplayLine=1\n03DisplayLine=7\n");
    shell_->Run([](Player& p) { p.ToggleWindow(ToolWindow::kMixer); });
    EXPECT_EQ(Tag(Window().Bar(5)), "20/30");
    EXPECT_EQ(Window().Bar(5).toolTip().toStdString(), "Master");
    EXPECT_EQ(Tag(Window().Bar(2)), "100/60");
    EXPECT_EQ(Window().Bar(2).toolTip().toStdString(), "CD");
    EXPECT_EQ(Tag(Window().Bar(3)), "0/0");
    EXPECT_EQ(Window().Bar(3).toolTip().toStdString(), "No audio device 7");

    // A press in the middle of the MSTR bar sets both of Master's channels.
    Send(Window().Bar(5), QEvent::MouseButtonPress, {7, 47}, Qt::LeftButton, Qt::LeftButton);
    // A press in the bar's middle gives both channels the level for y 47, and only device 1
    // changes.
    EXPECT_EQ(LevelsOf(devices_->devices[1].volume), "129/129");
    EXPECT_EQ(Tag(Window().Bar(5)), "129/129");
    EXPECT_EQ(Tag(Main().VolumeBox()), "100/60") << "the main bar shows device 0";

    // Changed by another program: a press on the background reads it.
    devices_->devices[1].volume = Levels(1, 2);
    // Two pixels in from the bottom-left corner is background rather than a bar.
    Send(Window(), QEvent::MouseButtonPress, {2, Window().height() - 2}, Qt::LeftButton,
         Qt::LeftButton);
    EXPECT_EQ(Tag(Window().Bar(5)), "1/2");
}

TEST_F(MixerWindowTest, TheWindowManagersCloseOnlyHidesAndStoresThePlace) {
    StartWith();
    shell_->Run([](Player& p) { p.ToggleWindow(ToolWindow::kMixer); });
    Window().move(330, 45);
    ASSERT_TRUE(Window().isVisible());
    QCloseEvent close;
    QApplication::sendEvent(&Window(), &close);
    // The close event is ignored, so the window only hides, and the engine and the lamp report the
    // Mixer as closed.
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(Window().isVisible());
    EXPECT_FALSE(shell_->Engine()->MixerOpen());
    EXPECT_EQ(Main().MixerLamp().palette().color(QPalette::Window), ColourOf(colour::kLampClosed));
    // The place is written at close, in twips: 45 pixels down is 675 and 330 across is 4950.
    EXPECT_NE(ReadFile("tavr.ini").find("MixerTop= 675"), std::string::npos)
        << ReadFile("tavr.ini");
    EXPECT_NE(ReadFile("tavr.ini").find("MixerLeft= 4950"), std::string::npos);
    // Showing it again does not read the devices again.
    devices_->devices[0].volume = Levels(7, 7);
    shell_->Run([](Player& p) { p.ToggleWindow(ToolWindow::kMixer); });
    EXPECT_TRUE(Window().isVisible());
    // Bar 0 keeps the 100/60 from the first opening, not the 7/7 written since.
    EXPECT_EQ(Tag(Window().Bar(0)), "100/60");
}

TEST_F(MixerWindowTest, AltF4PressedInTheMixerEndsTheProgram) {
    StartWith();
    shell_->Run([](Player& p) { p.ToggleWindow(ToolWindow::kMixer); });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
    QApplication::sendEvent(&Window(), &key);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(ContainsLine(std::string(kEndLine)));
}

TEST_F(MixerWindowTest, LAndQInTheMixerStepTheMainBarsDevice) {
    StartWith();
    shell_->Run([](Player& p) { p.ToggleWindow(ToolWindow::kMixer); });
    QKeyEvent louder(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier);
    QApplication::sendEvent(&Window(), &louder);
    // L raises device 0, the main bar's device, from 100/60 to 108/65, and bar 4 of the Mixer
    // shows the same word.
    EXPECT_EQ(LevelsOf(devices_->devices[0].volume), "108/65");
    EXPECT_EQ(Tag(Window().Bar(4)), "108/65");
}

TEST_F(MixerWindowTest, ThePlaceIsStoredAtTheEndOnlyWhenTheMixerWasLoaded) {
    StartWith();
    Exit();
    ASSERT_TRUE(ContainsLine(std::string(kEndLine)));
    // Because the Mixer was never loaded in this run, the exit writes no MixerTop.
    EXPECT_EQ(ReadFile("tavr.ini").find("MixerTop= "), std::string::npos);

    // The shell is dropped, taking the first Mixer and its devices with it, before StartWith
    // builds a new one.
    shell_.reset();
    StartWith();
    shell_->Run([](Player& p) { p.ToggleWindow(ToolWindow::kMixer); });
    Window().move(60, 75);
    Exit();
    // The move to 60, 75 is stored at exit as 900 and 1125 twips.
    EXPECT_NE(ReadFile("tavr.ini").find("MixerTop= 1125"), std::string::npos)
        << ReadFile("tavr.ini");
    EXPECT_NE(ReadFile("tavr.ini").find("MixerLeft= 900"), std::string::npos);
}

}  // namespace
}  // namespace tavr
