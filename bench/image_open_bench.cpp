// A 74-minute disc kept as a cue sheet over one FLAC file (as libsndfile writes it: without a
// seek table, the slow case for a seek): the time from opening the image to its first
// samples, as the service's loading thread and then its audio thread do it, and the time of a
// read at 60:00 right after one elsewhere, which is a seek in the FLAC file. The Device
// figures take the whole road through the device: open and play, or a play from 60:00, until
// the first samples reach the sink.
//
//   image_open_bench [benchmark options]
// The image is written once into $TAVR_BENCH_DIR (default: the system's temporary directory,
// tavr-bench-74min) and kept for later runs.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "cdaudio/CdDevice.h"
#include "disc/DiscDrive.h"
#include "disc/DiscTime.h"
#include "mkdisc/DiscImage.h"

namespace {

using namespace tavr::disc;

// What the audio thread reads at a time.
constexpr int kChunkFrames = 40;

const std::filesystem::path& Image() {
    static const std::filesystem::path cue = [] {
        const char* dir = std::getenv("TAVR_BENCH_DIR");
        std::filesystem::path where =
            dir ? std::filesystem::path(dir)
                : std::filesystem::temp_directory_path() / "tavr-bench-74min";
        std::filesystem::create_directories(where);
        std::filesystem::path sheet = where / "disc74.cue";
        if (!std::filesystem::exists(sheet)) {
            // 18 tracks of four minutes and ten seconds: 75 minutes.
            tavr::mkdisc::DiscSpec disc = tavr::mkdisc::TestDisc(18, (4 * 60 + 7) * 75);
            tavr::mkdisc::WriteDiscImage(disc, sheet, tavr::mkdisc::ImageFormat::kFlac);
        }
        return sheet;
    }();
    return cue;
}

std::vector<std::int16_t> ChunkBuffer() {
    return std::vector<std::int16_t>(kChunkFrames * kSamplesPerFrame * 2);
}

void OpenToFirstSample(benchmark::State& state) {
    std::vector<std::int16_t> chunk = ChunkBuffer();
    const std::string cue = Image().string();
    for (auto _ : state) {
        ImageDrive drive(cue);
        if (drive.State() != DriveState::kLoaded) state.SkipWithError("the image does not load");
        if (!drive.Read(drive.Toc().tracks.front().startFrame, kChunkFrames, chunk))
            state.SkipWithError("the image does not read");
        benchmark::DoNotOptimize(chunk.data());
    }
}
BENCHMARK(OpenToFirstSample)->Unit(benchmark::kMillisecond);

void SeekTo60Minutes(benchmark::State& state) {
    std::vector<std::int16_t> chunk = ChunkBuffer();
    ImageDrive drive(Image().string());
    const std::int64_t sixty = 60LL * 60 * kFramesPerSecond;
    const std::int64_t elsewhere = 10LL * 60 * kFramesPerSecond;
    for (auto _ : state) {
        state.PauseTiming();
        drive.Read(elsewhere, kChunkFrames, chunk);
        state.ResumeTiming();
        if (!drive.Read(sixty, kChunkFrames, chunk)) state.SkipWithError("no read at 60:00");
        benchmark::DoNotOptimize(chunk.data());
    }
}
BENCHMARK(SeekTo60Minutes)->Unit(benchmark::kMillisecond);

// Reading on in order, for the cost of decoding alone: frames of sound per second of CPU.
void PlayInOrder(benchmark::State& state) {
    std::vector<std::int16_t> chunk = ChunkBuffer();
    ImageDrive drive(Image().string());
    std::int64_t frame = 20LL * 60 * kFramesPerSecond;
    for (auto _ : state) {
        if (!drive.Read(frame, kChunkFrames, chunk)) state.SkipWithError("no read");
        frame += kChunkFrames;
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kChunkFrames / kFramesPerSecond,
        benchmark::Counter::kIsRate);
}
BENCHMARK(PlayInOrder);

// A sink that tells when the first samples of a play arrive.
class FirstWriteSink : public tavr::cdaudio::NullSink {
  public:
    std::size_t Write(std::span<const std::int16_t> samples) override {
        {
            std::lock_guard lock(mutex_);
            written_ = true;
        }
        arrived_.notify_all();
        return NullSink::Write(samples);
    }
    void Expect() {
        std::lock_guard lock(mutex_);
        written_ = false;
    }
    bool Wait() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return written_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool written_ = false;
};

struct Device {
    FirstWriteSink* sink;
    std::unique_ptr<tavr::cdaudio::CdDevice> device;
    Device() {
        auto owned = std::make_unique<FirstWriteSink>();
        sink = owned.get();
        device = std::make_unique<tavr::cdaudio::CdDevice>(
            std::move(owned), [] {}, "/");
    }
    bool PlayFrom(std::int64_t frame) {
        device->Stop(false);
        sink->Expect();
        if (device->Play(FramesToMs(frame), FramesToMs(frame + 750), false) != 0) return false;
        return sink->Wait();
    }
};

void DeviceOpenToFirstSample(benchmark::State& state) {
    const std::string cue = Image().string();
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>();
        state.ResumeTiming();
        if (device->device->Open(cue) != 0 || !device->PlayFrom(kPregapFrames))
            state.SkipWithError("no play");
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(DeviceOpenToFirstSample)->Unit(benchmark::kMillisecond)->UseRealTime();

void DeviceSeekTo60Minutes(benchmark::State& state) {
    Device device;
    if (device.device->Open(Image().string()) != 0) state.SkipWithError("no disc");
    for (auto _ : state) {
        state.PauseTiming();
        device.PlayFrom(10LL * 60 * kFramesPerSecond);
        state.ResumeTiming();
        if (!device.PlayFrom(60LL * 60 * kFramesPerSecond)) state.SkipWithError("no play");
    }
}
BENCHMARK(DeviceSeekTo60Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
