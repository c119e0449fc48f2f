// The keys the player reads at start, from a tavr.ini of a few kilobytes: from a file that
// has not changed since it was read (it is read once, then only looked at), against a file
// that changes before every key (read whole for every key, as every key cost before).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell/Settings.h"

namespace {

namespace fs = std::filesystem;

class IniDir {
  public:
    IniDir() {
        std::string pattern = (fs::temp_directory_path() / "tavr_settings_bench_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::ofstream out(path_ / "tavr.ini", std::ios::binary);
        out << "[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\nPlayCycle=-1\nTitleBar=0\n"
               "TimeInterval=250\nOpenTimeInterval=1000\nDelayTimeInterval=3000\nDrive=\n"
               "[Windows]\nCDPlayerTop= 2670\nCDPlayerLeft= 1200\nMiniCDPlayer=0\n"
               "[Mixer]\n00DisplayLine=0\n01DisplayLine=1\n";
        // Comments as a user or an old Setup may leave them: a file of a few kilobytes.
        for (int i = 0; i < 60; ++i)
            out << "; a comment line that the reader passes over, number " << i << "\n";
    }
    ~IniDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    // Moves the file's time on, as an edit would.
    void Touch(long tick) const {
        const std::timespec times[2] = {{1600000000, tick}, {1600000000, tick}};
        ::utimensat(AT_FDCWD, (path_ / "tavr.ini").c_str(), times, 0);
    }

  private:
    fs::path path_;
};

void ReadStartupKeys(const tavr::Settings& s, const std::function<void()>& beforeEachKey) {
    const auto key = [&](auto read) {
        beforeEachKey();
        benchmark::DoNotOptimize(read());
    };
    key([&] { return s.Installed(); });
    key([&] { return s.PlayMode(); });
    key([&] { return s.PlayCycle(); });
    key([&] { return s.TitleBar(); });
    key([&] { return s.TimeInterval(); });
    key([&] { return s.OpenTimeInterval(); });
    key([&] { return s.DelayTimeInterval(); });
    key([&] { return s.NTTitles(); });
    key([&] { return s.CDPlayerTop(); });
    key([&] { return s.CDPlayerLeft(); });
    key([&] { return s.MiniCDPlayer(); });
    key([&] { return s.Contrast(); });
    key([&] { return s.Drive(); });
    key([&] { return s.CDText(); });
    for (int n = 0; n < 8; ++n)
        key([&] { return s.DisplayLine(n); });
}

void BM_StartupKeysUnchangedFile(benchmark::State& state) {
    const IniDir dir;
    dir.Touch(0);  // written long ago
    const tavr::Settings settings(dir.Path());
    for (auto _ : state)
        ReadStartupKeys(settings, [] {});
}
BENCHMARK(BM_StartupKeysUnchangedFile);

void BM_StartupKeysFileChangedBeforeEveryKey(benchmark::State& state) {
    const IniDir dir;
    const tavr::Settings settings(dir.Path());
    long tick = 0;
    for (auto _ : state)
        ReadStartupKeys(settings, [&] { dir.Touch(++tick % 1000000000); });
}
BENCHMARK(BM_StartupKeysFileChangedBeforeEveryKey);

}  // namespace

BENCHMARK_MAIN();
