// The transport of the device service, run in-process on generated images with the file sink.
#include "cdaudio/CdDevice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "TestDiscs.h"
#include "disc/DiscTime.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

using testing::DiscBytes;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteDisc;

// The clock of the file sink runs this much faster than real time, to keep the tests short.
constexpr double kClockRate = 8.0;

class CdDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cue_ = WriteDisc(spec_, dir_.Path());
        device_ = MakeDevice();
        ASSERT_EQ(device_->Open(cue_.string()), 0);
    }

    std::unique_ptr<CdDevice> MakeDevice() {
        dones_.clear();
        auto device = std::make_unique<CdDevice>(
            std::make_unique<FileSink>(pcm_.string(), kClockRate), [] {}, dir_.Path().string());
        device->SetNotifier([this](std::int32_t code) { dones_.push_back(code); });
        return device;
    }

    // Waits for the play to end, as the service's loop would learn of it.
    void WaitForStop() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (device_->Playing()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the play did not end";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void WaitForPosition(std::int64_t frame) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (device_->Position() < FramesToMs(frame)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the play did not advance";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::int16_t Play(std::int64_t from, std::int64_t to, bool notify = true) {
        return device_->Play(FramesToMs(from), FramesToMs(to), notify);
    }

    // Three audio tracks of two seconds: frames 150, 300 and 450; lead-out 600.
    mkdisc::DiscSpec spec_ = mkdisc::TestDisc(3, 150);
    ScratchDir dir_;
    std::filesystem::path cue_;
    std::filesystem::path pcm_ = dir_ / "heard.pcm";
    std::unique_ptr<CdDevice> device_;

  public:
    std::vector<std::int32_t> dones_;
};

TEST_F(CdDeviceTest, TableOfContents) {
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Tracks(), 3);
    EXPECT_EQ(device_->Length(), FramesToMs(449));
    const std::int32_t starts[] = {2001, 4001, 6001};
    const std::int32_t lengths[] = {FramesToMs(150), FramesToMs(150), FramesToMs(149)};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(device_->TrackPosition(n), starts[n - 1]);
        EXPECT_EQ(device_->TrackLength(n), lengths[n - 1]);
    }
    EXPECT_EQ(device_->Position(), 2001);
}

TEST_F(CdDeviceTest, PlayedPcmIsTheImageAndHasNoGapAtTrackBoundaries) {
    struct Range {
        std::int64_t from, to;
    };
    const Range ranges[] = {
        {160, 200},  // inside track 1
        {250, 350},  // across the boundary of tracks 1 and 2
        {150, 600},  // the whole disc
        {590, 700},  // past the lead-out: up to it
    };
    for (const Range& r : ranges) {
        device_ = MakeDevice();
        ASSERT_EQ(device_->Open(cue_.string()), 0);
        ASSERT_EQ(Play(r.from, r.to), 0);
        EXPECT_EQ(device_->Mode(), kModePlay);
        WaitForStop();
        std::int64_t end = std::min<std::int64_t>(r.to, 600);
        EXPECT_EQ(dones_, std::vector<std::int32_t>{kNotifySuccessful});
        EXPECT_EQ(device_->Mode(), kModeStop);
        EXPECT_EQ(device_->Position(), FramesToMs(end));
        std::vector<std::uint8_t> heard = ReadFileBytes(pcm_);
        EXPECT_TRUE(heard == DiscBytes(spec_, r.from, end)) << r.from << ".." << r.to;
    }
}

struct DoneCase {
    const char* name;
    std::function<void(CdDeviceTest&, CdDevice&)> steps;
    std::vector<std::int32_t> codes;  // all notifications, once the device is still
};

TEST_F(CdDeviceTest, DoneCodes) {
    auto play = [](CdDevice& d, bool notify) {
        return d.Play(FramesToMs(150), FramesToMs(600), notify);
    };
    const DoneCase cases[] = {
        {"a play that runs to its end", [&](CdDeviceTest&, CdDevice& d) { play(d, true); }, {1}},
        {"a notified stop during a play",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, true);
             d.Stop(true);
         },
         {4, 1}},
        {"a plain stop during a play",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, true);
             d.Stop(false);
         },
         {4}},
        {"a pause during a play",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, true);
             d.Pause(true);
         },
         {4, 1}},
        {"a seek during a play",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, true);
             d.Seek(FramesToMs(300), true);
         },
         {4, 1}},
        {"a play that replaces another",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, true);
             d.Play(FramesToMs(560), FramesToMs(600), true);
         },
         {4, 1}},
        {"an unnotified play replaced by a notified one",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, false);
             d.Play(FramesToMs(560), FramesToMs(600), true);
         },
         {1}},
        {"a failing notified command supersedes the pending notification",
         [&](CdDeviceTest& t, CdDevice& d) {
             play(d, true);
             d.Play(FramesToMs(700), FramesToMs(800), true);
             EXPECT_EQ(d.Mode(), kModePlay);
             d.Stop(false);
             EXPECT_EQ(t.dones_, (std::vector<std::int32_t>{2, 8}));
         },
         {2, 8}},
        {"an eject during a play",
         [&](CdDeviceTest&, CdDevice& d) {
             play(d, true);
             d.Eject(true);
         },
         {4, 1}},
        {"a stop while stopped", [&](CdDeviceTest&, CdDevice& d) { d.Stop(true); }, {1}},
    };
    for (const DoneCase& c : cases) {
        device_ = MakeDevice();
        ASSERT_EQ(device_->Open(cue_.string()), 0);
        device_->CloseDoor();
        c.steps(*this, *device_);
        WaitForStop();
        EXPECT_EQ(dones_, c.codes) << c.name;
    }
}

TEST_F(CdDeviceTest, PauseAndResumeContinueAtThePausedFrame) {
    ASSERT_EQ(Play(150, 600), 0);
    WaitForPosition(200);
    ASSERT_EQ(device_->Pause(false), 0);
    EXPECT_EQ(device_->Mode(), kModeStop);
    std::int32_t paused = device_->Position();
    std::int64_t frame = MsToFrame(paused);
    EXPECT_GE(frame, 200);
    std::size_t heardBeforeResume = ReadFileBytes(pcm_).size();
    // The position stays where the pause left it.
    EXPECT_EQ(device_->Position(), paused);

    ASSERT_EQ(device_->Play(paused, FramesToMs(600), true), 0);
    WaitForStop();
    std::vector<std::uint8_t> heard = ReadFileBytes(pcm_);
    std::vector<std::uint8_t> before = DiscBytes(spec_, 150, 600);
    std::vector<std::uint8_t> after = DiscBytes(spec_, frame, 600);
    ASSERT_EQ(heard.size(), heardBeforeResume + after.size());
    // What was heard before the pause ends inside the paused frame; the resumed play starts
    // at that frame's first sample.
    EXPECT_GE(heardBeforeResume, static_cast<std::size_t>(frame - 150) * kBytesPerFrame);
    EXPECT_LT(heardBeforeResume, static_cast<std::size_t>(frame - 149) * kBytesPerFrame);
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + heardBeforeResume, before.begin()));
    EXPECT_TRUE(std::equal(heard.begin() + heardBeforeResume, heard.end(), after.begin()));
}

TEST_F(CdDeviceTest, SeekMovesTheStoppedDrive) {
    ASSERT_EQ(device_->Seek(FramesToMs(333), true), 0);
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Position(), FramesToMs(333));
    EXPECT_EQ(device_->Seek(FramesToMs(601), true), kErrorOutOfRange);
    EXPECT_EQ(device_->Position(), FramesToMs(333));
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{1, 8}));
}

TEST_F(CdDeviceTest, EjectAndCloseOfTheVirtualTrayReloadTheImage) {
    ASSERT_EQ(device_->Eject(true), 0);
    EXPECT_EQ(device_->Mode(), kModeOpen);
    EXPECT_EQ(device_->Length(), 0);
    EXPECT_EQ(device_->Tracks(), 0);
    EXPECT_EQ(device_->Play(2001, 5000, true), kErrorDeviceNotReady);

    // Another disc goes into the tray.
    WriteDisc(mkdisc::TestDisc(2, 100), dir_.Path());
    ASSERT_EQ(device_->Eject(true), 0);
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Tracks(), 2);
    EXPECT_EQ(device_->Length(), FramesToMs(199));
    EXPECT_EQ(device_->Position(), 2001);
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{1, 8, 1}));

    // The door commands do the same.
    device_->ForceDoorOpen();
    EXPECT_EQ(device_->Mode(), kModeOpen);
    device_->CloseDoor();
    EXPECT_EQ(device_->Mode(), kModeStop);
}

// Another disc from an image file: the play of the old one is cut short and the new one stands
// stopped at its first track. What makes no disc is refused, and the old one plays on; so is a
// drive's device that does not open.
TEST_F(CdDeviceTest, LoadImageChangesTheDiscOnlyForAnImageThatLoads) {
    ASSERT_EQ(Play(150, 600), 0);
    std::filesystem::create_directory(dir_ / "folder.cue");
    ASSERT_EQ(mkfifo((dir_ / "pipe.cue").c_str(), 0600), 0);
    std::ofstream(dir_ / "text.cue") << "not a sheet\n";
    WriteDisc(mkdisc::TestDisc(2, 100), dir_.Path(), "other");
    for (const std::string& refused :
         {(dir_ / "missing.cue").string(), (dir_ / "folder.cue").string(),
          (dir_ / "pipe.cue").string(), (dir_ / "text.cue").string(), std::string("other.cue"),
          std::string("/dev/null"), std::string("/dev/tavr-no-such-drive"), std::string()}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(device_->LoadImage(refused), kErrorInvalidFile);
        EXPECT_EQ(device_->Mode(), kModePlay);
        EXPECT_EQ(device_->Tracks(), 3);
    }
    EXPECT_TRUE(dones_.empty());

    ASSERT_EQ(device_->LoadImage((dir_ / "other.cue").string()), 0);
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Tracks(), 2);
    EXPECT_EQ(device_->Length(), FramesToMs(199));
    EXPECT_EQ(device_->Position(), 2001);
    EXPECT_EQ(dones_, std::vector<std::int32_t>{kNotifyAborted});
    // The new disc plays.
    ASSERT_EQ(Play(150, 250), 0);
    WaitForStop();
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{kNotifyAborted, kNotifySuccessful}));
}

// The next player asks for the drive its setting names; a disc put in by hand that still plays
// is taken over instead, and only a stopped one makes way.
TEST_F(CdDeviceTest, APlayingDiscPutInByHandIsTakenOverByTheNextOpen) {
    WriteDisc(mkdisc::TestDisc(2, 300), dir_.Path(), "other");
    ASSERT_EQ(device_->LoadImage((dir_ / "other.cue").string()), 0);
    ASSERT_EQ(device_->Tracks(), 2);
    ASSERT_EQ(Play(150, 500), 0);
    ASSERT_EQ(device_->Open(cue_.string()), 0);
    EXPECT_EQ(device_->Mode(), kModePlay);
    EXPECT_EQ(device_->Tracks(), 2);
    ASSERT_EQ(device_->Stop(false), 0);
    ASSERT_EQ(device_->Open(cue_.string()), 0);
    EXPECT_EQ(device_->Tracks(), 3);
}

TEST_F(CdDeviceTest, ADataDiscStaysStoppedAfterPlay) {
    mkdisc::DiscSpec data;
    data.tracks = {{mkdisc::TrackKind::Data, 150, "", ""}};
    std::filesystem::path cue = WriteDisc(data, dir_.Path(), "data");
    ASSERT_EQ(device_->Open(cue.string()), 0);
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Tracks(), 1);
    EXPECT_EQ(device_->Play(device_->TrackPosition(1), device_->Length() + 2001, true),
              kErrorHardware);
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(dones_, std::vector<std::int32_t>{kNotifyFailure});
}

TEST_F(CdDeviceTest, MissingImageIsAnEmptyDriveUntilItAppears) {
    std::filesystem::path later = dir_ / "later.cue";
    ASSERT_EQ(device_->Open(later.string()), 0);
    EXPECT_EQ(device_->Mode(), kModeOpen);
    device_->CloseDoor();
    EXPECT_EQ(device_->Mode(), kModeOpen);
    WriteDisc(mkdisc::TestDisc(1, 80), dir_.Path(), "later");
    device_->CloseDoor();
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Tracks(), 1);
}

// Through ALSA (its "null" device standing in for a sound card) a play ends as it should: the
// end is heard once the device has no samples left, also after it ran dry.
TEST_F(CdDeviceTest, APlayThroughAlsaRunsToItsEnd) {
    std::unique_ptr<Sink> alsa;
    try {
        alsa = std::make_unique<AlsaSink>("null");
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what();
    }
    device_ = std::make_unique<CdDevice>(
        std::move(alsa), [] {}, dir_.Path().string());
    device_->SetNotifier([this](std::int32_t code) { dones_.push_back(code); });
    ASSERT_EQ(device_->Open(cue_.string()), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Play(280, 320), 0);
        WaitForStop();
        EXPECT_EQ(device_->Position(), FramesToMs(320));
    }
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{1, 1}));
}

// A sound server may tell the end of a play heard a cycle (up to 2,048 sample pairs, 46 ms)
// before it is. This sink does so, on its faster clock for as long; what it still holds at the
// end is played out unless it is dropped.
class EarlyEndSink : public FileSink {
  public:
    static constexpr std::int64_t kCycle = static_cast<std::int64_t>(2048 * kClockRate);
    using FileSink::FileSink;
    std::size_t Write(std::span<const std::int16_t> samples) override {
        ended_ = false;
        return FileSink::Write(samples);
    }
    void Ended() override { ended_ = true; }
    std::int64_t Delay() override {
        const std::int64_t delay = FileSink::Delay();
        return ended_ ? std::max<std::int64_t>(delay - kCycle, 0) : delay;
    }
    void Continue() override { EndInterruption(); }
    std::int64_t Drop() override {
        ++drops;
        ended_ = false;
        return FileSink::Drop();
    }
    std::atomic<int> drops = 0;

  private:
    bool ended_ = false;
};

// One track after another, each play sent once the last one's end was told: all of both is
// heard although the first end was told early, and the second play's position does not stand
// before its start while the first one's last samples are heard. A stop, and a play that
// breaks into a running one, still silence at once what is unheard.
TEST_F(CdDeviceTest, APlayAfterAnEndToldEarlyCutsNothingOffIt) {
    auto sink = std::make_unique<EarlyEndSink>(pcm_.string(), kClockRate);
    EarlyEndSink& early = *sink;
    device_ = std::make_unique<CdDevice>(
        std::move(sink), [] {}, dir_.Path().string());
    device_->SetNotifier([this](std::int32_t code) { dones_.push_back(code); });
    ASSERT_EQ(device_->Open(cue_.string()), 0);

    ASSERT_EQ(Play(150, 300), 0);
    WaitForStop();
    const int dropsAtEnd = early.drops;
    ASSERT_EQ(Play(300, 450), 0);
    std::int32_t lowest = device_->Position();
    for (int i = 0; i < 50; ++i) {
        lowest = std::min(lowest, device_->Position());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(lowest, FramesToMs(300)) << "the position went back into the play before";
    WaitForStop();
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(early.drops, dropsAtEnd);
    // The second end too is heard whole before anything else is played.
    ASSERT_EQ(Play(450, 460), 0);
    WaitForStop();
    std::vector<std::uint8_t> heard = ReadFileBytes(pcm_);
    std::vector<std::uint8_t> disc = DiscBytes(spec_, 150, 460);
    ASSERT_EQ(heard.size(), disc.size());
    EXPECT_TRUE(heard == disc) << "the plays were not heard one after the other, whole";

    ASSERT_EQ(Play(150, 600), 0);
    WaitForPosition(160);
    int drops = early.drops;
    ASSERT_EQ(Play(300, 600), 0);
    EXPECT_GT(early.drops, drops) << "a play that breaks in does not drop";
    WaitForPosition(310);
    drops = early.drops;
    ASSERT_EQ(device_->Stop(false), 0);
    EXPECT_GT(early.drops, drops) << "a stop does not drop";
}

TEST_F(CdDeviceTest, OutputGainScalesEachChannel) {
    device_->SetGain(0x8000, 0);
    ASSERT_EQ(Play(160, 170), 0);
    WaitForStop();
    std::vector<std::uint8_t> heard = ReadFileBytes(pcm_);
    std::vector<std::uint8_t> image = DiscBytes(spec_, 160, 170);
    ASSERT_EQ(heard.size(), image.size());
    bool anyLoud = false;
    for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
        std::int16_t in, out;
        std::memcpy(&in, &image[i], 2);
        std::memcpy(&out, &heard[i], 2);
        bool left = (i / 2) % 2 == 0;
        ASSERT_EQ(out, left ? static_cast<std::int16_t>(in * 0x8000 / 0xFFFF) : 0) << i;
        anyLoud = anyLoud || in > 1000;
    }
    EXPECT_TRUE(anyLoud) << "the range should carry music";
}

}  // namespace
}  // namespace tavr::cdaudio
