// The physical drive's code, with paranoia, over a disc image behind the libcdio fake
// (FakeDrive.cpp): reads on the drive's virtual clock, a drive that spins up, scratched,
// vanishing, swapped and CD-Extra discs, a drive that fails its calls, an eject the drive
// refuses or a mount forbids; then the device, and the service in this process through its
// socket, over the fake drive.
#include "disc/PhysicalDrive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "FakeDrive.h"
#include "TestDiscs.h"
#include "cdaudio/CdDevice.h"
#include "cdaudio/Ipc.h"
#include "cdaudio/Service.h"
#include "disc/DiscTime.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

using namespace std::chrono_literals;
using testing::DiscBytes;
using testing::Fake;
using testing::kFakeDevice;
using testing::ScratchDir;
using testing::WriteDisc;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameSamples = kSamplesPerFrame * 2;

mkdisc::DiscSpec ThreeTracks() {
    mkdisc::DiscSpec layout;
    layout.title = "Fake";
    for (int i = 0; i < 3; ++i)
        layout.tracks.push_back({mkdisc::TrackKind::Audio, 1500, "T", "P"});
    return layout;
}

// Audio session of two tracks, then a data session: 200 s of audio before it.
mkdisc::DiscSpec CdExtra() {
    mkdisc::DiscSpec layout;
    layout.tracks.push_back({mkdisc::TrackKind::Audio, 1500, "", ""});
    layout.tracks.push_back({mkdisc::TrackKind::Audio, 15000, "", ""});
    layout.tracks.push_back({mkdisc::TrackKind::Data, 600, "", ""});
    return layout;
}

DriveTiming FastTiming() {
    DriveTiming timing;
    timing.poll = 20ms;
    timing.longestBackoff = 100ms;
    timing.reads.now = [] { return Fake().Now(); };
    return timing;
}

// Polls cond for up to limit; true once it holds.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
    auto deadline = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class PhysicalDriveFake : public ::testing::Test {
  protected:
    void Insert(const mkdisc::DiscSpec& layout) {
        spec_ = layout;
        Fake().Reset(WriteDisc(spec_, dir_.Path()).string());
    }
    void SetUp() override { Insert(ThreeTracks()); }

    std::unique_ptr<PhysicalDrive> LoadedDrive() {
        auto drive = std::make_unique<PhysicalDrive>(kFakeDevice, FastTiming());
        EXPECT_TRUE(WaitUntil([&] {
            drive->Refresh();
            return drive->State() == DriveState::kLoaded;
        }));
        return drive;
    }

    // Reads [from, to) in the audio thread's blocks; false at the first failed read.
    bool ReadRange(PhysicalDrive& drive, std::int64_t from, std::int64_t to,
                   std::vector<std::int16_t>& out) {
        out.assign(static_cast<std::size_t>(to - from) * kFrameSamples, 0);
        for (std::int64_t f = from; f < to; f += 40) {
            int n = static_cast<int>(std::min<std::int64_t>(40, to - f));
            std::span<std::int16_t> block(out.data() + (f - from) * kFrameSamples,
                                          static_cast<std::size_t>(n) * kFrameSamples);
            if (!drive.Read(f, n, block)) return false;
        }
        return true;
    }

    ScratchDir dir_;
    mkdisc::DiscSpec spec_;
};

TEST_F(PhysicalDriveFake, ReadsTheDiscExactlyAndTheTableOffTheCallersThread) {
    Fake().tocStall = 3000ms;  // a disc spinning up
    auto drive = std::make_unique<PhysicalDrive>(kFakeDevice, FastTiming());
    auto slowest = Clock::duration::zero();
    EXPECT_TRUE(WaitUntil([&] {
        auto start = Clock::now();
        drive->Refresh();
        DriveState state = drive->State();
        slowest = std::max(slowest, Clock::now() - start);
        return state == DriveState::kLoaded;
    }));
    EXPECT_LT(slowest, 500ms) << "the caller waited on the drive";
    ASSERT_EQ(drive->Toc().TrackCount(), 3);
    EXPECT_EQ(drive->Toc().tracks[1].startFrame, kPregapFrames + 1500);
    EXPECT_EQ(drive->CdText().title, "Fake");

    const std::int64_t from = kPregapFrames + 1400, to = kPregapFrames + 1700;
    std::vector<std::int16_t> got;
    ASSERT_TRUE(ReadRange(*drive, from, to, got));
    EXPECT_EQ(got, Samples(DiscBytes(spec_, from, to)));
    EXPECT_EQ(drive->SkippedSectors(), 0);
}

TEST_F(PhysicalDriveFake, TheByteOrderIsNotProbedSoAFailingProbeReadIsNeverMade) {
    // A probe reads at each track's start; these would fail there.
    Fake().badSectors = {1500, 1501, 3000, 3001};
    auto drive = LoadedDrive();
    std::vector<std::int16_t> got;
    ASSERT_TRUE(ReadRange(*drive, kPregapFrames + 200, kPregapFrames + 400, got));
    std::lock_guard lock(Fake().mutex);
    for (lsn_t lsn : Fake().readLsns)
        EXPECT_LT(lsn, 1400) << "a read far from the play, at sector " << lsn;
    EXPECT_EQ(drive->SkippedSectors(), 0);
}

TEST_F(PhysicalDriveFake, AnUnreadableSectorIsSilenceAfterABoundedStallAndThePlayGoesOn) {
    const lsn_t bad = 2000;
    Fake().badSectors = {bad};
    auto drive = LoadedDrive();
    const std::int64_t from = kPregapFrames + bad - 300, to = kPregapFrames + bad + 300;
    auto before = Fake().Now();
    long readsBefore = Fake().reads;
    std::vector<std::int16_t> got;
    ASSERT_TRUE(ReadRange(*drive, from, to, got));
    auto stall = Fake().Now() - before;
    EXPECT_LT(stall, 10s) << "modelled drive time, 4 s of it without the scratch";
    EXPECT_LT(Fake().reads - readsBefore, 400) << "read commands";
    EXPECT_GE(drive->SkippedSectors(), 1);

    std::vector<std::int16_t> want = Samples(DiscBytes(spec_, from, to));
    auto sector = [](const std::vector<std::int16_t>& v, std::int64_t i) {
        return std::vector<std::int16_t>(v.begin() + i * kFrameSamples,
                                         v.begin() + (i + 1) * kFrameSamples);
    };
    std::int64_t badIndex = kPregapFrames + bad - from;
    EXPECT_EQ(sector(got, badIndex), std::vector<std::int16_t>(kFrameSamples, 0));
    // Paranoia gives up a little around the sector; the rest is exact.
    for (std::int64_t i = 0; i < to - from; ++i)
        if (std::abs(i - badIndex) > 60) {
            EXPECT_EQ(sector(got, i), sector(want, i)) << i;
        }
}

TEST_F(PhysicalDriveFake, ADiscGoneFailsTheReadAtOnceWhateverTheKernelSays) {
    for (int error : {EIO, ENODEV, ENOMEDIUM}) {
        SCOPED_TRACE(std::strerror(error));
        SetUp();
        auto drive = LoadedDrive();
        std::vector<std::int16_t> got;
        ASSERT_TRUE(ReadRange(*drive, kPregapFrames, kPregapFrames + 80, got));
        long readsBefore;
        {
            std::lock_guard lock(Fake().mutex);
            Fake().gone = true;
            Fake().goneErrno = error;
            readsBefore = Fake().reads;
        }
        auto start = Clock::now();
        EXPECT_FALSE(ReadRange(*drive, kPregapFrames + 80, kPregapFrames + 400, got));
        EXPECT_LT(Clock::now() - start, 1s);
        EXPECT_LT(Fake().reads - readsBefore, 50) << "read commands after the disc went";
        // Further reads fail without asking the drive much.
        EXPECT_FALSE(ReadRange(*drive, kPregapFrames + 80, kPregapFrames + 120, got));
        EXPECT_LT(Fake().reads - readsBefore, 100);
        // The drive is found gone, and found again once it answers.
        EXPECT_TRUE(WaitUntil([&] {
            drive->Refresh();
            return drive->State() == DriveState::kNotReady;
        }));
        {
            std::lock_guard lock(Fake().mutex);
            Fake().gone = false;
        }
        EXPECT_TRUE(WaitUntil([&] {
            drive->Refresh();
            return drive->State() == DriveState::kLoaded;
        }));
        EXPECT_TRUE(ReadRange(*drive, kPregapFrames + 80, kPregapFrames + 120, got));
    }
}

// Waits for the tray move the drive runs on its watcher; true when the drive did as asked.
bool TrayMoved(DiscDrive& drive) {
    EXPECT_TRUE(WaitUntil([&] { return !drive.TrayMoving(); }));
    return drive.TrayMoved();
}

TEST_F(PhysicalDriveFake, AnEjectTheDriveRefusesIsAnErrorAndTheDiscStays) {
    for (int error : {EBUSY, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        SetUp();
        auto drive = LoadedDrive();
        Fake().ejectErrno = error;
        EXPECT_TRUE(drive->TryOpenTray()) << "nothing tells the drive would refuse";
        EXPECT_FALSE(TrayMoved(*drive));
        EXPECT_EQ(Fake().ejects, 1);
        std::this_thread::sleep_for(100ms);
        drive->Refresh();
        EXPECT_EQ(drive->State(), DriveState::kLoaded);
        // The handle let go for the eject is opened again, and the disc plays on.
        std::vector<std::int16_t> got;
        EXPECT_TRUE(
            WaitUntil([&] { return ReadRange(*drive, kPregapFrames, kPregapFrames + 40, got); }));
    }

    Fake().ejectErrno = 0;
    auto drive = LoadedDrive();
    EXPECT_TRUE(drive->TryOpenTray());
    EXPECT_TRUE(TrayMoved(*drive));
    drive->Refresh();
    EXPECT_EQ(drive->State(), DriveState::kOpen);
    std::this_thread::sleep_for(100ms);
    drive->Refresh();
    EXPECT_EQ(drive->State(), DriveState::kOpen);
    drive->CloseTray();
    EXPECT_TRUE(TrayMoved(*drive));
    EXPECT_EQ(Fake().closes, 1);
    EXPECT_TRUE(WaitUntil([&] {
        drive->Refresh();
        return drive->State() == DriveState::kLoaded;
    }));
    EXPECT_EQ(Fake().otherEjects, 0);
}

// The mounts are found by the drive's device number, also when the mount is made while the
// eject waits for the drive: the eject looks again right before it is sent.
TEST_F(PhysicalDriveFake, AMountedDataSessionIsReportedAndNeverEjectedByItsDeviceNumber) {
    struct stat node {};
    ASSERT_EQ(stat(kFakeDevice, &node), 0);
    const std::string table = (dir_ / "mountinfo").string();
    const std::string mounted = "36 25 " + std::to_string(major(node.st_rdev)) + ":" +
                                std::to_string(minor(node.st_rdev)) +
                                " / /media/disc ro,relatime - iso9660 /dev/sr0 ro\n";
    auto writeTable = [&](bool withDisc) {
        std::ofstream(table) << "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                             << (withDisc ? mounted : "");
    };
    writeTable(true);
    DriveTiming timing = FastTiming();
    timing.mountTable = table;
    {
        PhysicalDrive drive(kFakeDevice, timing);
        ASSERT_TRUE(WaitUntil([&] {
            drive.Refresh();
            return drive.State() == DriveState::kLoaded;
        }));
        EXPECT_FALSE(drive.TryOpenTray());
        EXPECT_FALSE(drive.TrayMoving());
    }

    writeTable(false);
    PhysicalDrive drive(kFakeDevice, timing);
    ASSERT_TRUE(WaitUntil([&] {
        drive.Refresh();
        return drive.State() == DriveState::kLoaded;
    }));
    // The watcher is held in a table read while the eject is asked for and the disc mounted.
    int tocReads;
    {
        std::lock_guard lock(Fake().mutex);
        tocReads = Fake().tocReads;
        Fake().spinUpUntilNs = Fake().virtualNs + std::chrono::nanoseconds(5s).count();
        Fake().mediaChanged = 1;
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(Fake().mutex);
        return Fake().tocReads > tocReads;
    }));
    EXPECT_TRUE(drive.TryOpenTray());
    writeTable(true);
    Fake().Advance(5s);
    EXPECT_FALSE(TrayMoved(drive));
    std::lock_guard lock(Fake().mutex);
    EXPECT_EQ(Fake().ejects, 0);
    EXPECT_EQ(Fake().otherEjects, 0);
}

TEST_F(PhysicalDriveFake, ACdExtrasLastAudioTrackEndsBeforeTheGapOfItsDataSession) {
    Insert(CdExtra());
    const lsn_t dataSession = 1500 + 15000;
    Fake().lastSession = dataSession;
    Fake().refuseFrom = dataSession - static_cast<lsn_t>(kSessionGapFrames);
    auto drive = LoadedDrive();
    const DiscToc& toc = drive->Toc();
    EXPECT_EQ(toc.audioEndFrame, dataSession + kPregapFrames - kSessionGapFrames);
    // Lengths, and so the disc's key, stay as the drive reports them.
    EXPECT_EQ(toc.TrackEndFrame(2), dataSession + kPregapFrames);
    EXPECT_EQ(toc.AudioRange(0, toc.leadOutFrame).end, toc.audioEndFrame);
    EXPECT_EQ(toc.AudioRange(toc.audioEndFrame + 10, toc.leadOutFrame).end, 0);
    // Reads into the gap are refused; they end, bounded, never retried on and on.
    std::vector<std::int16_t> got;
    long readsBefore = Fake().reads;
    auto start = Clock::now();
    EXPECT_FALSE(ReadRange(*drive, toc.audioEndFrame + 100, toc.audioEndFrame + 140, got));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_LT(Fake().reads - readsBefore, 400);
}

// A USB drive unplugged and plugged in again: its node goes, and comes back under the same
// name with another device number. The drive is then a new one, opened anew.
TEST_F(PhysicalDriveFake, ADriveUnpluggedIsGoneAndOpenedAgainWhenItsNodeReturns) {
    const std::string node = (dir_ / "sr0").string();
    std::filesystem::create_symlink("/dev/null", node);
    {
        std::lock_guard lock(Fake().mutex);
        Fake().device = node;
    }
    PhysicalDrive drive(node, FastTiming());
    auto state = [&] {
        drive.Refresh();
        return drive.State();
    };
    ASSERT_TRUE(WaitUntil([&] { return state() == DriveState::kLoaded; }));
    int opens = Fake().opens;

    std::filesystem::remove(node);
    EXPECT_TRUE(WaitUntil([&] { return state() == DriveState::kNotReady; }));
    std::vector<std::int16_t> got;
    EXPECT_FALSE(ReadRange(drive, kPregapFrames, kPregapFrames + 40, got));

    std::filesystem::create_symlink("/dev/zero", node);  // the same name, another number
    EXPECT_TRUE(WaitUntil([&] { return state() == DriveState::kLoaded; }));
    EXPECT_GT(Fake().opens, opens);
    EXPECT_TRUE(ReadRange(drive, kPregapFrames, kPregapFrames + 40, got));

    // Another number behind the name while the drive seems to answer is another drive too.
    opens = Fake().opens;
    std::filesystem::remove(node);
    std::filesystem::create_symlink("/dev/null", node);
    EXPECT_TRUE(WaitUntil([&] { return Fake().opens > opens; }));
    EXPECT_TRUE(WaitUntil([&] { return state() == DriveState::kLoaded; }));
}

// A block device the machine has mounted stands for a drive whose data session is mounted.
TEST_F(PhysicalDriveFake, AMountedDataSessionIsReportedAndNeverEjected) {
    std::optional<std::string> mounted;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string source, rest; mounts >> source && std::getline(mounts, rest);) {
        struct stat st {};
        int fd = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
        if (fd >= 0 && stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            mounted = source;
            break;
        }
    }
    if (!mounted) GTEST_SKIP() << "no mounted block device this user may open";
    DriveTiming timing = FastTiming();
    timing.poll = timing.longestBackoff = 60000ms;
    PhysicalDrive drive(*mounted, timing);
    EXPECT_FALSE(drive.TryOpenTray());
    std::lock_guard lock(Fake().mutex);
    EXPECT_EQ(Fake().otherEjects, 0) << "an eject was sent to " << *mounted;
}

// What the drive makes of a tray-status or media-change call that fails, by its errno.
TEST_F(PhysicalDriveFake, ADriveIsGoneOnlyByAnErrorThatSaysSoAndNoFailureReadsAsAnAnswer) {
    enum class Then {
        kClosed,    // the handle is closed at once; the drive is not ready
        kReopened,  // a fresh handle is taken, and the disc is still there
        kKept,      // the handle and the disc stay: a play of it goes on
    };
    struct Case {
        const char* what;
        int trayErrno, changeErrno;
        bool unopenable;  // a new handle cannot be had either
        Then then;
    };
    const Case cases[] = {
        {"tray ENODEV", ENODEV, 0, false, Then::kClosed},
        {"tray ENXIO", ENXIO, 0, false, Then::kClosed},
        {"media ENODEV", 0, ENODEV, false, Then::kClosed},
        {"media ENXIO", 0, ENXIO, false, Then::kClosed},
        {"ENOMEDIUM and no new handle", ENOMEDIUM, ENOMEDIUM, true, Then::kClosed},
        {"tray ENOMEDIUM", ENOMEDIUM, 0, false, Then::kReopened},
        {"both EIO", EIO, EIO, false, Then::kReopened},
        {"tray EIO", EIO, 0, false, Then::kKept},
        {"media EIO", 0, EIO, false, Then::kKept},
    };
    const std::string disc = Fake().image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake().Reset(disc);
        auto drive = LoadedDrive();
        auto state = [&] {
            drive->Refresh();
            return drive->State();
        };
        std::vector<std::int16_t> got;
        ASSERT_TRUE(ReadRange(*drive, kPregapFrames, kPregapFrames + 40, got));
        const int opens = Fake().opens;
        {
            std::lock_guard lock(Fake().mutex);
            Fake().trayErrno = c.trayErrno;
            Fake().changeErrno = c.changeErrno;
            if (c.unopenable) {
                Fake().gone = true;
                Fake().goneErrno = ENOMEDIUM;
            }
        }
        switch (c.then) {
            case Then::kClosed:
                EXPECT_TRUE(WaitUntil([&] { return Fake().OpenHandles() == 0; }, 1s));
                EXPECT_TRUE(WaitUntil([&] { return state() == DriveState::kNotReady; }, 1s));
                EXPECT_FALSE(ReadRange(*drive, kPregapFrames, kPregapFrames + 40, got));
                break;
            case Then::kReopened:
                EXPECT_TRUE(WaitUntil([&] { return Fake().opens > opens; }, 1s));
                EXPECT_EQ(state(), DriveState::kLoaded);
                break;
            case Then::kKept: {
                // Many looks of the watcher while the play reads on.
                auto until = Clock::now() + 300ms;
                for (std::int64_t f = kPregapFrames + 40; Clock::now() < until;
                     f = f + 40 < kPregapFrames + 4400 ? f + 40 : kPregapFrames)
                    ASSERT_TRUE(ReadRange(*drive, f, f + 40, got)) << "the play was cut at " << f;
                EXPECT_EQ(Fake().opens, opens);
                EXPECT_EQ(state(), DriveState::kLoaded);
                // The disc taken out is seen all the same: nothing was read as an answer.
                {
                    std::lock_guard lock(Fake().mutex);
                    Fake().image.clear();
                    Fake().mediaChanged = 1;
                }
                EXPECT_TRUE(WaitUntil([&] { return state() == DriveState::kNotReady; }, 1s));
                break;
            }
        }
        // The drive answering again, with its disc, is found again.
        {
            std::lock_guard lock(Fake().mutex);
            Fake().trayErrno = Fake().changeErrno = 0;
            Fake().gone = false;
            Fake().image = disc;
            Fake().mediaChanged = 1;
        }
        EXPECT_TRUE(WaitUntil([&] { return state() == DriveState::kLoaded; }, 2s));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return state() == DriveState::kLoaded &&
                       ReadRange(*drive, kPregapFrames, kPregapFrames + 40, got);
            },
            2s));
    }
}

// A drive is let go (the service ends, another drive is chosen) while its watcher waits for
// a disc that spins up for 20 s of drive time.
TEST_F(PhysicalDriveFake, DestroyingTheDriveNeverWaitsForALongDriveCommand) {
    // A watcher between commands has closed the drive by the time the drive is gone.
    LoadedDrive().reset();
    EXPECT_EQ(Fake().OpenHandles(), 0);

    Fake().spinUpUntilNs = Fake().virtualNs + std::chrono::nanoseconds(20s).count();
    const int tocReads = Fake().tocReads;
    auto drive = std::make_unique<PhysicalDrive>(kFakeDevice, FastTiming());
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(Fake().mutex);
        return Fake().tocReads > tocReads;
    }));
    auto start = Clock::now();
    drive.reset();
    EXPECT_LT(Clock::now() - start, 1s);
    // Its watcher ends with the command, and lets the drive go.
    EXPECT_EQ(Fake().OpenHandles(), 1);
    Fake().Advance(20s);
    EXPECT_TRUE(WaitUntil([&] { return Fake().OpenHandles() == 0; }, 2s));
}

// The reader of the audio thread over the drive, replayed on the drive's clock: it reads
// 40-frame blocks into a ring of 750 frames, the sound starts once 75 frames are read, and
// every block must be read before the sound reaches it. Each block costs what the drive
// spent on it, paranoia's refills and seeks included.
TEST_F(PhysicalDriveFake, TenMinutesPlayWithoutAGapAndTheFirstSampleFollowsSoon) {
    mkdisc::DiscSpec layout;
    for (int i = 0; i < 3; ++i)
        layout.tracks.push_back({mkdisc::TrackKind::Audio, 15000, "", ""});
    Insert(layout);
    constexpr int kBlock = 40, kRingBlocks = 750 / kBlock,
                  kStartBlocks = (75 + kBlock - 1) / kBlock;
    for (double speed : {8.0, 24.0, 48.0}) {
        SCOPED_TRACE(speed);
        {
            std::lock_guard lock(Fake().mutex);
            Fake().speed = speed;
        }
        auto drive = LoadedDrive();
        const DiscToc& toc = drive->Toc();
        std::vector<double> cost;
        std::vector<std::int16_t> block(kBlock * kFrameSamples);
        for (std::int64_t f = toc.tracks.front().startFrame; f < toc.leadOutFrame; f += kBlock) {
            int n = static_cast<int>(std::min<std::int64_t>(kBlock, toc.leadOutFrame - f));
            auto before = Fake().Now();
            ASSERT_TRUE(drive->Read(f, n, block)) << f;
            cost.push_back(std::chrono::duration<double>(Fake().Now() - before).count());
        }
        std::vector<double> ready(cost.size());
        double soundStart = 0;
        auto need = [&](std::size_t k) {
            return soundStart + static_cast<double>(k) * kBlock / 75;
        };
        int late = 0;
        double latest = 0;
        for (std::size_t k = 0; k < cost.size(); ++k) {
            double begin = k == 0 ? 0 : ready[k - 1];
            if (k >= kRingBlocks) begin = std::max(begin, need(k - kRingBlocks));
            ready[k] = begin + cost[k];
            if (k + 1 == kStartBlocks) soundStart = ready[k];
            if (k >= kStartBlocks && ready[k] > need(k)) {
                ++late;
                latest = std::max(latest, ready[k] - need(k));
            }
        }
        std::printf("at %gx: the first sample %.2f s after the request\n", speed, soundStart);
        EXPECT_LT(soundStart, 1.5) << "seconds from the request to the first sample";
        EXPECT_EQ(late, 0) << "blocks read after their sound was due, the latest by " << latest
                           << " s";
        drive.reset();
    }
}

// The device over the fake drive, with a silent output at the pace of sound.
class DeviceOnFakeDrive : public PhysicalDriveFake {
  protected:
    void Open() {
        device_ = std::make_unique<CdDevice>(
            std::make_unique<NullSink>(), [] {}, dir_.Path().string());
        device_->SetNotifier([this](std::int32_t code) {
            std::lock_guard lock(mutex_);
            dones_.push_back(code);
        });
        ASSERT_EQ(device_->Open(kFakeDevice), 0);
    }
    std::vector<std::int32_t> Dones() {
        device_->Poll();
        std::lock_guard lock(mutex_);
        return dones_;
    }
    bool WaitForDone(std::int32_t code, std::chrono::milliseconds limit) {
        return WaitUntil(
            [&] {
                auto d = Dones();
                return std::find(d.begin(), d.end(), code) != d.end();
            },
            limit);
    }
    void TearDown() override { device_.reset(); }

    std::mutex mutex_;
    std::vector<std::int32_t> dones_;
    std::unique_ptr<CdDevice> device_;
};

TEST_F(DeviceOnFakeDrive, EveryCommandIsAnsweredWhileTheDiscSpinsUp) {
    Fake().tocStall = 4000ms;
    auto start = Clock::now();
    Open();
    std::vector<Clock::duration> answers;
    auto timed = [&](auto&& command) {
        auto t = Clock::now();
        command();
        answers.push_back(Clock::now() - t);
    };
    timed([&] { EXPECT_EQ(device_->Mode(), kModeNotReady); });
    timed([&] { EXPECT_EQ(device_->Play(0, 100000, true), kErrorDeviceNotReady); });
    timed([&] { device_->Stop(false); });
    timed([&] { device_->Seek(5000, false); });
    timed([&] { device_->Length(); });
    EXPECT_LT(Clock::now() - start, 2s);
    for (auto answer : answers)
        EXPECT_LT(answer, 1s);
    EXPECT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
}

TEST_F(DeviceOnFakeDrive, AVanishedDiscEndsThePlayAsAFailureWithinASecond) {
    for (int error : {EIO, ENODEV, ENOMEDIUM}) {
        SCOPED_TRACE(std::strerror(error));
        SetUp();
        dones_.clear();
        Open();
        ASSERT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
        ASSERT_EQ(device_->Play(2000, 60000, true), 0);
        ASSERT_TRUE(WaitUntil([&] { return device_->Position() > 2500; }));
        {
            std::lock_guard lock(Fake().mutex);
            Fake().gone = true;
            Fake().goneErrno = error;
        }
        long readsBefore = Fake().reads;
        EXPECT_TRUE(WaitForDone(kNotifyFailure, 1500ms));
        EXPECT_EQ(Dones(), std::vector<std::int32_t>{kNotifyFailure});
        EXPECT_NE(device_->Mode(), kModePlay);
        EXPECT_LT(Fake().reads - readsBefore, 100) << "a busy loop of reads";
        EXPECT_TRUE(WaitUntil([&] { return device_->Mode() == kModeNotReady; }));
        device_.reset();
    }
}

TEST_F(DeviceOnFakeDrive, NoCommandWaitsForADriveThatIsSlowToRead) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
    ASSERT_EQ(device_->Play(2000, 60000, true), 0);
    ASSERT_TRUE(WaitUntil([&] { return device_->Position() > 2300; }));
    {
        std::lock_guard lock(Fake().mutex);
        Fake().readDelay = 2000ms;  // every command of the drive now takes 2 s
    }
    std::this_thread::sleep_for(300ms);  // a read is under way
    auto timed = [&](auto&& command) {
        auto start = Clock::now();
        command();
        return Clock::now() - start;
    };
    EXPECT_LT(timed([&] { EXPECT_EQ(device_->Pause(true), 0); }), 500ms);
    EXPECT_LT(timed([&] { EXPECT_EQ(device_->Play(10000, 60000, true), 0); }), 500ms);
    EXPECT_LT(timed([&] { EXPECT_EQ(device_->Mode(), kModePlay); }), 500ms);
    EXPECT_LT(timed([&] { EXPECT_EQ(device_->Seek(20000, true), 0); }), 500ms);
    EXPECT_LT(timed([&] { EXPECT_EQ(device_->Stop(true), 0); }), 500ms);
    EXPECT_EQ(device_->Mode(), kModeStop);
    {
        std::lock_guard lock(Fake().mutex);
        Fake().readDelay = 0ms;
    }
    // The drive catches up: a play goes on as before.
    ASSERT_EQ(device_->Play(4000, 60000, true), 0);
    EXPECT_TRUE(WaitUntil([&] { return device_->Position() > 4300; }));
}

TEST_F(DeviceOnFakeDrive, ADiscSwappedDuringAPlayEndsItAndIsReadAnew) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
    ASSERT_EQ(device_->Play(2000, 60000, true), 0);
    ASSERT_TRUE(WaitUntil([&] { return device_->Position() > 2500; }));
    {
        std::lock_guard lock(Fake().mutex);
        Fake().mediaChanged = 1;
    }
    EXPECT_TRUE(WaitForDone(kNotifyFailure, 2500ms));
    EXPECT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
    EXPECT_EQ(device_->Tracks(), 3);
}

TEST_F(DeviceOnFakeDrive, ASeekIntoACdExtrasGapPlaysNothingAndAnswersAtOnce) {
    Insert(CdExtra());
    const lsn_t dataSession = 1500 + 15000;
    Fake().lastSession = dataSession;
    Fake().refuseFrom = dataSession - static_cast<lsn_t>(kSessionGapFrames);
    Open();
    ASSERT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
    const std::int32_t gapMs = FramesToMs(dataSession + kPregapFrames - kSessionGapFrames + 300);
    auto start = Clock::now();
    EXPECT_EQ(device_->Seek(gapMs, false), 0);
    EXPECT_EQ(device_->Play(gapMs, device_->Length(), true), kErrorHardware);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(device_->Stop(false), 0);
}

TEST_F(DeviceOnFakeDrive, AnEjectTheDriveRefusesIsAnErrorAndTheModeStays) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return device_->Mode() == kModeStop; }));
    // The tray moves at once here: the watcher may end the command before Eject answers, which
    // then answers with its outcome.
    const auto startedOr = [](std::int16_t answer, std::int16_t outcome) {
        return answer == CdDevice::kTrayStarted || answer == outcome;
    };
    Fake().ejectErrno = EBUSY;
    EXPECT_TRUE(startedOr(device_->Eject(true), kErrorHardware));
    EXPECT_TRUE(WaitUntil([&] { return !device_->TrayMoving(); }));
    EXPECT_EQ(device_->TrayResult(), kErrorHardware);
    EXPECT_EQ(Dones(), std::vector<std::int32_t>{kNotifyFailure});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device_->Mode(), kModeStop);
    Fake().ejectErrno = 0;
    EXPECT_TRUE(startedOr(device_->Eject(false), 0));
    EXPECT_TRUE(WaitUntil([&] { return !device_->TrayMoving(); }));
    EXPECT_EQ(device_->TrayResult(), 0);
    EXPECT_EQ(device_->Mode(), kModeOpen);
}

// The service in this process over the fake drive, its clients on the real socket.
class ServiceOnFakeDrive : public PhysicalDriveFake {
  protected:
    // A client of the service: requests, replies, and the notifications that came meanwhile.
    struct Client {
        UnixSocket socket;
        std::string input;
        std::vector<std::string> notes;

        void Send(const std::string& request) { EXPECT_TRUE(socket.Send(request + "\n")); }
        // The next reply line; empty when none came within limit.
        std::string Reply(std::chrono::milliseconds limit = 5s) {
            auto deadline = Clock::now() + limit;
            for (;;) {
                while (std::optional<std::string> line = TakeLine(input)) {
                    if (line->rfind("!", 0) == 0) {
                        notes.push_back(*line);
                        continue;
                    }
                    return *line;
                }
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0 || !socket.Receive(input, left)) return {};
            }
        }
        // The reply to request, which must come within a second.
        std::string Ask(const std::string& request) {
            auto start = Clock::now();
            Send(request);
            std::string reply = Reply();
            EXPECT_LT(Clock::now() - start, 1s) << request << " waited";
            return reply;
        }
    };

    void StartService() {
        ServiceOptions options;
        options.dir = dir_ / "run";
        std::filesystem::create_directories(options.dir);
        std::filesystem::permissions(options.dir, std::filesystem::perms::owner_all);
        options.programDir = dir_.Path();
        options.sink = "null";
        options.idleExit = 300ms;
        socketPath_ = SocketPath(options.dir);
        service_ = std::make_unique<Service>(options);
        thread_ = std::thread([this] { service_->Run(); });
    }
    Client Connect() {
        std::optional<UnixSocket> socket;
        EXPECT_TRUE(WaitUntil([&] {
            socket = UnixSocket::Connect(socketPath_);
            return socket.has_value();
        }));
        if (!socket) throw std::runtime_error("no service");
        return Client{std::move(*socket), {}, {}};
    }
    // A player that controls the drive, its disc read.
    Client Player() {
        Client player = Connect();
        EXPECT_EQ(player.Ask("open " + EscapeWord(kFakeDevice)), "= 0");
        EXPECT_TRUE(WaitUntil([&] { return player.Ask("mode") == "= 525"; }));
        return player;
    }
    // Waits for the service to end once its clients have gone; returns how long it took
    // beyond its idle time.
    Clock::duration EndService() {
        auto start = Clock::now();
        thread_.join();
        service_.reset();
        return Clock::now() - start - 300ms;
    }
    void TearDown() override {
        if (thread_.joinable()) {
            Fake().Advance(1h);  // whatever still waits on the drive ends
            thread_.join();
        }
        service_.reset();
    }
    // The drive's clock goes on by step while each client is asked for something; the drive
    // time a command takes passes so in a moment.
    void Meanwhile(std::chrono::milliseconds driveTime, const std::function<void()>& ask) {
        for (auto passed = 0ms; passed < driveTime; passed += 100ms) {
            ask();
            Fake().Advance(100ms);
            std::this_thread::sleep_for(1ms);
        }
    }

    std::filesystem::path socketPath_;
    std::unique_ptr<Service> service_;
    std::thread thread_;
};

// An eject that takes 5 s of drive time holds only the client that asked for it, which is
// answered when the tray has moved, or refused.
TEST_F(ServiceOnFakeDrive, AnEjectHoldsOnlyItsOwnClientAndIsAnsweredWhenTheTrayHasMoved) {
    struct Case {
        int error;
        const char *reply, *done, *mode;
    };
    for (Case c : {Case{0, "= 0", "! done 1", "= 530"}, Case{EBUSY, "= 262", "! done 8", "= 525"},
                   Case{EIO, "= 262", "! done 8", "= 525"}}) {
        SCOPED_TRACE(c.error);
        SetUp();
        StartService();
        {
            Client player = Player();
            Client other = Connect();
            {
                std::lock_guard lock(Fake().mutex);
                Fake().trayTakes = 5000ms;
                Fake().ejectErrno = c.error;
            }
            player.Send("eject 1");
            ASSERT_TRUE(WaitUntil([] {
                std::lock_guard lock(Fake().mutex);
                return Fake().ejects == 1;
            }));
            Meanwhile(4900ms, [&] {
                // Another player, which does not control the drive, is told so at once.
                EXPECT_EQ(other.Ask("mode"), "= 291");
                EXPECT_EQ(other.Ask("play 0 100000 1"), "= 291");
                EXPECT_EQ(other.Ask("stop 0"), "= 291");
                EXPECT_EQ(other.Ask("pid"), "= " + std::to_string(getpid()));
                EXPECT_EQ(player.Reply(0ms), "") << "answered before the tray moved";
            });
            Fake().Advance(200ms);
            EXPECT_EQ(player.Reply(), c.reply);
            EXPECT_EQ(player.notes, std::vector<std::string>{c.done});
            EXPECT_EQ(player.Ask("mode"), c.mode);
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(player.Ask("mode"), c.mode);
        }
        EndService();
    }
}

// The tray closed from the player, by an eject with the tray open or by closedoor, in 5 s of
// drive time: only the client that asked waits, for the tray and then briefly for the disc.
// A drive that cannot close its tray fails the eject; closedoor never fails.
TEST_F(ServiceOnFakeDrive, ClosingTheTrayHoldsOnlyItsOwnClient) {
    struct Case {
        const char* request;
        int error;
        const char *reply, *mode;
    };
    for (Case c :
         {Case{"eject 0", 0, "= 0", "= 525"}, Case{"closedoor", 0, "= 0", "= 525"},
          Case{"eject 0", ENOSYS, "= 262", "= 530"}, Case{"closedoor", ENOSYS, "= 0", "= 530"}}) {
        SCOPED_TRACE(std::string(c.request) + " " + std::strerror(c.error));
        SetUp();
        StartService();
        {
            Client player = Player();
            Client other = Connect();
            ASSERT_EQ(player.Ask("opendoor"), "= 0");
            ASSERT_TRUE(WaitUntil([&] { return player.Ask("mode") == "= 530"; }));
            {
                std::lock_guard lock(Fake().mutex);
                Fake().trayTakes = 5000ms;
                Fake().closeErrno = c.error;
            }
            player.Send(c.request);
            ASSERT_TRUE(WaitUntil([] {
                std::lock_guard lock(Fake().mutex);
                return Fake().closes == 1;
            }));
            Meanwhile(4900ms, [&] {
                EXPECT_EQ(other.Ask("mode"), "= 291");
                EXPECT_EQ(player.Reply(0ms), "") << "answered before the tray moved";
            });
            Fake().Advance(200ms);
            EXPECT_EQ(player.Reply(3s), c.reply);
            EXPECT_TRUE(WaitUntil([&] { return player.Ask("mode") == c.mode; }));
        }
        EndService();
    }
}

// A disc put in by hand spins up for 20 s of drive time: the drive is not ready throughout,
// every client is answered at once, and the disc is read, with one table read, once it is up.
TEST_F(ServiceOnFakeDrive, ATwentySecondSpinUpIsNotReadyThroughoutAndHoldsNoClient) {
    StartService();
    {
        Client player = Player();
        Client other = Connect();
        {
            std::lock_guard lock(Fake().mutex);
            Fake().tray = 1;
        }
        ASSERT_TRUE(WaitUntil([&] { return player.Ask("mode") == "= 530"; }));
        int tocReads;
        {
            std::lock_guard lock(Fake().mutex);
            Fake().tray = 0;
            Fake().mediaChanged = 1;
            Fake().spinUpUntilNs = Fake().virtualNs + std::chrono::nanoseconds(20s).count();
            tocReads = Fake().tocReads;
        }
        ASSERT_TRUE(WaitUntil([&] { return player.Ask("mode") == "= 524"; }));
        Meanwhile(19900ms, [&] {
            EXPECT_EQ(player.Ask("mode"), "= 524");
            EXPECT_EQ(player.Ask("play 0 100000 1"), "= 276");
            EXPECT_EQ(player.Ask("stop 0"), "= 0");
            EXPECT_EQ(player.Ask("tracks"), "= 0");
            EXPECT_EQ(other.Ask("mode"), "= 291");
            EXPECT_EQ(other.Ask("open " + EscapeWord(kFakeDevice)), "= 291");
        });
        {
            std::lock_guard lock(Fake().mutex);
            EXPECT_EQ(Fake().tocReads, tocReads + 1) << "table reads while the disc spun up";
        }
        Fake().Advance(200ms);
        EXPECT_TRUE(WaitUntil([&] { return player.Ask("mode") == "= 525"; }, 3s));
        EXPECT_EQ(player.Ask("tracks"), "= 3");
        EXPECT_EQ(player.Ask("play 0 100000 1"), "= 0");
        EXPECT_EQ(player.Ask("mode"), "= 526");
        EXPECT_EQ(player.Ask("stop 0"), "= 0");
    }
    EndService();
}

// The service takes another drive, or ends, while its drive waits 20 s of drive time for a
// disc to spin up.
TEST_F(ServiceOnFakeDrive, TheServiceLetsADriveGoWithoutWaitingForItsSpinUp) {
    const std::string image = Fake().image;
    StartService();
    {
        Client player = Player();
        auto spinUp = [] {
            std::lock_guard lock(Fake().mutex);
            Fake().mediaChanged = 1;
            Fake().spinUpUntilNs = Fake().virtualNs + std::chrono::nanoseconds(20s).count();
        };
        spinUp();
        ASSERT_TRUE(WaitUntil([&] { return player.Ask("mode") == "= 524"; }));
        // Another disc, an image: the drive is let go at once.
        EXPECT_EQ(player.Ask("load " + EscapeWord(image)), "= 0");
        EXPECT_EQ(player.Ask("mode"), "= 525");
        // The drive again, still spinning up; the player leaves it so.
        player.Send("open " + EscapeWord(kFakeDevice));
        EXPECT_EQ(player.Reply(), "= 0");
        EXPECT_EQ(player.Ask("mode"), "= 524");
    }
    EXPECT_LT(EndService(), 1s) << "beyond the service's idle time";
    // The watchers end with their drive commands, and let the drive go.
    EXPECT_GE(Fake().OpenHandles(), 1);
    Fake().Advance(20s);
    EXPECT_TRUE(WaitUntil([] { return Fake().OpenHandles() == 0; }));
}

}  // namespace
}  // namespace tavr::cdaudio
