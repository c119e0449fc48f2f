// The volume bars on auxiliary audio devices held in memory: where a press lands, which
// channels it sets, the steps of L and Q, and which bars a display line binds together.
// Bars are 95 pixels high; the Mixer's are 15 wide.
#include <gtest/gtest.h>

#include "TransportScenario.h"
#include "playback/KeyCodes.h"

namespace tavr::testing {
namespace {

// Every display line bound to a device given in the settings; lines not given stay 0.
std::string IniWithLines(const std::vector<std::pair<int, std::string>>& lines) {
    std::string ini = std::string(kIni) + "[Mixer]\n";
    for (const auto& [line, device] : lines)
        ini += "0" + std::to_string(line) + "DisplayLine=" + device + "\n";
    return ini;
}

// Puts each level in the high byte of its 16-bit channel and 128 in the low byte. Word(0, 77)
// gives 0x0080 for the left and 77 * 256 + 128 = 0x4D80 for the right. As the check at the "right
// untouched" line reads it, the right channel is the upper 16 bits of the word.
std::uint32_t Word(int left, int right) {
    return VolumeWord(static_cast<std::uint16_t>(left * 256 + 128),
                      static_cast<std::uint16_t>(right * 256 + 128));
}

// The rows fit (95 - y) * 255 / 95 rounded to the nearest level. Row 94 gives 255 / 95 = 2.7, so
// 3; row 47 gives 48 * 255 / 95 = 128.8, so 129. Rows outside 0..94 clamp: 95 and below give 0,
// and anything above the bar gives 255.
TEST(SetVolumeFromBar, TheRowPressedGivesTheLevel) {
    struct Case {
        const char* name;
        int y;
        const char* levels;
    };
    const Case cases[] = {
        {"the top row is full", 0, "255/255"},
        {"the bottom row", 94, "3/3"},
        {"the middle", 47, "129/129"},
        {"one row below the bar", 95, "0/0"},
        {"dragged far below the bar", 300, "0/0"},
        {"dragged above the bar", -40, "255/255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportScenario t(kIni);
        // One device at 50/60. Mixer bar 2 is pressed at x 7, the middle third, so both channels
        // take the row's level. With no DisplayLine keys, bar 2 and the main bar both show device
        // 0.
        t.Steps({"startup", "aux 1 50 60", "mixerpress 2 7 " + std::to_string(c.y)});
        EXPECT_EQ(t.Value("Device(0)"), c.levels);
        EXPECT_EQ(t.Value("Volume(2)"), c.levels);
        EXPECT_EQ(t.Value("Volume"), c.levels) << "the main bar shows the same device";
        // Each channel is set with 128 in its low byte.
        EXPECT_EQ(t.aux().devices[0].volume & 0x00FF00FFu, 0x00800080u);
    }
}

// Only x decides the channels, and every press is at row 0, level 255. The left third sets only
// the left channel (255/60), the right third sets only the right (50/255), and the middle sets
// both. The bounds are inclusive: x 5 is exactly a third of 15 and still counts as left, and x 10
// is exactly two thirds and already counts as right.
TEST(SetVolumeFromBar, ThirdsOfTheBarChooseTheChannels) {
    struct Case {
        int x;
        const char* levels;  // from 50/60, pressed at the top
    };
    // Bars are 15 pixels wide: x 0..5 is the left third (5/15 is not above a third), 10..14
    // the right one (10/15 is not below two thirds).
    const Case cases[] = {{0, "255/60"},  {4, "255/60"},  {5, "255/60"},  {6, "255/255"},
                          {7, "255/255"}, {9, "255/255"}, {10, "50/255"}, {14, "50/255"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        TransportScenario t(kIni);
        t.Steps({"startup", "aux 1 50 60", "mixerpress 0 " + std::to_string(c.x) + " 0"});
        EXPECT_EQ(t.Value("Device(0)"), c.levels);
    }
}

// The press at x 2 lies in the left third, so it sets the left channel to 255. The drag to row 47
// then moves only that channel, to 129 as in the middle-row case. The right channel stays at 60
// even though the drag reaches the right third.
TEST(SetVolumeFromBar, ADragKeepsTheChannelsOfItsPress) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1 50 60", "mixerpress 1 2 0", "drag 1 47"});
    EXPECT_EQ(t.Value("Device(0)"), "129/60") << "the drag went on into the right third";
    EXPECT_EQ(t.Value("Volume(1)"), "129/60");
}

TEST(SetVolumeFromBar, ALeftLevelBelow16LeavesTheRightChannelAsItWas) {
    // Each press is in the left third at row 94, 90, 85 or 80. By the rounding above, row 90 gives
    // 5 * 255 / 95 = 13.4, so 13. The four levels lie on both sides of 16, and in every case the
    // right half must keep 77.
    for (int y : {94, 90, 85, 80}) {  // levels 3, 13, 27 (not below 16), 40
        SCOPED_TRACE(y);
        TransportScenario t(kIni);
        t.Steps({"startup", "aux 1 200 77", "mixerpress 0 0 " + std::to_string(y)});
        EXPECT_EQ(t.aux().devices[0].volume >> 16, Word(0, 77) >> 16) << "right untouched";
    }
}

TEST(SetVolumeFromBar, AMonoDeviceAlwaysGetsBothChannels) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1 50 50"});
    // With kAuxCapsVolume alone, without kAuxCapsLRVolume, the device has a single level. A press
    // in the left third then still sets both channels.
    t.aux().devices[0].caps = kAuxCapsVolume;
    t.Step("mixerpress 0 0 0");  // the left third
    EXPECT_EQ(t.Value("Device(0)"), "255/255");
    EXPECT_EQ(t.player().State().ChannelMask, 3);
}

TEST(VolumeStep, KeepsTheBalance) {
    struct Case {
        int left, right;
        std::int32_t key;
        const char* levels;
    };
    // L adds 8 to the left level and Q takes 8 away. The right channel is scaled by the left's
    // new/old ratio, and the result is clamped to 0..255. For 40/20 with L: left 48, right 20 * 48
    // / 40 = 24. For 255/128 with L: the left first reaches 263, so the right becomes 128 * 263 /
    // 255 = 132, and then the left is clamped to 255.
    const Case cases[] = {
        {100, 100, key::kL, "108/108"},
        {100, 100, key::kQ, "92/92"},
        {10, 0, key::kL, "18/18"},   // a quiet right channel first takes the left level
        {40, 20, key::kL, "48/24"},  // left not below 20: the ratio holds
        {100, 50, key::kQ, "92/46"},
        {0, 50, key::kQ, "0/42"},  // left at 0: the right moves by 8
        {0, 50, key::kL, "8/58"},
        {0, 0, key::kL, "8/8"},
        {4, 4, key::kQ, "0/0"},  // never below 0
        {250, 250, key::kL, "255/255"},
        {255, 128, key::kL, "255/132"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "/" + std::to_string(c.right) + " key " +
                     std::to_string(c.key));
        TransportScenario t(kIni);
        t.Steps({"startup", "aux 1 " + std::to_string(c.left) + " " + std::to_string(c.right),
                 "key " + std::to_string(c.key)});
        // Device(0) is what the device holds, and Volume is the main bar. They must agree after
        // the step.
        EXPECT_EQ(t.Value("Device(0)"), c.levels);
        EXPECT_EQ(t.Value("Volume"), c.levels);
    }
}

TEST(VolumeStep, OtherDirectionsSetTheSameLevelsAgain) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1 33 44"});
    // The word is overwritten directly, so the bar still shows 33/44 while the device reads as all
    // bits set.
    t.aux().devices[0].volume = 0xFFFFFFFFu;  // changed behind the bar's back
    // A direction that is neither L nor Q does not step. It writes the bar's levels to the device
    // once, so the device returns to 33/44 and sets counts exactly one write.
    t.player().VolumeStep(2);
    EXPECT_EQ(t.Value("Device(0)"), "33/44") << "set again from what the bar showed";
    EXPECT_EQ(t.aux().sets, 1);
}

TEST(VolumeStep, ABarDrawnWithoutAReadingIsReadAgainFirst) {
    TransportScenario t(kIni);
    // The third field (readFails, cleared further down) starts true, so the device at 200/200
    // cannot be read.
    t.aux().devices.assign(1, {kAuxCapsVolume | kAuxCapsLRVolume, Word(200, 200), true, "CD"});
    t.Steps({"startup"});
    // Passing true draws the main bar now. The failed read leaves it dark at 0/0 instead of
    // showing 200/200.
    t.player().RefreshVolume(Player::kMainVolumeLine, true);
    ASSERT_EQ(t.Value("Volume"), "0/0");  // dark: nothing could be read
    // Still unreadable: L leaves the device alone instead of stepping up from 0 to 8.
    t.Steps({"key 76"});
    EXPECT_EQ(t.aux().sets, 0);
    EXPECT_EQ(t.Value("Device(0)"), "200/200");
    // Readable again: the step starts from the level the device holds.
    t.aux().devices[0].readFails = false;
    // Key 76 is the L step. Once the read succeeds it starts from the device's 200, not from the
    // dark bar's 0.
    t.Steps({"key 76"});
    EXPECT_EQ(t.Value("Device(0)"), "208/208");
    EXPECT_EQ(t.Value("Volume"), "208/208");
}

TEST(VolumeStep, StepsFromWhatTheMainBarShows) {
    // The main bar shows device 1; L and Q step that device and leave device 0 alone.
    TransportScenario t(IniWithLines({{7, "1"}}));
    t.Steps({"startup", "aux 2 100 100", "key 76", "key 76"});
    EXPECT_EQ(t.Value("Device(1)"), "116/116");
    EXPECT_EQ(t.Value("Device(0)"), "100/100");
}

TEST(DisplayLine, AllKeysMissingBindEveryBarToDeviceZero) {
    TransportScenario t(kIni);
    // Three devices, each at 10/20. With no keys every bar, the main one included, is bound to
    // device 0. A press on bar 4 at row 0 therefore shows 255/255 on all eight bars, and device 1
    // stays 10/20.
    t.Steps({"startup", "aux 3 10 20", "mixerpress 4 7 0"});
    EXPECT_EQ(t.Value("Device(0)"), "255/255");
    EXPECT_EQ(t.Value("Volume"), "255/255");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(t.Value("Volume(" + std::to_string(i) + ")"), "255/255") << i;
    EXPECT_EQ(t.Value("Device(1)"), "10/20");
}

TEST(DisplayLine, BarsOfOneDeviceMoveTogetherAndOthersStay) {
    TransportScenario t(IniWithLines({{0, "1"}, {3, "1"}, {7, "1"}, {5, "2"}}));
    t.Steps({"startup", "aux 3 10 20", "mixerpress 3 7 0"});
    EXPECT_EQ(t.Value("Device(1)"), "255/255");
    EXPECT_EQ(t.Value("Volume(0)"), "255/255");
    EXPECT_EQ(t.Value("Volume(3)"), "255/255");
    EXPECT_EQ(t.Value("Volume"), "255/255");
    EXPECT_EQ(t.Value("Volume(1)"), "10/20") << "device 0";
    EXPECT_EQ(t.Value("Volume(5)"), "10/20") << "device 2";
}

TEST(DisplayLine, NoDeviceBehindALineShowsADarkBarThatIgnoresTheMouse) {
    struct Case {
        const char* name;
        const char* device;
    };
    // With three devices only 0, 1 and 2 exist. A negative number, "3" and anything beyond all
    // leave the line without a device.
    const Case cases[] = {
        {"a negative number", "-1"},
        {"the lowest 32-bit number", "-2147483648"},
        {"beyond the last device", "3"},
        {"far beyond", "99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportScenario t(IniWithLines({{2, c.device}, {7, c.device}}));
        // Showing the Mixer reads its bars. Bar 2 and the main bar have no device and stay dark,
        // while bar 0 falls back to device 0.
        t.Steps({"startup", "aux 3 10 20", "toggle mixer"});
        EXPECT_EQ(t.Value("Volume(2)"), "0/0");
        EXPECT_EQ(t.Value("Volume"), "0/0");
        EXPECT_EQ(t.Value("Volume(0)"), "10/20");
        // A press on the dark bar and L and Q (keys 76 and 81) all fall through: nothing is
        // written, and the bar stays dark.
        t.Steps({"mixerpress 2 7 0", "key 76", "key 81"});
        EXPECT_EQ(t.aux().sets, 0);
        EXPECT_EQ(t.Value("Volume(2)"), "0/0");
    }
}

TEST(DisplayLine, ADeviceWithoutVolumeControlShowsDarkAndIgnoresTheMouse) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1 10 20"});
    // Clearing caps after "aux" leaves a device that exists but has no volume control. Its bars
    // draw dark just as for a missing device.
    t.aux().devices[0].caps = 0;
    t.Steps({"toggle mixer", "mixerpress 0 7 0", "key 76"});
    EXPECT_EQ(t.Value("Volume(0)"), "0/0");
    EXPECT_EQ(t.Value("Volume"), "0/0");
    EXPECT_EQ(t.aux().sets, 0);
}

TEST(DisplayLine, AFailedReadShowsDarkAndSetsNothing) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1 10 20"});
    // A device that fails to read makes the press write nothing and leaves the bar dark.
    t.aux().devices[0].readFails = true;
    t.Step("mixerpress 0 7 0");
    EXPECT_EQ(t.aux().sets, 0);
    EXPECT_EQ(t.Value("Volume(0)"), "0/0");
}

TEST(DisplayLine, EachBarsTipNamesTheDeviceItControls) {
    // The tooltip names each bar's device. An unnamed line uses device 0 ("CD"). A device with
    // caps 0 gets "(no volume control)" added. A line whose number matches no device says "No
    // audio device" followed by that number as given, sign included.
    TransportScenario t(IniWithLines({{1, "1"}, {3, "2"}, {4, "-3"}, {5, "9"}, {7, "1"}}));
    t.Steps({"startup", "aux 3"});
    t.aux().devices[0].name = "CD";
    t.aux().devices[1].name = "Master";
    t.aux().devices[2].name = "PCM";
    t.aux().devices[2].caps = 0;
    t.Step("toggle mixer");
    const Panel& panel = t.player().GetPanel();
    EXPECT_EQ(panel.VolumeToolTip, "Master");
    EXPECT_EQ(panel.MixerVolumeToolTip[0], "CD");
    EXPECT_EQ(panel.MixerVolumeToolTip[1], "Master");
    EXPECT_EQ(panel.MixerVolumeToolTip[3], "PCM (no volume control)");
    EXPECT_EQ(panel.MixerVolumeToolTip[4], "No audio device -3");
    EXPECT_EQ(panel.MixerVolumeToolTip[5], "No audio device 9");
    EXPECT_EQ(panel.MixerVolumeToolTip[6], "CD");
}

TEST(MixerWindow, LoadsOnceAndReadsEveryBarThen) {
    TransportScenario t(IniWithLines({{1, "1"}}));
    t.Steps({"startup", "aux 2 10 20"});
    EXPECT_EQ(t.Value("Volume"), "10/20") << "start-up reads the main bar";
    // drawCount 0 shows that start-up draws only the main bar and leaves the Mixer's bars undrawn.
    EXPECT_EQ(t.player().GetPanel().MixerVolume[1].drawCount, 0u) << "and only that one";
    t.Step("toggle mixer");
    EXPECT_EQ(t.Value("MixerLoads"), "1");
    EXPECT_EQ(t.Value("Volume(1)"), "10/20");
    // Changed by another program: showing the Mixer again does not read the devices ...
    t.aux().devices[1].volume = Word(70, 80);
    // Hiding and showing again keeps MixerLoads at 1 and does not reread, so bar 1 still shows
    // 10/20 while device 1 holds 70/80.
    t.Steps({"toggle mixer", "toggle mixer"});
    EXPECT_EQ(t.Value("MixerLoads"), "1");
    EXPECT_EQ(t.Value("Volume(1)"), "10/20");
    // ... a press on its background does.
    t.player().MixerBackgroundPress();
    EXPECT_EQ(t.Value("Volume(1)"), "70/80");
}

TEST(MixerWindow, AVolumeReachingItsBarsLoadsItWithoutShowingIt) {
    TransportScenario t(kIni);
    // One L step at start-up is enough. Bar 6 shows device 0, so the step loads the Mixer to
    // update that bar, while the Mixer stays hidden and closed.
    t.Steps({"startup", "aux 1", "key 76"});
    EXPECT_EQ(t.Value("MixerLoads"), "1");
    EXPECT_EQ(t.Value("MixerShows"), "0");
    EXPECT_EQ(t.Value("MixerOpen"), "0");
    EXPECT_EQ(t.Value("Volume(6)"), "108/108");
}

TEST(MixerWindow, TheRightButtonOnTheMainBarOpensItAndSetsNothing) {
    TransportScenario t(kIni);
    t.Steps({"startup", "aux 1 10 20"});
    // A right press toggles the Mixer: the first opens it and the second closes it. Neither
    // changes the device or counts a set.
    t.player().VolumeRightPress();
    EXPECT_EQ(t.Value("MixerOpen"), "1");
    EXPECT_EQ(t.Value("Device(0)"), "10/20");
    EXPECT_EQ(t.aux().sets, 0);
    t.player().VolumeRightPress();
    EXPECT_EQ(t.Value("MixerOpen"), "0");
}

TEST(MixerWindow, WithoutAnyDeviceTheMainBarIsDark) {
    TransportScenario t(kIni);
    // With no devices, L changes nothing, and "toggle mixer" neither loads nor opens the Mixer.
    t.Steps({"startup", "aux 0", "key 76", "toggle mixer"});
    EXPECT_EQ(t.Value("Volume"), "0/0");
    EXPECT_EQ(t.Value("MixerOpen"), "0");
    EXPECT_EQ(t.Value("MixerLoads"), "0");
}

TEST(MixerWindow, AltF4InItEndsTheProgram) {
    TransportScenario t(kIni);
    // "key 115 4" is the Alt+F4 of the test's name, sent after the Mixer is shown. Exits counts
    // how often the program was ended.
    t.Steps({"startup", "aux 1", "toggle mixer", "key 115 4"});
    EXPECT_EQ(t.Value("Exits"), "1");
}

}  // namespace
}  // namespace tavr::testing
