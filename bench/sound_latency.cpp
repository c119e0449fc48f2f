// Latency of the device on a sound server: from a play command to its first sample reaching
// the server's sink, and from a pause command to the sink falling silent. The device runs
// in-process on ALSA's default device; the sink's monitor is read with parec at a short
// latency, and a sample's time at the sink is taken as the time its chunk arrived here: the
// figures include the capture's own latency (a few ms, the monitor's block) and are upper
// bounds. (A sample's place in its chunk says nothing finer: the sink renders a block when it
// wakes, from what the streams hold then, so the first sample of a block may have been written
// after the time the block's start stands for.)
//
//   sound_latency_bench [ROUNDS]      (default 20; needs PULSE_SERVER and ALSA's default
//                                      device on that server, see scripts/sound-server.sh)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdaudio/CdDevice.h"
#include "common/PosixFile.h"
#include "disc/DiscTime.h"
#include "mkdisc/DiscImage.h"

extern char** environ;

namespace {

using namespace tavr::cdaudio;
using namespace tavr::disc;
using Clock = std::chrono::steady_clock;

// Reads the monitor of the default sink and keeps, for each change between sound and
// silence, the time the first sample of the new state reached the sink.
class Monitor {
  public:
    Monitor() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const char* argv[] = {"parec",
                              "--raw",
                              "--format=s16le",
                              "--rate=44100",
                              "--channels=2",
                              "--latency-msec=5",
                              "--device=@DEFAULT_MONITOR@",
                              nullptr};
        if (posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("cannot start parec");
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        fd_.Reset(pipeFds[0]);
        reader_ = std::thread([this] { Read(); });
    }
    ~Monitor() {
        kill(pid_, SIGINT);
        reader_.join();
        waitpid(pid_, nullptr, 0);
    }

    // The first time after `after` the sink's state became `sound` (true) or silence.
    bool WaitForChange(bool sound, Clock::time_point after, Clock::time_point* at) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                for (const auto& [time, state] : changes_) {
                    if (state == sound && time >= after) {
                        *at = time;
                        changes_.clear();
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Receiving() const { return received_.load() > 44100 / 10; }

  private:
    void Read() {
        std::vector<std::int16_t> buffer(4096);
        bool sound = false;
        for (;;) {
            ssize_t n = read(fd_.Get(), buffer.data(), buffer.size() * 2);
            if (n <= 0) return;
            Clock::time_point now = Clock::now();
            auto pairs = static_cast<std::size_t>(n) / 4;
            received_ += static_cast<std::int64_t>(pairs);
            for (std::size_t i = 0; i < pairs; ++i) {
                bool s = buffer[2 * i] != 0 || buffer[2 * i + 1] != 0;
                if (s == sound) continue;
                sound = s;
                std::lock_guard lock(mutex_);
                changes_.emplace_back(now, s);
            }
        }
    }

    pid_t pid_ = -1;
    tavr::UniqueFd fd_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, bool>> changes_;
    std::atomic<std::int64_t> received_{0};
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-28s no measurement\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %6.1f ms   min %6.1f ms   max %6.1f ms   (%zu rounds)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "sound_latency_bench: no PULSE_SERVER (scripts/sound-server.sh)\n");
        return 1;
    }
    // A disc whose every sample is sound: one track of 60 s.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavr-sound-latency";
    std::filesystem::create_directories(dir);
    tavr::mkdisc::DiscSpec disc = tavr::mkdisc::TestDisc(1, 60 * kFramesPerSecond);
    std::filesystem::path cue = dir / "disc.cue";
    tavr::mkdisc::WriteDiscImage(disc, cue);
    {
        std::vector<std::int16_t> samples(
            static_cast<std::size_t>(tavr::mkdisc::TotalFrames(disc)) * kSamplesPerFrame * 2, 1000);
        tavr::UniqueFd fd = tavr::UniqueFd::Open(tavr::mkdisc::BinPathFor(cue), O_WRONLY | O_TRUNC);
        if (!fd || fd.WriteAll({reinterpret_cast<const std::uint8_t*>(samples.data()),
                                samples.size() * 2}) != 0)
            return 1;
    }

    CdDevice device(
        MakeSink("alsa"), [] {}, dir.string());
    if (device.SinkName() != "alsa" || device.Open(cue.string()) != 0) {
        std::fprintf(stderr, "sound_latency_bench: no ALSA device or no disc\n");
        return 1;
    }
    Monitor monitor;
    auto start = Clock::now();
    while (!monitor.Receiving() && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<double> playMs, pauseMs;
    std::int32_t from = device.TrackPosition(1);
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Clock::time_point played = Clock::now();
        device.Play(from, device.Length() + device.TrackPosition(1), false);
        Clock::time_point heard;
        if (monitor.WaitForChange(true, played, &heard)) playMs.push_back(Ms(heard - played));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Clock::time_point paused = Clock::now();
        device.Pause(false);
        Clock::time_point silent;
        if (monitor.WaitForChange(false, paused, &silent)) pauseMs.push_back(Ms(silent - paused));
        from = device.Position();
    }
    Report("play command to first sample", playMs);
    Report("pause command to silence", pauseMs);
    std::filesystem::remove_all(dir);
    return 0;
}
