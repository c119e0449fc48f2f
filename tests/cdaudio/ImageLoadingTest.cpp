// Disc images opened in the background: the same disc as an open on the caller's thread, a
// drive that is not ready while the files keep the load waiting, and ejects meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "TestDiscs.h"
#include "disc/DiscDrive.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::WriteDisc;

// Counts the loading thread's calls and lets the test wait for the next one.
class LoadedCalls {
  public:
    ImageLoading Loading() {
        return {true, [this] {
                    std::lock_guard lock(mutex_);
                    ++calls_;
                    changed_.notify_all();
                }};
    }
    bool WaitFor(int calls, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return calls_ >= calls; });
    }
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
};

// Everything the device reads of a drive.
void ExpectSameDisc(const DiscDrive& a, const DiscDrive& b, const std::string& what) {
    EXPECT_EQ(a.State(), b.State()) << what;
    ASSERT_EQ(a.Toc().tracks.size(), b.Toc().tracks.size()) << what;
    for (std::size_t i = 0; i < a.Toc().tracks.size(); ++i) {
        EXPECT_EQ(a.Toc().tracks[i].number, b.Toc().tracks[i].number) << what;
        EXPECT_EQ(a.Toc().tracks[i].startFrame, b.Toc().tracks[i].startFrame) << what;
        EXPECT_EQ(a.Toc().tracks[i].audio, b.Toc().tracks[i].audio) << what;
    }
    EXPECT_EQ(a.Toc().leadOutFrame, b.Toc().leadOutFrame) << what;
    DiscText ta = a.CdText(), tb = b.CdText();
    EXPECT_EQ(ta.title, tb.title) << what;
    EXPECT_EQ(ta.performer, tb.performer) << what;
    EXPECT_EQ(ta.trackTitles, tb.trackTitles) << what;
    EXPECT_EQ(ta.trackPerformers, tb.trackPerformers) << what;
}

TEST(ImageLoading, InTheBackgroundGivesTheDiscAnOpenOnTheCallersThreadGives) {
    ScratchDir dir;
    mkdisc::DiscSpec disc = mkdisc::TestDisc(3, 90);
    disc.title = "Café";
    std::filesystem::path cue = WriteDisc(disc, dir.Path());
    std::filesystem::path bin = mkdisc::BinPathFor(cue);
    // A cdrdao table of contents names its data file relative to the working directory.
    std::filesystem::path toc = dir / "disc.toc";
    std::ofstream(toc) << "CD_DA\n\nTRACK AUDIO\nFILE \"" << bin.filename().string()
                       << "\" 0 00:01:25\n\nTRACK AUDIO\nFILE \"" << bin.filename().string()
                       << "\" 00:01:25 00:01:25\n";
    std::filesystem::path broken = dir / "broken.cue";
    std::ofstream(broken) << "this is no cue sheet\n";
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::path fifoToc = dir / "fifo.toc";
    std::ofstream(fifoToc) << "CD_DA\n\nTRACK AUDIO\nAUDIOFILE \"pipe\" 0 00:01:00\n";
    const std::filesystem::path images[] = {cue, toc, dir / "missing.cue", broken, fifoToc};

    std::filesystem::path workingDir = std::filesystem::current_path();
    for (const std::filesystem::path& image : images) {
        ImageDrive here(image.string());
        LoadedCalls calls;
        ImageDrive background(image.string(), calls.Loading());
        EXPECT_EQ(background.State(), DriveState::kLoading) << image;
        ASSERT_TRUE(calls.WaitFor(1)) << image;
        background.Refresh();
        ExpectSameDisc(here, background, image.string());
        EXPECT_EQ(std::filesystem::current_path(), workingDir) << image;
    }
    // What the drives are expected to be, so the comparison is not one of two empty drives.
    EXPECT_EQ(ImageDrive(cue.string()).State(), DriveState::kLoaded);
    EXPECT_EQ(ImageDrive(toc.string()).Toc().TrackCount(), 2);
    EXPECT_EQ(ImageDrive((dir / "missing.cue").string()).State(), DriveState::kOpen);
    EXPECT_EQ(ImageDrive(fifoToc.string()).State(), DriveState::kNotReady);
}

// The data file under a lease: opening it waits until the holder lets go.
class LeasedImage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!lease_.Held()) GTEST_SKIP() << "no file leases here: " << lease_.Error();
    }
    bool WaitForBreak() { return lease_.WaitForBreak(); }
    void LetGo() { lease_.LetGo(); }

    ScratchDir dir_;
    std::filesystem::path cue_ = WriteDisc(mkdisc::TestDisc(3, 90), dir_.Path());
    testing::FileLease lease_{mkdisc::BinPathFor(cue_)};
};

TEST_F(LeasedImage, IsNotReadyUntilItsHolderLetsGoAndThenLoads) {
    LoadedCalls calls;
    ImageDrive drive(cue_.string(), calls.Loading());
    ASSERT_TRUE(WaitForBreak());
    // However long the holder takes, the drive says it is loading.
    std::this_thread::sleep_for(200ms);
    drive.Refresh();
    EXPECT_EQ(drive.State(), DriveState::kLoading);
    EXPECT_EQ(calls.Calls(), 0);
    EXPECT_TRUE(drive.Toc().empty());
    drive.CloseTray();  // a closed tray that is loading stays so
    EXPECT_EQ(drive.State(), DriveState::kLoading);
    LetGo();
    ASSERT_TRUE(calls.WaitFor(1));
    drive.Refresh();
    EXPECT_EQ(drive.State(), DriveState::kLoaded);
    EXPECT_EQ(drive.Toc().TrackCount(), 3);
    EXPECT_EQ(calls.Calls(), 1);
}

TEST_F(LeasedImage, AnEjectWhileLoadingLeavesTheTrayOpenAndClosingItLoadsAnew) {
    LoadedCalls calls;
    ImageDrive drive(cue_.string(), calls.Loading());
    ASSERT_TRUE(WaitForBreak());
    drive.OpenTray();
    EXPECT_EQ(drive.State(), DriveState::kOpen);
    LetGo();
    ASSERT_TRUE(calls.WaitFor(1));
    drive.Refresh();
    EXPECT_EQ(drive.State(), DriveState::kOpen) << "the disc of a load the eject cut short";
    EXPECT_TRUE(drive.Toc().empty());

    // Closed again while the first load still waits: the file is read anew after it, so a
    // disc changed meanwhile is the one that loads.
    drive.CloseTray();
    ASSERT_TRUE(calls.WaitFor(2));
    drive.Refresh();
    EXPECT_EQ(drive.State(), DriveState::kLoaded);
    EXPECT_EQ(drive.Toc().TrackCount(), 3);
}

TEST_F(LeasedImage, ADiscChangedDuringAnEjectedLoadIsTheOneThatLoads) {
    LoadedCalls calls;
    ImageDrive drive(cue_.string(), calls.Loading());
    ASSERT_TRUE(WaitForBreak());
    drive.OpenTray();
    drive.CloseTray();  // the first load still waits for the file
    EXPECT_EQ(drive.State(), DriveState::kLoading);
    LetGo();
    WriteDisc(mkdisc::TestDisc(5, 80), dir_.Path());
    ASSERT_TRUE(calls.WaitFor(1));
    drive.Refresh();  // takes in the first load's end and starts the second
    EXPECT_EQ(drive.State(), DriveState::kLoading);
    ASSERT_TRUE(calls.WaitFor(2));
    drive.Refresh();
    EXPECT_EQ(drive.State(), DriveState::kLoaded);
    EXPECT_EQ(drive.Toc().TrackCount(), 5);
}

std::size_t ThreadCount() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The service's callback writes to a descriptor that closes with the device.
TEST_F(LeasedImage, ADriveGoneBeforeItsLoadEndsIsNotCalledBack) {
    std::size_t threads = ThreadCount();
    LoadedCalls calls;
    {
        ImageDrive drive(cue_.string(), calls.Loading());
        ASSERT_TRUE(WaitForBreak());
    }
    LetGo();
    // The loading thread ends once it has opened the image.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ThreadCount() > threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_LE(ThreadCount(), threads) << "the loading thread did not end";
    EXPECT_EQ(calls.Calls(), 0);
}

}  // namespace
}  // namespace tavr::cdaudio
