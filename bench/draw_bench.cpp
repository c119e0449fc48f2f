// The panel's drawing routines at the screen's scale: one status tick redraws the position
// boxes and the grid, so each must stay far below a frame at every device pixel ratio.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <array>
#include <string>

#include "display/Drawing.h"

namespace {

using namespace tavr;

qreal ScaleOf(const benchmark::State& state) {
    return static_cast<qreal>(state.range(0)) / 100;
}

void BM_BigTime(benchmark::State& state) {
    const qreal scale = ScaleOf(state);
    BoxImage box(kBigTimeBox, scale);
    const DrawSource source{&PanelStrips(scale), 0, nullptr};
    int ms = 0;
    for (auto _ : state) {
        box.Tag = std::to_string(ms += 1000);
        DrawBigTime(box, 1, source);
        benchmark::DoNotOptimize(box.Image.constBits());
    }
}

void BM_JumpGrid(benchmark::State& state) {
    const qreal scale = ScaleOf(state);
    BoxImage box(kJumpGridBox, scale);
    const DrawSource source{&PanelStrips(scale), 0, nullptr};
    const std::array<std::int32_t, 8> bookmarks{1, 0, 5, 0, 0, 0, 0, 0};
    std::array<std::int16_t, 40> selected{};
    int track = 0;
    for (auto _ : state) {
        DrawJumpGrid(box, 24, track++ % 24 + 1, bookmarks, selected, source);
        benchmark::DoNotOptimize(box.Image.constBits());
    }
}

BENCHMARK(BM_BigTime)->Arg(100)->Arg(150)->Arg(200);
BENCHMARK(BM_JumpGrid)->Arg(100)->Arg(150)->Arg(200);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
