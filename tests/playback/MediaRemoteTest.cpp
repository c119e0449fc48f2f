// The player as the desktop's media controls see and move it.
#include <gtest/gtest.h>

#include "Scenario.h"
#include "device/testing/FakeAuxAudio.h"

namespace tavr::testing {
namespace {

class MediaRemote : public ::testing::Test {
  protected:
    void Play(const char* disc) {
        for (std::string step :
             {std::string("startup"), std::string("insert ") + disc, std::string("tick")})
            s.Step(step);
    }
    MediaState State() { return s.player().GetMediaState(); }
    Scenario s{kIni};
};

TEST_F(MediaRemote, WhatPlaysWithTheDiscsOwnTitles) {
    Play("compiled");
    s.Step("playtrack 2");
    s.Step("run 5000");
    const MediaState m = State();
    EXPECT_EQ(m.status, MediaStatus::Playing);
    EXPECT_TRUE(m.hasDisc);
    EXPECT_EQ(m.track, 2);
    EXPECT_EQ(m.title, "Lantern Waltz");
    EXPECT_EQ(m.album, "Night Mix");
    EXPECT_EQ(m.artist, "Guest Quartet");
    EXPECT_EQ(m.lengthMs, 62000);
    EXPECT_GE(m.positionMs, 4000);
    EXPECT_LE(m.positionMs, 6000);
    // Track 3 has no performer of its own: the disc's stands in.
    s.Step("playtrack 3");
    EXPECT_EQ(State().artist, "The Tavrine Ensemble");
}

TEST_F(MediaRemote, StatusFollowsTheDrive) {
    EXPECT_EQ(State().status, MediaStatus::Stopped);
    EXPECT_FALSE(State().hasDisc);
    EXPECT_EQ(State().track, 0);
    Play("three");
    EXPECT_EQ(State().status, MediaStatus::Playing);
    s.Step("control 3");
    // Paused at once, before the pause's Done comes: never "Stopped" in between.
    EXPECT_EQ(State().status, MediaStatus::Paused);
    s.Step("tick");
    EXPECT_EQ(State().status, MediaStatus::Paused);
    s.Step("control 1");
    s.Step("tick");
    EXPECT_EQ(State().status, MediaStatus::Stopped);
}

TEST_F(MediaRemote, VolumeIsTheCdGainWithItsBalance) {
    FakeAuxAudio aux;
    aux.devices.assign(2,
                       {kAuxCapsVolume | kAuxCapsLRVolume, VolumeWord(65535, 32768), false, "CD"});
    s.player().SetAuxAudio(&aux);
    Play("three");
    ASSERT_TRUE(State().volume);
    EXPECT_DOUBLE_EQ(*State().volume, 1.0);
    s.player().MediaVolume(0.5);
    EXPECT_EQ(aux.devices[0].volume, VolumeWord(32768, 16384));  // the balance stays
    EXPECT_EQ(aux.devices[1].volume, VolumeWord(65535, 32768));  // only the CD's gain
    EXPECT_NEAR(*State().volume, 0.5, 0.0001);
    // The main bar (bound to device 0) shows the new gain.
    EXPECT_EQ(s.player().GetPanel().Volume.Tag, std::to_string(VolumeWord(32768, 16384)));
    // Beyond the range: held to it.
    s.player().MediaVolume(3.0);
    EXPECT_EQ(aux.devices[0].volume, VolumeWord(65535, 32768));
    s.player().MediaVolume(-1.0);
    EXPECT_EQ(aux.devices[0].volume, VolumeWord(0, 0));
    // A gain that cannot be read is not guessed at, nor set.
    aux.devices[0].readFails = true;
    EXPECT_FALSE(State().volume);
    const int sets = aux.sets;
    s.player().MediaVolume(0.7);
    EXPECT_EQ(aux.sets, sets);
}

TEST_F(MediaRemote, ShuffleSwitchesToTheRandomTwinAndBack) {
    struct Case {
        std::int16_t from;
        bool on;
        std::int16_t to;
    };
    const Case cases[] = {
        {0, true, 2},  {1, true, 2},  {3, true, 4},  {2, true, 2},  {4, true, 4},
        {2, false, 1}, {4, false, 3}, {1, false, 1}, {0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.on ? " on" : " off"));
        Scenario one(kIni);
        for (const char* step : {"startup", "insert three", "tick"})
            one.Step(step);
        one.Step("mode " + std::to_string(c.from));
        one.Step("mark");
        one.player().MediaShuffle(c.on);
        EXPECT_EQ(one.Value("PlayMode"), std::to_string(c.to));
        EXPECT_EQ(one.Value("YCDMode(" + std::to_string(c.to) + ")"), "&H00C000");
        EXPECT_EQ(one.player().GetMediaState().shuffle, c.to == 2 || c.to == 4);
    }
}

TEST_F(MediaRemote, LoopIsCyclic) {
    Play("three");
    s.player().MediaLoop(true);
    EXPECT_EQ(s.Value("PlayCycle"), "-1");
    EXPECT_TRUE(State().loop);
    s.player().MediaLoop(true);  // already on: stays on
    EXPECT_EQ(s.Value("PlayCycle"), "-1");
    s.player().MediaLoop(false);
    EXPECT_EQ(s.Value("PlayCycle"), "0");
}

TEST_F(MediaRemote, SeekMovesThePlayWithinWhatThePlayModeAllows) {
    Play("three");  // All In Order: the whole disc is in reach
    s.Step("mark");
    s.player().MediaSeekTo(30000);
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"  Media: Seek: To  32001 PlayMode:  1",
                                               "RestartPlay: From:  32001 PlayMode:  1"}));
    EXPECT_GE(State().positionMs, 30000);
    EXPECT_LT(State().positionMs, 31000);
    s.player().MediaSeekBy(-20000);
    EXPECT_GE(State().positionMs, 10000);
    EXPECT_LT(State().positionMs, 11000);

    // Single: the play stays in its track.
    s.Step("mode 0");
    s.Step("mark");
    s.player().MediaSeekTo(90000);
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"  Media: Seek: To  92001 PlayMode:  0"}));
    EXPECT_FALSE(LogContains(s.LogSinceMark(), {"RestartPlay: From:  92001 PlayMode:  0"}));
    EXPECT_EQ(s.Value("CurrentTrack"), "1");

    // A stopped disc does not move.
    s.Step("control 1");
    s.Step("tick");
    s.Step("mark");
    s.player().MediaSeekTo(10000);
    EXPECT_TRUE(s.LogSinceMark().empty());
}

// Opening a disc image is a change of disc: the one that leaves is written back, the new one
// is looked up and played, and the log tells it as a tray opening and closing would.
TEST_F(MediaRemote, OpenDiscImageChangesTheDisc) {
    s.drive().AddImage("/discs/ten.cue", TestDisc("ten"));
    Play("three");
    s.Step("run 5000");
    s.Step("mark");
    s.player().OpenDiscImage("/discs/ten.cue");
    s.Step("run 1000");  // the Done of the play cut short
    EXPECT_TRUE(LogContains(
        s.LogSinceMark(),
        {"Media: Open: /discs/ten.cue", "  Media: Open: Disc changed, so clear display (EmptyCD)",
         "EmptyCD: Clearing CD Display", "UpdateDisc: Rewritten CD Info, played  1 times",
         "  Media: Open: New Disc Present, so ReadNewCD", "ReadNewDisc: Unknown CD",
         "PlayTrack: Track  1", "  ReadNewCD: Setting UpdateInterval to TimeInterval ( 500)",
         "CDEnded: Command: 'play' Code: 4"}));
    EXPECT_EQ(s.Value("Mode"), "526");
    EXPECT_EQ(s.Value("TrackCount"), "10");
    EXPECT_EQ(s.Value("CurrentTrack"), "1");
    EXPECT_EQ(s.Value("DiscPresent"), "-1");
    EXPECT_EQ(s.RecordValue("records"), "3");  // the reserved one, three and ten
    EXPECT_EQ(s.RecordValue("2.PlayCount"), "1");
    // The next tick finds nothing new: the disc was taken in already.
    s.Step("mark");
    s.Step("tick");
    EXPECT_FALSE(LogContains(s.LogSinceMark(), {"  StatusUpdate: Detected New Disc Present"}));
}

TEST_F(MediaRemote, OpenDiscImageIntoAnOpenTrayTakesTheDiscIn) {
    s.drive().AddImage("/discs/three.cue", TestDisc("three"));
    Play("ten");
    s.Step("open");
    s.Step("tick");
    s.Step("mark");
    s.player().OpenDiscImage("/discs/three.cue");
    EXPECT_TRUE(LogContains(s.LogSinceMark(), {"Media: Open: /discs/three.cue",
                                               "  Media: Open: New Disc Present, so ReadNewCD",
                                               "ReadNewDisc: Unknown CD", "PlayTrack: Track  1"}));
    EXPECT_FALSE(LogContains(s.LogSinceMark(), {"EmptyCD: Clearing CD Display"}));
    EXPECT_EQ(s.Value("Mode"), "526");
    EXPECT_EQ(s.Value("TrackCount"), "3");
}

TEST_F(MediaRemote, AFileThatIsNoImageLeavesTheDiscPlaying) {
    Play("three");
    s.Step("run 5000");
    s.Step("mark");
    // A line end in the name stays inside the one log line.
    s.player().OpenDiscImage("/discs/none.cue\nReadNewDisc: Unknown CD");
    s.Step("run 1000");
    const std::vector<std::string> log = s.LogSinceMark();
    EXPECT_TRUE(LogContains(log, {"Media: Open: /discs/none.cue?ReadNewDisc: Unknown CD",
                                  "  Media: Open: Not loaded; Error  296"}));
    EXPECT_FALSE(LogContains(log, {"EmptyCD: Clearing CD Display"}));
    EXPECT_FALSE(LogContains(log, {"ReadNewDisc: Unknown CD"}));
    EXPECT_EQ(s.Value("Mode"), "526");
    EXPECT_EQ(s.Value("TrackCount"), "3");
    EXPECT_EQ(s.Value("Position"), "8001");
}

}  // namespace
}  // namespace tavr::testing
