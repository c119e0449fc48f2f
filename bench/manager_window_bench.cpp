// The main window's selection buttons on two lists of 100,000 discs (half of them in both):
// Select Unique, Select All and Invert go to the list as one selection change made of runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "manager/ManagerWindow.h"

namespace {

using namespace tavr;
using namespace tavr::manager;

constexpr std::int32_t kDiscs = 100000;

// Writes a zeroed first record, then kDiscs records whose DiscLength keys run from firstKey up;
// firstKey 1 gives keys 1 to 100000.
void WriteDatabase(const std::filesystem::path& path, std::int32_t firstKey) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<char> zero(kRecordLength, 0);
    out.write(zero.data(), zero.size());
    DiscRecord disc;
    disc.TrackCount = 12;
    for (std::int32_t i = 0; i < kDiscs; ++i) {
        disc.DiscLength = firstKey + i;
        disc.CDTitle = "Disc " + std::to_string((disc.DiscLength * 7919) % 1000003);
        const auto bytes = EncodeRecord(disc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

// Every prompt answers no or nothing and shows nothing, so no dialog waits for input on the
// offscreen platform.
class SilentPrompts : public Prompts {
    QString ChooseDatabase(QWidget*) override { return {}; }
    bool AskYesNo(QWidget*, const QString&, const QString&, bool) override { return false; }
    void Tell(QWidget*, const QString&, Icon) override {}
    Answer AskYesNoAll(QWidget*, QuestionMode, const QString&) override { return Answer::kNo; }
};

struct Window {
    Window() {
        std::filesystem::create_directories(dir);
        WriteDatabase(dir / "left.dat", 1);
        // Right keys start at 1 + 50000 = 50001, so keys 50001 to 100000 are in both lists, and
        // keys 1 to 50000 are unique to the left list.
        WriteDatabase(dir / "right.dat", 1 + kDiscs / 2);
        window.OpenDatabase(0, QString::fromStdString((dir / "left.dat").string()));
        window.OpenDatabase(1, QString::fromStdString((dir / "right.dat").string()));
    }
    ~Window() { std::filesystem::remove_all(dir); }
    // The process id in the name keeps runs at the same time from sharing one directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zuldo_wbench_" + std::to_string(::getpid()));
    SilentPrompts prompts;
    ManagerWindow window{prompts};
};

// Built on first use and shared by every benchmark, so the two files are written and opened once;
// each benchmark therefore starts from the selection the one before it left.
Window& TheWindow() {
    static Window window;
    return window;
}

void BM_Window_SelectUnique(benchmark::State& state) {
    ManagerWindow& window = TheWindow().window;
    for (auto _ : state) {
        window.SelectUniqueEntries(0);
        // Runs the events the selection change queued, so their cost falls inside the timed
        // iteration.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Window_SelectUnique)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Window_SelectAll(benchmark::State& state) {
    ManagerWindow& window = TheWindow().window;
    for (auto _ : state) {
        window.SelectAllEntries(0);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Window_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Window_InvertAfterSelectUnique(benchmark::State& state) {
    ManagerWindow& window = TheWindow().window;
    for (auto _ : state) {
        // Selecting the unique entries again untimed gives each Invert the same starting
        // selection, and only the inversion is measured.
        state.PauseTiming();
        window.SelectUniqueEntries(0);
        state.ResumeTiming();
        window.InvertSelection(0);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Window_InvertAfterSelectUnique)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which reads it to choose a platform that needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
