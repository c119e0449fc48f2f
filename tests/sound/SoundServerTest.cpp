// The device on a real sound server: ALSA's default device routed to a PulseAudio server (or a
// PipeWire one) whose null sink's monitor is captured with parec (on PipeWire with pw-record as
// well). scripts/test.sh starts the servers (see scripts/sound-server.sh and
// scripts/pipewire-server.sh) and exports their environment; without one the tests are
// skipped, unless TAVR_SOUND_TESTS=required says the server must be there.
//
// Every sample of the disc image carries its own place: the left channel holds the disc frame,
// the right one the sample pair's index in the frame plus one, so silence (0, 0) never looks
// like sound and a capture tells exactly which frames were heard, in which order.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestDiscs.h"
#include "cdaudio/CdDevice.h"
#include "common/PosixFile.h"
#include "disc/DiscTime.h"

extern char** environ;

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

using Clock = std::chrono::steady_clock;
using testing::ScratchDir;

constexpr std::int64_t kFirstFrame = kPregapFrames;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs a program with its output into a file; ends it with SIGINT.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// One heard sample pair: the disc frame and the pair's index in it, as one running number.
using SampleId = std::int64_t;

struct Heard {
    std::vector<SampleId> ids;  // every sound sample pair of the capture, in order
    std::size_t foreign = 0;    // sample pairs that are neither silence nor a disc sample
};

Heard Decode(const std::vector<std::uint8_t>& bytes) {
    Heard heard;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        auto left = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
        auto right = static_cast<std::int16_t>(bytes[i + 2] | (bytes[i + 3] << 8));
        if (left == 0 && right == 0) continue;
        if (left < kFirstFrame || right < 1 || right > kSamplesPerFrame) {
            ++heard.foreign;
            continue;
        }
        heard.ids.push_back(std::int64_t{left} * kSamplesPerFrame + (right - 1));
    }
    return heard;
}

SampleId FirstOf(std::int64_t frame) {
    return frame * kSamplesPerFrame;
}

// Where ids stop following each other one by one (a lost or repeated sample), or npos.
std::size_t FirstBreak(const std::vector<SampleId>& ids, std::size_t from = 0,
                       std::size_t to = std::string::npos) {
    to = std::min(to, ids.size());
    for (std::size_t i = from + 1; i < to; ++i)
        if (ids[i] != ids[i - 1] + 1) return i;
    return std::string::npos;
}

// Where and how the ids break: the first few jumps (index: from -> to), for a failure's message.
std::string Breaks(const std::vector<SampleId>& ids) {
    std::string out;
    int shown = 0;
    for (std::size_t i = 1; i < ids.size() && shown < 5; ++i) {
        if (ids[i] == ids[i - 1] + 1) continue;
        out += " at " + std::to_string(i) + ": " + std::to_string(ids[i - 1]) + " -> " +
               std::to_string(ids[i]) + ";";
        ++shown;
    }
    return out;
}

// The sample pairs of a WAV file's data chunk, as raw bytes.
std::vector<std::uint8_t> WavData(const std::vector<std::uint8_t>& file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) |
                                   (static_cast<std::uint32_t>(file[at + 7]) << 24);
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 4), "data"))
            return {file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.end()};
        at += 8 + size;
    }
    return {};
}

// Fills each stretch that one capture lost and the other heard whole: the graph of a PipeWire
// server drops a cycle's samples for a capture client that comes late on a busy machine, which
// two capture processes do not do at the same moment. What both lack was never played; an
// order that goes back (a repeat) is left as the first capture heard it.
void FillFrom(std::vector<SampleId>& ids, std::vector<SampleId> other) {
    if (other.empty()) return;
    std::sort(other.begin(), other.end());
    std::vector<SampleId> out;
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && ids[i] > ids[i - 1] + 1) {
            const SampleId from = ids[i - 1] + 1, to = ids[i];
            auto at = std::lower_bound(other.begin(), other.end(), from);
            std::vector<SampleId> stretch;
            for (SampleId id = from; id < to && at != other.end() && *at == id; ++id, ++at)
                stretch.push_back(id);
            if (static_cast<SampleId>(stretch.size()) == to - from) {
                std::fprintf(stderr,
                             "capture: %lld sample pairs from %lld that parec lost, "
                             "filled from pw-record\n",
                             static_cast<long long>(to - from), static_cast<long long>(from));
                out.insert(out.end(), stretch.begin(), stretch.end());
            }
        }
        out.push_back(ids[i]);
    }
    ids = std::move(out);
}

// parec on the default sink's monitor, raw in the device's own format.
class Capture {
  public:
    explicit Capture(std::filesystem::path file)
        : file_(std::move(file)),
          parec_({"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                  "--latency-msec=10", "--device=@DEFAULT_MONITOR@"},
                 file_) {
        // On a PipeWire server (PIPEWIRE_REMOTE names it) a second capture in a process of
        // its own, whose samples fill what parec's misses of the graph's cycles lost.
        if (!Env("PIPEWIRE_REMOTE").empty())
            witness_ = std::make_unique<Child>(
                std::vector<std::string>{"pw-record", "-P", "{ stream.capture.sink = true }",
                                         "--rate", "44100", "--channels", "2", "--format", "s16",
                                         WitnessFile().string()},
                file_.string() + ".pw-record.txt");
    }

    // The monitor delivers silence from the start; once some has arrived, sound is caught.
    bool WaitUntilRecording() {
        if (!WaitFor([](const std::vector<std::uint8_t>& bytes) { return bytes.size() >= 4410; }))
            return false;
        if (!witness_) return true;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (testing::ReadFileBytes(WitnessFile()).size() < 44 + 4410) {
            if (Clock::now() > deadline || !witness_->Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool WaitForId(SampleId id) {
        return WaitFor([id](const std::vector<std::uint8_t>& bytes) {
            Heard heard = Decode(bytes);
            return !heard.ids.empty() && heard.ids.back() >= id;
        });
    }
    // The last sample pair the capture holds so far, read from the file's end: the newest
    // sample that has reached the sink's monitor (nullopt for silence or nothing yet).
    std::optional<SampleId> Newest() const {
        UniqueFd fd = UniqueFd::Open(file_, O_RDONLY);
        struct stat st {};
        if (!fd || fstat(fd.Get(), &st) != 0 || st.st_size < 4) return std::nullopt;
        std::vector<std::uint8_t> pair(4);
        if (fd.ReadAt(pair, (st.st_size / 4 - 1) * 4) != 4) return std::nullopt;
        Heard heard = Decode(pair);
        if (heard.ids.empty()) return std::nullopt;
        return heard.ids.back();
    }
    Heard Stop() {
        parec_.Stop();
        Heard heard = Decode(testing::ReadFileBytes(file_));
        if (witness_) {
            witness_->Stop();
            FillFrom(heard.ids, Decode(WavData(testing::ReadFileBytes(WitnessFile()))).ids);
        }
        return heard;
    }
    // Waits until a number of sound sample pairs (not silence) has been heard, then stops.
    std::vector<std::uint8_t> StopAfterSound(std::size_t pairs) {
        WaitFor([pairs](const std::vector<std::uint8_t>& bytes) {
            std::size_t sound = 0;
            for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
                sound += (bytes[i] | bytes[i + 1] | bytes[i + 2] | bytes[i + 3]) != 0 ? 1 : 0;
            return sound >= pairs;
        });
        parec_.Stop();
        if (witness_) witness_->Stop();
        return testing::ReadFileBytes(file_);
    }

  private:
    std::filesystem::path WitnessFile() const { return file_.string() + ".wav"; }

    template <typename Done>
    bool WaitFor(Done done) {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (done(testing::ReadFileBytes(file_))) return true;
            if (!parec_.Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::filesystem::path file_;
    Child parec_;
    std::unique_ptr<Child> witness_;
};

class SoundServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Env("PULSE_SERVER").empty()) {
            if (Env("TAVR_SOUND_TESTS") == "required") FAIL() << "no sound server";
            GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
        }
        mkdisc::DiscSpec disc = mkdisc::TestDisc(kTracks, kTrackFrames);
        cue_ = testing::WriteDisc(disc, dir_.Path());
        WriteNumberedSamples(mkdisc::BinPathFor(cue_), mkdisc::TotalFrames(disc));
        device_ = std::make_unique<CdDevice>(
            MakeSink("alsa"), [] {}, dir_.Path().string());
        ASSERT_EQ(device_->SinkName(), "alsa") << "ALSA's default device does not reach the server";
        device_->SetNotifier([this](std::int32_t code) { dones_.push_back(code); });
        ASSERT_EQ(device_->Open(cue_.string()), 0);
        ASSERT_EQ(device_->Tracks(), kTracks);
        StartCapture();
    }

    void StartCapture() {
        capture_ =
            std::make_unique<Capture>(dir_ / ("heard" + std::to_string(++captures_) + ".raw"));
        ASSERT_TRUE(capture_->WaitUntilRecording()) << "parec records nothing";
    }

    static void WriteNumberedSamples(const std::filesystem::path& bin, std::int32_t frames) {
        std::vector<std::int16_t> samples;
        samples.reserve(static_cast<std::size_t>(frames) * kSamplesPerFrame * 2);
        for (std::int32_t f = 0; f < frames; ++f) {
            for (int i = 0; i < kSamplesPerFrame; ++i) {
                samples.push_back(static_cast<std::int16_t>(kFirstFrame + f));
                samples.push_back(static_cast<std::int16_t>(i + 1));
            }
        }
        UniqueFd fd = UniqueFd::Open(bin, O_WRONLY | O_TRUNC);
        ASSERT_TRUE(fd);
        ASSERT_EQ(fd.WriteAll(
                      {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2}),
                  0);
    }

    static std::int64_t TrackStart(int track) { return kFirstFrame + (track - 1) * kTrackFrames; }

    std::int16_t Play(std::int64_t from, std::int64_t to) {
        return device_->Play(FramesToMs(from), FramesToMs(to), true);
    }

    // Waits for the end of a play as the service's loop learns of it; the bound is far beyond
    // any play of these tests.
    ::testing::AssertionResult WaitForEnd() {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (device_->Playing()) {
            if (Clock::now() > deadline)
                return ::testing::AssertionFailure() << "the play never ended; heard up to frame "
                                                     << MsToFrame(device_->Position());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ::testing::AssertionSuccess();
    }

    void WaitForFrame(std::int64_t frame) {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (MsToFrame(device_->Position()) < frame) {
            ASSERT_LT(Clock::now(), deadline) << "the play did not advance";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    ::testing::AssertionResult WaitForSink(const std::string& name) {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (device_->SinkName() != name) {
            if (Clock::now() > deadline) return ::testing::AssertionFailure();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ::testing::AssertionSuccess();
    }

    static constexpr int kTracks = 3;
    static constexpr std::int32_t kTrackFrames = 150;  // 2 s
    static constexpr std::int64_t kLastFrame = kFirstFrame + kTracks * kTrackFrames;

    ScratchDir dir_;
    std::filesystem::path cue_;
    std::unique_ptr<CdDevice> device_;
    std::vector<std::int32_t> dones_;
    std::unique_ptr<Capture> capture_;
    int captures_ = 0;
};

// The whole disc in one play: every sample heard once, in order, across both track boundaries,
// and the play ends (Done 1, stopped) once the last one has been heard.
TEST_F(SoundServerTest, PlaysEverySampleOnceAndEndsAfterTheLast) {
    ASSERT_EQ(Play(kFirstFrame, kLastFrame), 0);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(dones_, std::vector<std::int32_t>{kNotifySuccessful});
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(MsToFrame(device_->Position()), kLastFrame);
    EXPECT_TRUE(capture_->WaitForId(FirstOf(kLastFrame) - 1));
    Heard heard = capture_->Stop();
    ASSERT_FALSE(heard.ids.empty());
    EXPECT_EQ(heard.foreign, 0u);
    EXPECT_EQ(heard.ids.front(), FirstOf(kFirstFrame));
    EXPECT_EQ(heard.ids.back(), FirstOf(kLastFrame) - 1);
    EXPECT_EQ(FirstBreak(heard.ids), std::string::npos) << Breaks(heard.ids);
    EXPECT_EQ(heard.ids.size(),
              static_cast<std::size_t>(FirstOf(kLastFrame) - FirstOf(kFirstFrame)));
}

// One track at a time, the next play sent when the last one's Done arrives, as the player does
// in its one-track modes: the second play starts where the first one ended, nothing of the
// first one's end cut off by the second one's start and nothing played twice.
TEST_F(SoundServerTest, ConsecutivePlaysOfConsecutiveTracksLeaveNoGap) {
    for (int track = 1; track <= 2; ++track) {
        ASSERT_EQ(Play(TrackStart(track), TrackStart(track + 1)), 0);
        ASSERT_TRUE(WaitForEnd()) << "track " << track;
        EXPECT_EQ(device_->Mode(), kModeStop);
    }
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{kNotifySuccessful, kNotifySuccessful}));
    EXPECT_TRUE(capture_->WaitForId(FirstOf(TrackStart(3)) - 1));
    Heard heard = capture_->Stop();
    ASSERT_FALSE(heard.ids.empty());
    EXPECT_EQ(heard.foreign, 0u);
    EXPECT_EQ(heard.ids.front(), FirstOf(TrackStart(1)));
    EXPECT_EQ(heard.ids.back(), FirstOf(TrackStart(3)) - 1);
    std::size_t broken = FirstBreak(heard.ids);
    EXPECT_EQ(broken, std::string::npos)
        << "after sample " << heard.ids[broken - 1] << " came " << heard.ids[broken];
}

// Plays shorter than the device's buffer: the stream must start without a full buffer, and the
// play must end once they have been heard.
TEST_F(SoundServerTest, ShortPlaysAreHeardAndEnd) {
    const std::int64_t lengths[] = {1, 3, 20, 1, 2};
    std::int64_t from = TrackStart(2);
    for (std::int64_t frames : lengths) {
        ASSERT_EQ(Play(from, from + frames), 0);
        ASSERT_TRUE(WaitForEnd()) << frames << " frames";
        from += frames;
    }
    EXPECT_EQ(dones_, std::vector<std::int32_t>(std::size(lengths), kNotifySuccessful));
    EXPECT_TRUE(capture_->WaitForId(FirstOf(from) - 1));
    Heard heard = capture_->Stop();
    ASSERT_FALSE(heard.ids.empty());
    EXPECT_EQ(heard.ids.front(), FirstOf(TrackStart(2)));
    EXPECT_EQ(heard.ids.back(), FirstOf(from) - 1);
    EXPECT_EQ(FirstBreak(heard.ids), std::string::npos) << Breaks(heard.ids);
}

// A pause stops the sound at the frame the device then reports, and the play from there goes
// on with that frame: at most the part of one frame that had been heard is heard again.
TEST_F(SoundServerTest, PauseAndResumeContinueAtThePausedFrame) {
    ASSERT_EQ(Play(kFirstFrame, kLastFrame), 0);
    WaitForFrame(kFirstFrame + 60);
    ASSERT_EQ(device_->Pause(true), 0);
    std::int64_t paused = MsToFrame(device_->Position());
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(dones_, (std::vector<std::int32_t>{kNotifyAborted, kNotifySuccessful}));
    dones_.clear();

    ASSERT_EQ(Play(paused, TrackStart(2) + 30), 0);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(dones_, std::vector<std::int32_t>{kNotifySuccessful});
    EXPECT_TRUE(capture_->WaitForId(FirstOf(TrackStart(2) + 30) - 1));
    Heard heard = capture_->Stop();
    EXPECT_EQ(heard.foreign, 0u);
    ASSERT_FALSE(heard.ids.empty());
    EXPECT_EQ(heard.ids.front(), FirstOf(kFirstFrame));
    EXPECT_EQ(heard.ids.back(), FirstOf(TrackStart(2) + 30) - 1);
    // The resumed play may follow so closely that the capture holds no silence between: the
    // place where the samples stop following one by one is where it took over.
    std::size_t resumed = FirstBreak(heard.ids);
    if (resumed == std::string::npos) {
        // Paused exactly between two frames: nothing lost, nothing heard twice.
        EXPECT_NE(std::find(heard.ids.begin(), heard.ids.end(), FirstOf(paused)), heard.ids.end());
        return;
    }
    EXPECT_EQ(FirstBreak(heard.ids, resumed), std::string::npos)
        << "broken twice:" << Breaks(heard.ids);
    SampleId lastBefore = heard.ids[resumed - 1];
    // The reported position is the frame being heard when the sound stopped, to one frame.
    EXPECT_NEAR(static_cast<double>(paused), static_cast<double>(lastBefore / kSamplesPerFrame),
                1.0)
        << "the device reported frame " << paused << ", the sound stopped in frame "
        << lastBefore / kSamplesPerFrame;
    // The resumed play starts with the paused frame: at most the part of it that was heard
    // is heard again, and nothing is skipped.
    EXPECT_EQ(heard.ids[resumed], FirstOf(paused));
    EXPECT_LE(heard.ids[resumed], lastBefore + 1) << "samples between were never heard";
}

// While a play runs, the position the device reports is the frame being heard, to one frame.
// The capture shows that only to the sink's block: parec asks the monitor for 10 ms fragments,
// so the null sink renders at most 10 ms ahead of what it plays (its newest sample may not be
// heard yet) and the monitor hands a fragment on once it is full (what is heard may not be in
// the capture yet). The reported position is a frame's start, up to one frame before the
// sample being heard. So the reported frame minus the capture's newest sample, in frames,
// lies within [-1 - 0.75, +0.75] (the median is near -0.7 on an idle machine). On a busy
// machine the server's timing reports, from which the stream's delay is told, come late and
// the samples spread by up to a frame more; the median must stay within one frame more than
// the capture can tell, and no sample may be more than two frames beyond that.
// Each sample is taken as a fragment arrives; samples taken while the test was held up between
// its own reads are left out.
TEST_F(SoundServerTest, PositionWhilePlayingIsTheFrameBeingHeard) {
    ASSERT_EQ(Play(kFirstFrame, kLastFrame), 0);
    WaitForFrame(kFirstFrame + 10);
    std::vector<double> offsets;  // reported frame minus the capture's newest, in frames
    while (device_->Playing() && MsToFrame(device_->Position()) < kLastFrame - 10) {
        // Taken as a fragment arrives: a capture that parec was slow to write (a busy machine)
        // would show the sink's past, not what it has just played.
        std::optional<SampleId> previous = capture_->Newest(), newest = previous;
        auto giveUp = Clock::now() + std::chrono::milliseconds(200);
        while (newest == previous && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            newest = capture_->Newest();
        }
        auto asked = Clock::now();
        std::int64_t reported = MsToFrame(device_->Position());
        std::optional<SampleId> after = capture_->Newest();
        const bool quick = Clock::now() - asked < std::chrono::milliseconds(2);
        // And parec was not behind either: after a hold-up it writes what it holds in a burst,
        // whose first part would pass for the newest sound. The next fragment then follows
        // within its latency and brings little more.
        std::optional<SampleId> next = after;
        auto nextBy = Clock::now() + std::chrono::milliseconds(200);
        while (next == after && Clock::now() < nextBy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = capture_->Newest();
        }
        const bool steady = next && after && *next > *after && *next - *after <= kSamplesPerFrame;
        if (newest && after && *after == *newest && quick && steady)
            offsets.push_back(static_cast<double>(reported) -
                              static_cast<double>(*newest) / kSamplesPerFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    ASSERT_TRUE(WaitForEnd());
    ASSERT_GE(offsets.size(), 20u) << "too few exact samples: the machine is too busy";
    std::sort(offsets.begin(), offsets.end());
    std::string all;
    for (double o : offsets)
        all += std::to_string(o).substr(0, 5) + " ";
    double median = offsets[offsets.size() / 2];
    EXPECT_GE(median, -2.75) << "the position lags behind the sound: " << all;
    EXPECT_LE(median, 1.75) << "the position runs ahead of the sound: " << all;
    EXPECT_GE(offsets.front(), -4.75) << all;
    EXPECT_LE(offsets.back(), 3.75) << all;
}

// A seek and a play from the position it left: the first sound is the frame asked for.
TEST_F(SoundServerTest, PlayAfterSeekStartsAtTheFrameAskedFor) {
    const std::int64_t target = TrackStart(2) + 37;
    ASSERT_EQ(device_->Seek(FramesToMs(target), false), 0);
    ASSERT_EQ(MsToFrame(device_->Position()), target);
    ASSERT_EQ(device_->Play(device_->Position(), FramesToMs(target + 20), true), 0);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(capture_->WaitForId(FirstOf(target + 20) - 1));
    Heard heard = capture_->Stop();
    ASSERT_FALSE(heard.ids.empty());
    EXPECT_EQ(heard.ids.front(), FirstOf(target));
    EXPECT_EQ(heard.ids.back(), FirstOf(target + 20) - 1);
    EXPECT_EQ(FirstBreak(heard.ids), std::string::npos) << Breaks(heard.ids);
}

// The server killed during a play and started again: the play keeps counting through the time
// without a server, goes on into the new server and ends as usual.
TEST_F(SoundServerTest, PlayOutlivesTheServerGoingAwayAndComingBack) {
    const std::string script = Env("TAVR_SOUND_SERVER_SCRIPT");
    const std::string serverDir = Env("TAVR_SOUND_SERVER_DIR");
    if (script.empty() || serverDir.empty()) GTEST_SKIP() << "the server is not ours to kill";
    ASSERT_EQ(Play(kFirstFrame, kLastFrame), 0);
    WaitForFrame(kFirstFrame + 45);
    capture_->Stop();
    ASSERT_EQ(std::system((script + " kill " + serverDir).c_str()), 0);
    std::int64_t atKill = MsToFrame(device_->Position());
    WaitForFrame(atKill + 40);
    EXPECT_EQ(device_->Mode(), kModePlay);
    // The output in use is named as it is: the silent clock while the server is away.
    EXPECT_TRUE(WaitForSink("null")) << "the sink still says " << device_->SinkName();
    ASSERT_EQ(std::system((script + " start " + serverDir).c_str()), 0);
    StartCapture();
    ASSERT_LT(MsToFrame(device_->Position()) + 60, kLastFrame) << "the machine is too slow";
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(dones_, std::vector<std::int32_t>{kNotifySuccessful});
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(MsToFrame(device_->Position()), kLastFrame);
    EXPECT_TRUE(capture_->WaitForId(FirstOf(kLastFrame) - 1)) << "nothing reached the new server";
    EXPECT_EQ(device_->SinkName(), "alsa");
    Heard heard = capture_->Stop();
    EXPECT_EQ(heard.foreign, 0u);
    ASSERT_FALSE(heard.ids.empty());
    // What the old server took before it died is not played again.
    EXPECT_GT(heard.ids.front(), FirstOf(atKill + 40));
    EXPECT_EQ(FirstBreak(heard.ids), std::string::npos) << Breaks(heard.ids);
}

}  // namespace
}  // namespace tavr::cdaudio

namespace tavr::cdaudio {
namespace {

// The largest sample of each channel in a capture.
std::pair<int, int> Peaks(const std::vector<std::uint8_t>& bytes) {
    int left = 0, right = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        left = std::max(left, std::abs(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8))));
        right = std::max(right,
                         std::abs(static_cast<std::int16_t>(bytes[i + 2] | (bytes[i + 3] << 8))));
    }
    return {left, right};
}

// The CD output's gain, the Mixer's device 0, scales what the server hears: half the gain on
// one channel halves that channel's amplitude and leaves the other one as it was.
TEST_F(SoundServerTest, HalvingTheCdGainHalvesTheAmplitudeHeard) {
    // The sink's own volume scales the monitor too: it must stand at 100 %.
    ASSERT_EQ(std::system("pactl set-sink-volume @DEFAULT_SINK@ 100%"), 0);
    const std::size_t pairs = static_cast<std::size_t>(kTrackFrames) * kSamplesPerFrame;
    const std::int64_t from = TrackStart(2), to = TrackStart(3);
    // The loudest samples of track 2: its last frame number on the left, 588 on the right.
    const int fullLeft = static_cast<int>(to - 1), fullRight = kSamplesPerFrame;

    struct Case {
        std::uint16_t left, right;
        int heardLeft, heardRight;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFF, fullLeft, fullRight},
        {0x8000, 0x8000, fullLeft * 0x8000 / 0xFFFF, fullRight * 0x8000 / 0xFFFF},
        {0x8000, 0xFFFF, fullLeft * 0x8000 / 0xFFFF, fullRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "/" + std::to_string(c.right));
        device_->SetGain(c.left, c.right);
        ASSERT_EQ(Play(from, to), 0);
        ASSERT_TRUE(WaitForEnd());
        const auto peaks = Peaks(capture_->StopAfterSound(pairs));
        EXPECT_EQ(peaks.first, c.heardLeft);
        EXPECT_EQ(peaks.second, c.heardRight);
        StartCapture();
    }
    EXPECT_EQ(fullLeft * 0x8000 / 0xFFFF, fullLeft / 2) << "half, to the sample";
}

}  // namespace
}  // namespace tavr::cdaudio

namespace tavr::cdaudio {
namespace {

// What pactl tells of the server's playback streams, one property block per stream.
std::string SinkInputs() {
    std::string text;
    if (FILE* pipe = ::popen("pactl list sink-inputs 2>/dev/null", "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A stopped player lets the sound device go within seconds, so the desktop's mixer lists no
// stream of it and the server's sink may suspend; the next play takes the device again and is
// heard from its first frame.
TEST_F(SoundServerTest, TheStreamIsLetGoSoonAfterAStop) {
    ASSERT_EQ(Play(kFirstFrame, kLastFrame), 0);
    WaitForFrame(kFirstFrame + 20);
    EXPECT_EQ(Count(SinkInputs(), "Sink Input #"), 1u);
    device_->Stop(false);
    const auto stopped = Clock::now();
    while (Count(SinkInputs(), "Sink Input #") != 0 &&
           Clock::now() - stopped < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(SinkInputs(), "Sink Input #"), 0u) << "the stream stays open after a stop";
    // Let go is not lost: the output in use is still the sound device.
    EXPECT_EQ(device_->SinkName(), "alsa");
    capture_->Stop();
    StartCapture();
    ASSERT_EQ(Play(TrackStart(2), TrackStart(3)), 0);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(capture_->WaitForId(FirstOf(TrackStart(3)) - 1)) << "the next play is not heard";
    Heard heard = capture_->Stop();
    ASSERT_FALSE(heard.ids.empty());
    EXPECT_EQ(heard.ids.front(), FirstOf(TrackStart(2)));
    EXPECT_EQ(FirstBreak(heard.ids), std::string::npos) << Breaks(heard.ids);
}

// The service's stream carries the program's name and the music role, which the desktop's
// volume mixer shows and sorts by, instead of the ALSA plugin's own name.
TEST_F(SoundServerTest, TheServicesStreamIsNamedTavrineWithTheMusicRole) {
    std::error_code ec;
    const auto service =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "tavr-cdaudio";
    if (ec || !std::filesystem::exists(service)) GTEST_SKIP() << "no tavr-cdaudio beside the tests";
    Child play({service.string(), "--play", "4", cue_.string()}, dir_ / "play.txt");
    std::string streams;
    const auto started = Clock::now();
    while (Count(streams = SinkInputs(), "application.name = \"Tavrine\"") == 0 &&
           Clock::now() - started < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(streams, "application.name = \"Tavrine\""), 1u) << streams;
    EXPECT_EQ(Count(streams, "media.role = \"music\""), 1u) << streams;
    EXPECT_EQ(Count(streams, "ALSA plug-in [tavr-cdaudio]"), 0u) << streams;
}

}  // namespace
}  // namespace tavr::cdaudio
