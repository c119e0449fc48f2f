// The synthesized music: deterministic, renderable in any piece, clean, and a different tune
// on every track.
#include "mkdisc/Music.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace tavr::mkdisc {
namespace {

constexpr std::int64_t kSeconds = 5;
constexpr std::int64_t kTrackSamples = kSeconds * kSampleRate;

std::vector<std::int16_t> Render(int tune, std::int64_t trackSamples, std::int64_t first,
                                 std::int64_t count) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * count));
    RenderTune(tune, trackSamples, first, samples);
    return samples;
}

std::vector<std::int16_t> Whole(int tune) {
    return Render(tune, kTrackSamples, 0, kTrackSamples);
}

int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(int{s}));
    return peak;
}

double Rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Largest second difference in either channel. Smooth music of our pitches stays far below a
// step in the waveform, which is what a click is.
int LargestStep(const std::vector<std::int16_t>& samples) {
    int largest = 0;
    for (std::size_t i = 2; i + 2 < samples.size(); ++i) {
        int d2 = samples[i + 2] - 2 * samples[i] + samples[i - 2];
        largest = std::max(largest, std::abs(d2));
    }
    return largest;
}
constexpr int kClickThreshold = 5000;

// Strength of each of the twelve pitch classes over the mono mix, from Goertzel filters on
// the semitones of five octaves.
std::array<double, 12> PitchClasses(const std::vector<std::int16_t>& samples) {
    std::array<double, 12> classes{};
    const std::size_t frames = samples.size() / 2;
    constexpr std::size_t kBlock = 4096;
    for (int midi = 36; midi < 96; ++midi) {
        double f = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        double coefficient = 2 * std::cos(2 * std::numbers::pi * f / kSampleRate);
        double power = 0;
        // Every third block is plenty and keeps the filters cheap.
        for (std::size_t block = 0; block + kBlock <= frames; block += 3 * kBlock) {
            double s1 = 0, s2 = 0;
            for (std::size_t i = block; i < block + kBlock; ++i) {
                double x = (samples[2 * i] + samples[2 * i + 1]) * 0.5;
                double s0 = x + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            power += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        }
        classes[static_cast<std::size_t>(midi % 12)] += std::sqrt(power);
    }
    return classes;
}

template <typename A, typename B>
double Cosine(const A& a, const B& b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

class EveryTune : public ::testing::TestWithParam<int> {};

TEST_P(EveryTune, LevelsStayClearOfFullScaleAndAreAudible) {
    std::vector<std::int16_t> samples = Whole(GetParam());
    // The clamp at full scale is never reached: nothing clips.
    EXPECT_LT(Peak(samples), 30000);
    EXPECT_GT(Peak(samples), 8000);
    EXPECT_GT(Rms(samples), 2000);
}

TEST_P(EveryTune, NoClicksAndSilentEdges) {
    std::vector<std::int16_t> samples = Whole(GetParam());
    EXPECT_LT(LargestStep(samples), kClickThreshold);
    // The first and last sample frames are silent, so tracks join without a jump.
    EXPECT_EQ(samples.front(), 0);
    EXPECT_EQ(samples[1], 0);
    EXPECT_LE(std::abs(int{samples[samples.size() - 2]}), 2);
    EXPECT_LE(std::abs(int{samples.back()}), 2);
}

TEST_P(EveryTune, AnyStretchRendersAsInTheWholeTrack) {
    int tune = GetParam();
    std::vector<std::int16_t> whole = Whole(tune);
    // Starts at the first sample, inside a note's attack, on a frame boundary, at the end.
    struct Stretch {
        std::int64_t first, count;
    };
    for (Stretch stretch : {Stretch{0, 588}, Stretch{17, 1}, Stretch{588 * 75, 588 * 3},
                            Stretch{123457, 4321}, Stretch{kTrackSamples - 588, 588}}) {
        SCOPED_TRACE("from " + std::to_string(stretch.first));
        std::vector<std::int16_t> part = Render(tune, kTrackSamples, stretch.first, stretch.count);
        EXPECT_TRUE(std::equal(part.begin(), part.end(),
                               whole.begin() + static_cast<std::ptrdiff_t>(2 * stretch.first)));
    }
    EXPECT_EQ(Render(tune, kTrackSamples, 0, kTrackSamples), whole);
}

TEST_P(EveryTune, OutsideTheTrackIsSilence) {
    int tune = GetParam();
    for (std::int64_t first : {std::int64_t{-600}, kTrackSamples - 300}) {
        std::vector<std::int16_t> samples = Render(tune, kTrackSamples, first, 600);
        auto outside = first < 0 ? samples.begin() : samples.begin() + 600;
        EXPECT_TRUE(std::all_of(outside, outside + 600, [](std::int16_t s) { return s == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Tunes, EveryTune, ::testing::Range(0, 2 * kTuneCount));

TEST(Tunes, AdjacentTunesSoundDifferent) {
    std::vector<std::vector<std::int16_t>> tunes;
    std::vector<std::array<double, 12>> classes;
    for (int tune = 0; tune < 2 * kTuneCount; ++tune) {
        tunes.push_back(Whole(tune));
        classes.push_back(PitchClasses(tunes.back()));
    }
    for (std::size_t tune = 0; tune + 1 < tunes.size(); ++tune) {
        SCOPED_TRACE("tunes " + std::to_string(tune) + " and " + std::to_string(tune + 1));
        // Unrelated waveforms...
        EXPECT_LT(std::abs(Cosine(tunes[tune], tunes[tune + 1])), 0.2);
        // ...and different harmony: the pitch classes in use differ clearly.
        EXPECT_LT(Cosine(classes[tune], classes[tune + 1]), 0.95);
    }
}

TEST(Tunes, RenderingIsDeterministic) {
    EXPECT_EQ(Whole(3), Whole(3));
    EXPECT_NE(Whole(3), Whole(8));  // the same tune in its second round, another key
}

TEST(Tunes, ClickDetectorFindsAStep) {
    // The click check above would be worthless if it missed a real step.
    std::vector<std::int16_t> samples = Whole(0);
    std::size_t at = 2 * 44100;
    for (std::size_t i = at; i < at + 400; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] + 6000);
    EXPECT_GE(LargestStep(samples), kClickThreshold);
}

TEST(Tunes, EveryTuneHasItsOwnName) {
    std::set<std::string> names;
    for (int tune = 0; tune < kTuneCount; ++tune)
        names.insert(std::string(TuneName(tune)));
    EXPECT_EQ(names.size(), std::size_t{kTuneCount});
    EXPECT_EQ(TuneName(kTuneCount), TuneName(0));
}

TEST(Tunes, ShortTracksFadeWithinTheirLength) {
    // A track of one frame still starts and ends silent and never overflows.
    for (int tune = 0; tune < kTuneCount; ++tune) {
        std::vector<std::int16_t> samples = Render(tune, 588, 0, 588);
        EXPECT_EQ(samples.front(), 0);
        EXPECT_LE(std::abs(int{samples.back()}), 2);
        EXPECT_LT(Peak(samples), 30000);
    }
}

}  // namespace
}  // namespace tavr::mkdisc
