#include "cdaudio/Sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "TestDiscs.h"

namespace tavr::cdaudio {
namespace {

// A clock so slow that nothing written in a test is heard yet.
constexpr double kStoppedClock = 1e-7;

std::vector<std::int16_t> Ramp(std::size_t pairs) {
    std::vector<std::int16_t> samples(pairs * 2);
    std::iota(samples.begin(), samples.end(), std::int16_t{1});
    return samples;
}

TEST(NullSink, HoldsWhatWasWrittenUntilHeardOrDropped) {
    NullSink sink(kStoppedClock);
    EXPECT_EQ(sink.Delay(), 0);
    sink.Write(Ramp(1000));
    sink.Write(Ramp(500));
    EXPECT_EQ(sink.Delay(), 1500);
    EXPECT_EQ(sink.Drop(), 1500);
    EXPECT_EQ(sink.Delay(), 0);
    sink.Write(Ramp(10));
    EXPECT_EQ(sink.Delay(), 10);
}

// A stop or a new play interrupts the sink: nothing more is queued until the drop that comes
// with the request, so what a cut-short write did not queue is never heard or recorded.
TEST(NullSink, QueuesNothingFromAnInterruptionToTheNextDrop) {
    testing::ScratchDir dir;
    std::filesystem::path file = dir / "out.pcm";
    FileSink sink(file.string(), kStoppedClock);
    EXPECT_EQ(sink.Write(Ramp(100)), 100u);
    sink.Interrupt();
    EXPECT_EQ(sink.Write(Ramp(50)), 0u);
    EXPECT_EQ(sink.Delay(), 100);
    EXPECT_EQ(testing::ReadFileBytes(file).size(), 400u);
    sink.Drop();
    EXPECT_EQ(sink.Write(Ramp(7)), 7u);
    EXPECT_EQ(sink.Delay(), 7);
    EXPECT_EQ(testing::ReadFileBytes(file).size(), 28u);
}

TEST(FileSink, RecordsTheSamplesAndForgetsWhatWasDroppedUnheard) {
    testing::ScratchDir dir;
    std::filesystem::path file = dir / "out.pcm";
    {
        FileSink sink(file.string(), kStoppedClock);
        std::vector<std::int16_t> ramp = Ramp(300);
        sink.Write(ramp);
        std::vector<std::uint8_t> bytes = testing::ReadFileBytes(file);
        ASSERT_EQ(bytes.size(), ramp.size() * 2);
        EXPECT_EQ(std::memcmp(bytes.data(), ramp.data(), bytes.size()), 0);
        sink.Drop();
        EXPECT_TRUE(testing::ReadFileBytes(file).empty());
        sink.Write(Ramp(4));
    }
    EXPECT_EQ(testing::ReadFileBytes(file).size(), 16u);
}

// What a drop reports as discarded is exactly what it cut off the recording, however long
// ago the last write was: the position of a stop is taken from it.
TEST(FileSink, ADropReportsWhatItCutOff) {
    testing::ScratchDir dir;
    std::filesystem::path file = dir / "out.pcm";
    // A clock a hundred times slow: some of it is heard by the drop, but not all of it.
    FileSink sink(file.string(), 0.01);
    sink.Write(Ramp(4410));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::int64_t unheard = sink.Drop();
    EXPECT_GT(unheard, 0);
    EXPECT_LT(unheard, 4410);
    EXPECT_EQ(static_cast<std::int64_t>(testing::ReadFileBytes(file).size()), (4410 - unheard) * 4);
}

// ALSA's own "null" device takes the place of a sound card.
TEST(AlsaSink, PlaysIntoAnAlsaDevice) {
    std::unique_ptr<AlsaSink> sink;
    try {
        sink = std::make_unique<AlsaSink>("null");
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what();
    }
    std::vector<std::int16_t> ramp = Ramp(2352);
    for (int i = 0; i < 5; ++i)
        sink->Write(ramp);
    EXPECT_GE(sink->Delay(), 0);
    EXPECT_LE(sink->Delay(), 5 * 2352);
    sink->Drop();
    EXPECT_EQ(sink->Delay(), 0);
    sink->Write(ramp);
    EXPECT_EQ(sink->Name(), "alsa");
}

TEST(MakeSink, NamesTheTestSinks) {
    testing::ScratchDir dir;
    EXPECT_EQ(MakeSink("null")->Name(), "null");
    EXPECT_EQ(MakeSink("file:" + (dir / "x.pcm").string())->Name(), "file");
    // Without a sound device ALSA falls back to the null sink; with one it is ALSA.
    std::string name = MakeSink("")->Name();
    EXPECT_TRUE(name == "alsa" || name == "null") << name;
}

}  // namespace
}  // namespace tavr::cdaudio
