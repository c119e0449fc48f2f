// Ripping a 74-minute disc image (a cue sheet over raw sectors) to FLAC with tavr-rip, beside
// `flac -5` encoding the same audio from a WAV file, each run as a user runs it; and the rip
// again while the device service plays another image (tavr-cdaudio --play, null sink unless
// TAVR_CDAUDIO_SINK says otherwise), with the player's CPU meanwhile. The counters: `cores` is
// the CPU time of the program over its wall time (2 is both cores busy), `speed` the audio's
// length over the wall time, `cpu_s` its CPU seconds (the work, apart from how much of the
// machine it got), `player_cpu` the player's CPU time over the same wall time.
//
//   rip_bench [benchmark options]     (after: cmake --build build --target rip_bench tavr-rip
//                                      tavr-cdaudio demo_disc; needs flac on the PATH)
// The image and its WAV are written once into $TAVR_BENCH_DIR (default: the system's
// temporary directory, tavr-bench-rip74) and kept for later runs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mkdisc/DiscImage.h"

namespace {

namespace fs = std::filesystem;

// 18 tracks of four minutes and seven seconds: 74 minutes and six seconds.
constexpr int kTracks = 18;
constexpr std::int32_t kTrackFrames = (4 * 60 + 7) * 75;
constexpr double kAudioSeconds = kTracks * kTrackFrames / 75.0;

const fs::path& BenchDir() {
    static const fs::path dir = [] {
        const char* env = std::getenv("TAVR_BENCH_DIR");
        fs::path where = env ? fs::path(env) : fs::temp_directory_path() / "tavr-bench-rip74";
        fs::create_directories(where);
        const auto disc = tavr::mkdisc::TestDisc(kTracks, kTrackFrames);
        if (!fs::exists(where / "disc74.cue"))
            tavr::mkdisc::WriteDiscImage(disc, where / "disc74.cue");
        if (!fs::exists(where / "disc74.wav"))
            tavr::mkdisc::WriteSoundFile(disc, 0, tavr::mkdisc::TotalFrames(disc),
                                         where / "disc74.wav", SF_FORMAT_WAV);
        return where;
    }();
    return dir;
}

pid_t Start(const std::vector<std::string>& args, const char* sink = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (sink) setenv("TAVR_CDAUDIO_SINK", sink, 0);
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs a program to its end; its CPU seconds (user and system).
double RunToEnd(const std::vector<std::string>& args, benchmark::State& state) {
    const pid_t pid = Start(args);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError((args[0] + " failed").c_str());
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds a running process has used so far.
double CpuOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int k = 0; k < 11; ++k)
        fields >> skip;  // state .. cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string RipProgram() {
    return fs::path(TAVR_BIN_DIR) / "tavr-rip";
}

void Report(benchmark::State& state, double cpu, double wall) {
    state.counters["cpu_s"] = cpu;
    state.counters["cores"] = cpu / wall;
    state.counters["speed"] = kAudioSeconds / wall;
}

void RipImageToFlac(benchmark::State& state) {
    const fs::path cue = BenchDir() / "disc74.cue";
    for (auto _ : state) {
        const fs::path out = BenchDir() / "rip-out";
        fs::remove_all(out);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = RunToEnd({RipProgram(), "--to", out, cue}, state);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        Report(state, cpu, wall);
    }
}
BENCHMARK(RipImageToFlac)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void FlacDashFiveOnWav(benchmark::State& state) {
    const fs::path wav = BenchDir() / "disc74.wav";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = RunToEnd(
            {"flac", "-5", "-s", "-f", "-o", (BenchDir() / "flac-out.flac").string(), wav}, state);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        Report(state, cpu, wall);
    }
}
BENCHMARK(FlacDashFiveOnWav)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void RipWhileThePlayerPlays(benchmark::State& state) {
    const fs::path cue = BenchDir() / "disc74.cue";
    const char* sink = std::getenv("TAVR_CDAUDIO_SINK") ? nullptr : "null";
    for (auto _ : state) {
        const fs::path out = BenchDir() / "rip-out";
        fs::remove_all(out);
        const pid_t player = Start({(fs::path(TAVR_BIN_DIR) / "tavr-cdaudio").string(), "--play",
                                    "3600", (fs::path(TAVR_BIN_DIR) / "demo.cue").string()},
                                   sink);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double playerBefore = CpuOf(player);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = RunToEnd({RipProgram(), "--to", out, cue}, state);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double playerCpu = CpuOf(player) - playerBefore;
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
        state.SetIterationTime(wall);
        Report(state, cpu, wall);
        state.counters["player_cpu"] = playerCpu / wall;
    }
}
BENCHMARK(RipWhileThePlayerPlays)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The player alone for ten seconds, the measure the figure above is read against.
void PlayerAlone(benchmark::State& state) {
    const char* sink = std::getenv("TAVR_CDAUDIO_SINK") ? nullptr : "null";
    for (auto _ : state) {
        const pid_t player = Start({(fs::path(TAVR_BIN_DIR) / "tavr-cdaudio").string(), "--play",
                                    "3600", (fs::path(TAVR_BIN_DIR) / "demo.cue").string()},
                                   sink);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = CpuOf(player);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuOf(player) - before;
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
        state.SetIterationTime(wall);
        state.counters["player_cpu"] = cpu / wall;
    }
}
BENCHMARK(PlayerAlone)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
