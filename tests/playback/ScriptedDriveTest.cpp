// The scripted drive keeps the device rules the engine relies on.
#include "playback/testing/ScriptedDrive.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavr {
namespace {

// Keeps every Done code in arrival order and counts StatusUpdate calls, so tests can compare exact
// notification sequences.
class Recorder : public CdAudioEvents {
  public:
    void Done(std::int32_t code) override { done.push_back(code); }
    void StatusUpdate() override { ++ticks; }
    std::vector<std::int32_t> done;
    int ticks = 0;
};

class ScriptedDriveTest : public ::testing::Test {
  protected:
    // The events are attached before the disc goes in. Three tracks of 60000 ms give a 180000 ms
    // disc whose tracks start at 2001, 62001 and 122001.
    ScriptedDriveTest() {
        drive.SetEvents(&events);
        drive.InsertDisc(ScriptedDisc::FromLengths({60000, 60000, 60000}));
    }
    // From, To and Notify are set before the command that uses them; DeliverPending then hands the
    // queued Done codes to the recorder.
    void Play(std::int32_t from, std::int32_t to, bool notify = true) {
        drive.SetFrom(from);
        drive.SetTo(to);
        drive.SetNotify(notify);
        drive.SetCommand("play");
        drive.DeliverPending();
    }
    // Notify defaults to off, so most commands leave no Done code.
    void Command(const char* command, bool notify = false) {
        drive.SetNotify(notify);
        drive.SetCommand(command);
        drive.DeliverPending();
    }

    ScriptedDrive drive;
    Recorder events;
};

TEST_F(ScriptedDriveTest, ThePlayEndsAtToWithDoneOne) {
    // Plays track 2 up to track 3's start: 60000 ms.
    Play(62001, 122001);
    EXPECT_EQ(drive.Mode(), kModePlay);
    drive.Advance(30000);
    EXPECT_EQ(drive.Position(), 92001);
    EXPECT_TRUE(events.done.empty());
    // 30000 + 40000 ms would pass 122001, but the position stops at To and exactly one success is
    // delivered.
    drive.Advance(40000);
    EXPECT_EQ(drive.Mode(), kModeStop);
    EXPECT_EQ(drive.Position(), 122001);
    EXPECT_EQ(events.done, std::vector<std::int32_t>{kNotifySuccessful});
}

TEST_F(ScriptedDriveTest, AnUnnotifiedPlayEndsSilently) {
    Play(2001, 10001, false);
    drive.Advance(20000);
    EXPECT_EQ(drive.Mode(), kModeStop);
    EXPECT_TRUE(events.done.empty());
}

TEST_F(ScriptedDriveTest, CommandsThatCutAPlayShortAbortItsNotification) {
    struct Case {
        const char* command;
        bool notify;
        std::vector<std::int32_t> done;
        std::int32_t mode;
    };
    // Each command cuts a play of 2001 to 62001 after 1000 ms. Stop and eject with Notify on also
    // report their own success, while a new play reports only the abort of the old one.
    const Case cases[] = {
        {"stop", true, {kNotifyAborted, kNotifySuccessful}, kModeStop},
        {"pause", false, {kNotifyAborted}, kModeStop},
        {"seek", false, {kNotifyAborted}, kModeStop},
        {"play", true, {kNotifyAborted}, kModePlay},
        {"eject", true, {kNotifyAborted, kNotifySuccessful}, kModeOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh drive per case keeps the notifications of one case out of the next.
        ScriptedDrive d;
        Recorder r;
        d.SetEvents(&r);
        d.InsertDisc(ScriptedDisc::FromLengths({60000, 60000}));
        d.SetFrom(2001);
        d.SetTo(62001);
        d.SetNotify(true);
        d.SetCommand("play");
        d.Advance(1000);
        d.SetTo(30000);
        d.SetNotify(c.notify);
        d.SetCommand(c.command);
        d.DeliverPending();
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(d.Mode(), c.mode);
        // Command() reports the last command sent.
        EXPECT_EQ(d.Command(), c.command);
    }
}

TEST_F(ScriptedDriveTest, ALaterNotifiedCommandSupersedesAPendingNotification) {
    Play(2001, 62001);
    // open with Notify on supersedes the play's pending notification and succeeds, yet the play
    // keeps running.
    Command("open", true);  // leaves the play running
    EXPECT_EQ(events.done, (std::vector<std::int32_t>{kNotifySuperseded, kNotifySuccessful}));
    drive.Advance(70000);  // the play ends without a notification of its own
    EXPECT_EQ(drive.Mode(), kModeStop);
    // The superseded play delivers nothing when it ends.
    EXPECT_EQ(events.done.size(), 2u);
}

TEST_F(ScriptedDriveTest, PauseKeepsThePositionAndThePausedModeIsConfigurable) {
    Play(2001, 62001);
    drive.Advance(5000);
    Command("pause");
    // 2001 plus 5000 ms of play.
    EXPECT_EQ(drive.Position(), 7001);
    drive.Advance(5000);
    EXPECT_EQ(drive.Position(), 7001);
    // By default a paused drive reports stop mode.
    EXPECT_EQ(drive.Mode(), kModeStop);

    ScriptedDrive::Options options;
    options.pauseMode = kModePause;
    ScriptedDrive reportsPause(options);
    reportsPause.InsertDisc(ScriptedDisc::FromLengths({60000}));
    reportsPause.SetFrom(2001);
    reportsPause.SetTo(62001);
    reportsPause.SetCommand("play");
    // No events are attached to this drive and no time passes; only the reported mode is checked.
    reportsPause.SetCommand("pause");
    EXPECT_EQ(reportsPause.Mode(), kModePause);
}

TEST_F(ScriptedDriveTest, PlaysThatCannotRunFailWithDoneEight) {
    // A play needs From before To; equal values fail at once with Code 8 and set an error.
    Play(62001, 62001);  // From not before To
    EXPECT_EQ(drive.Mode(), kModeStop);
    EXPECT_EQ(events.done, std::vector<std::int32_t>{kNotifyFailure});
    EXPECT_NE(drive.Error(), 0);

    ScriptedDisc data = ScriptedDisc::FromLengths({60000});
    // A disc marked not audio cannot play either.
    data.audio = false;
    drive.InsertDisc(data);
    Play(2001, 62001);
    EXPECT_EQ(drive.Mode(), kModeStop);
    EXPECT_EQ(events.done.back(), kNotifyFailure);
}

TEST_F(ScriptedDriveTest, EjectWaitsForTheTrayAndTogglesIt) {
    const std::int64_t before = drive.Now();
    drive.SetWait(true);
    Command("eject", true);
    // With wait set, the eject advances the clock by the 1000 ms the tray takes.
    EXPECT_EQ(drive.Now(), before + 1000);
    EXPECT_EQ(drive.Mode(), kModeOpen);
    EXPECT_EQ(drive.Length(), 0);
    EXPECT_EQ(drive.Tracks(), 0);
    // A second eject closes the tray on the same disc, so its 180000 ms is read again.
    Command("eject", true);
    EXPECT_EQ(drive.Mode(), kModeStop);
    EXPECT_EQ(drive.Length(), 180000);
    EXPECT_EQ(events.done, (std::vector<std::int32_t>{kNotifySuccessful, kNotifySuccessful}));
}

TEST_F(ScriptedDriveTest, NoDiscReadsLengthZeroAndNotReady) {
    drive.OpenTray();
    // Open, take the disc out, close: an empty closed drive reads not ready.
    drive.TakeDisc();
    EXPECT_EQ(drive.Mode(), kModeOpen);
    drive.CloseTray();
    EXPECT_EQ(drive.Mode(), kModeNotReady);
    EXPECT_EQ(drive.Length(), 0);
    EXPECT_EQ(drive.Tracks(), 0);
}

TEST_F(ScriptedDriveTest, TheTableOfContents) {
    EXPECT_EQ(drive.Length(), 180000);
    EXPECT_EQ(drive.Tracks(), 3);
    drive.SetTrack(2);
    EXPECT_EQ(drive.TrackPosition(), 62001);
    EXPECT_EQ(drive.TrackLength(), 60000);
    // There is no track 4 on a three-track disc, so the position reads 0 and an error is set.
    drive.SetTrack(4);
    EXPECT_EQ(drive.TrackPosition(), 0);
    EXPECT_NE(drive.Error(), 0);
}

TEST_F(ScriptedDriveTest, NotifyAndWaitApplyToOneCommand) {
    drive.SetNotify(true);
    drive.SetCommand("stop");
    // The second stop is sent with Notify already reset, so only the first reports.
    drive.SetCommand("stop");
    drive.DeliverPending();
    EXPECT_EQ(events.done, std::vector<std::int32_t>{kNotifySuccessful});
}

TEST_F(ScriptedDriveTest, StatusUpdatesComeEveryInterval) {
    drive.SetUpdateInterval(500);
    drive.Advance(2400);
    // Updates fall at 500, 1000, 1500 and 2000 ms; Tick then moves the clock to 2500 and delivers
    // the fifth.
    EXPECT_EQ(events.ticks, 4);
    drive.Tick();
    EXPECT_EQ(events.ticks, 5);
    EXPECT_EQ(drive.Now(), 2500);
    // Interval 0 stops the periodic updates.
    drive.SetUpdateInterval(0);
    drive.Advance(5000);
    EXPECT_EQ(events.ticks, 5);
    drive.Tick();  // with no period, a tick is delivered at once
    EXPECT_EQ(events.ticks, 6);
}

TEST_F(ScriptedDriveTest, SpinUpReportsNotReadyFirst) {
    ScriptedDrive::Options options;
    // With a 3000 ms spin-up the disc reads not ready, with length 0, until that time has passed.
    options.spinUpMs = 3000;
    ScriptedDrive d(options);
    d.InsertDisc(ScriptedDisc::FromLengths({60000}));
    EXPECT_EQ(d.Mode(), kModeNotReady);
    EXPECT_EQ(d.Length(), 0);
    d.Advance(3000);
    EXPECT_EQ(d.Mode(), kModeStop);
}

TEST_F(ScriptedDriveTest, OpeningTheTrayByHandAbortsThePlay) {
    Play(2001, 62001);
    drive.OpenTray();
    // Opening by hand sends no command; the abort arrives with the next delivery.
    drive.DeliverPending();
    EXPECT_EQ(events.done, std::vector<std::int32_t>{kNotifyAborted});
    EXPECT_EQ(drive.Mode(), kModeOpen);
}

}  // namespace
}  // namespace tavr
