#include "disc/DiscTime.h"

#include <gtest/gtest.h>

#include "disc/DiscToc.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

struct FrameCase {
    std::int64_t frames;
    std::int32_t ms;
};

TEST(DiscTime, FramesReadAsTheWindowsDeviceReportsThem) {
    const FrameCase cases[] = {
        {0, 1},      {1, 14},     {2, 27},       {3, 41},       {74, 987},         {75, 1001},
        {150, 2001}, {183, 2441}, {4500, 60001}, {4649, 61987}, {337500, 4500001},  // 75 minutes
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramesToMs(c.frames), c.ms) << c.frames;
}

TEST(DiscTime, FromAndToNameTheFrame) {
    const FrameCase cases[] = {
        {150, 2001}, {183, 2441}, {0, 1},      {0, 0},      {1, 14},     {1, 20},
        {150, 2000}, {150, 2007}, {151, 2008}, {149, 1994}, {149, 1993}, {4500, 60001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MsToFrame(c.ms), c.frames) << c.ms;
}

TEST(DiscTime, EveryReportedPositionNamesItsOwnFrameAgain) {
    for (std::int64_t f = 0; f <= 75 * 80 * 60; ++f)
        ASSERT_EQ(MsToFrame(FramesToMs(f)), f);
}

// A three-track disc: 00:02:00, 00:05:00, 00:09:30, lead-out at 00:12:00.
DiscToc ThreeTracks() {
    DiscToc toc;
    toc.tracks = {{1, 150, true}, {2, 375, true}, {3, 712, true}};
    toc.leadOutFrame = 900;
    return toc;
}

struct TrackCase {
    int track;
    std::int32_t position, length;
};

TEST(DiscTime, TableOfContentsInMilliseconds) {
    DiscToc toc = ThreeTracks();
    const TrackCase cases[] = {
        {1, 2001, 3001},  // 225 frames
        {2, 5001, 4494},  // 337 frames: 4493.33 ms
        {3, 9494, 2494},  // 188 frames less the last one: 187
        {0, 0, 0},       {4, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toc.TrackPositionMs(c.track), c.position) << c.track;
        EXPECT_EQ(toc.TrackLengthMs(c.track), c.length) << c.track;
    }
    // 750 frames from track 1 to the lead-out, less one.
    EXPECT_EQ(toc.LengthMs(), FramesToMs(749));
    EXPECT_EQ(toc.LengthMs(), 9987);
    EXPECT_EQ(DiscToc{}.LengthMs(), 0);
}

// The player puts the end of the disc at Length + the first track's start; played as To,
// that lands inside the disc, never beyond the lead-out.
TEST(DiscTime, EndOfDiscAsThePlayerComputesItStaysOnTheDisc) {
    for (std::int64_t leadOut : {900, 901, 902, 4650, 333333}) {
        DiscToc toc = ThreeTracks();
        toc.leadOutFrame = leadOut;
        std::int32_t end = toc.LengthMs() + toc.TrackPositionMs(1);
        EXPECT_LE(MsToFrame(end), leadOut) << leadOut;
        EXPECT_GE(MsToFrame(end), leadOut - 1) << leadOut;
    }
}

struct RangeCase {
    std::int64_t from, to, begin, end;
};

TEST(DiscToc, PlayedRangeSkipsDataTracks) {
    DiscToc toc;  // data, audio, audio, data
    toc.tracks = {{1, 150, false}, {2, 300, true}, {3, 450, true}, {4, 600, false}};
    toc.leadOutFrame = 750;
    const RangeCase cases[] = {
        {150, 750, 300, 600},  // the whole disc: the audio tracks only
        {0, 2000, 300, 600},   // outside the disc: clamped
        {320, 500, 320, 500},  // across the audio boundary
        {460, 700, 460, 600},  // stops before the data track
        {150, 300, 0, 0},      // only data: nothing
        {610, 750, 0, 0},     {400, 400, 0, 0},
    };
    for (const auto& c : cases) {
        DiscToc::Range r = toc.AudioRange(c.from, c.to);
        EXPECT_EQ(r.begin, c.begin) << c.from << ".." << c.to;
        EXPECT_EQ(r.end, c.end) << c.from << ".." << c.to;
    }
}

}  // namespace
}  // namespace tavr::cdaudio
