// The BIN file and the helpers that give its bytes without reading it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "mkdisc/DataSector.h"
#include "mkdisc/DiscImage.h"

namespace tavr::mkdisc {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

// Two audio tracks of 90 and 61 frames and a 12-frame data track, 163 frames in all: the tracks
// start at LSN 0, 90 and 151, and the data track runs from 151 to 162.
DiscSpec SmallMixedDisc() {
    DiscSpec disc = TestDisc(2, 90);
    disc.tracks[1].frames = 61;
    TrackSpec data;
    data.kind = TrackKind::Data;
    data.frames = 12;
    disc.tracks.push_back(data);
    return disc;
}

class WrittenImage : public ::testing::Test {
  protected:
    void SetUp() override {
        disc_ = SmallMixedDisc();
        // WriteDiscImage is given only the sheet path; the BIN is read back from the name beside
        // it, so each test compares the helpers against real file bytes.
        WriteDiscImage(disc_, dir_ / "disc.cue");
        bin_ = ReadFile(dir_ / "disc.bin");
    }
    // Has no bounds check, so callers keep lsn + count within the 163 frames; the offsets are
    // multiplied as ptrdiff_t so the int32 arguments cannot overflow.
    std::vector<std::uint8_t> Slice(std::int32_t lsn, std::int32_t count) const {
        auto begin = bin_.begin() + std::ptrdiff_t{lsn} * kFrameBytes;
        return {begin, begin + std::ptrdiff_t{count} * kFrameBytes};
    }
    ScratchDir dir_;
    DiscSpec disc_;
    std::vector<std::uint8_t> bin_;
};

TEST_F(WrittenImage, FileHoldsEveryFrameAndNothingElse) {
    EXPECT_EQ(bin_.size(), std::size_t{90 + 61 + 12} * kFrameBytes);
    // ImageBytes produces the bytes without touching the file, so equality over the whole disc
    // shows the two paths agree frame for frame.
    EXPECT_TRUE(bin_ == ImageBytes(disc_, 0, TotalFrames(disc_)));
    // The sheet is read back as text and must equal CueSheet built for the BIN name "disc.bin".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadFile(dir_ / "disc.cue").data()),
                          ReadFile(dir_ / "disc.cue").size()),
              CueSheet(disc_, "disc.bin"));
    // Written beside the final names, then renamed: no leftovers.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "disc.bin.part"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "disc.cue.part"));
}

TEST_F(WrittenImage, TrackPcmMatchesTheFileForAnyFrameRange) {
    struct Range {
        int track;
        std::int32_t first, count;
    };
    // The ranges cover a whole track, each track's first and last frame, a stretch inside a track,
    // and a zero-count range that must give an empty vector.
    for (Range range : {Range{1, 0, 90}, Range{1, 0, 1}, Range{1, 89, 1}, Range{1, 33, 20},
                        Range{2, 0, 61}, Range{2, 60, 1}, Range{2, 7, 0}}) {
        SCOPED_TRACE("track " + std::to_string(range.track) + " from " +
                     std::to_string(range.first));
        // TrackPcm counts frames from the start of its track, so the file position adds the track
        // start: track 2 from frame 60 is LSN 90 + 60 = 150.
        std::int32_t lsn = TrackStartLsn(disc_, range.track) + range.first;
        EXPECT_TRUE(TrackPcm(disc_, range.track, range.first, range.count) ==
                    Slice(lsn, range.count));
    }
}

TEST_F(WrittenImage, ImageBytesMatchTheFileAcrossTrackBoundaries) {
    EXPECT_TRUE(ImageBytes(disc_, 85, 10) == Slice(85, 10));    // audio into audio
    // Frames 149 and 150 are the last two of track 2, and 151 is the first data frame.
    EXPECT_TRUE(ImageBytes(disc_, 149, 3) == Slice(149, 3));    // audio into data
    // 151 + 12 ends exactly at the 163-frame end of the image.
    EXPECT_TRUE(ImageBytes(disc_, 151, 12) == Slice(151, 12));  // data to the end
    // A zero count at the very end is allowed and yields nothing.
    EXPECT_TRUE(ImageBytes(disc_, 163, 0).empty());
}

TEST_F(WrittenImage, PcmIsLittleEndianStereo) {
    std::vector<std::int16_t> samples = TrackSamples(disc_, 1);
    // Interleaved stereo: 90 frames times kSamplesPerFrame samples per channel, times two
    // channels.
    ASSERT_EQ(samples.size(), std::size_t{90} * kSamplesPerFrame * 2);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{20001}, std::size_t{50000},
                          samples.size() - 1}) {
        // Track 1 starts at byte 0, so sample i sits at bytes 2i and 2i + 1, low byte first. Odd
        // indices such as 20001 are the second channel.
        auto value = static_cast<std::uint16_t>(samples[i]);
        EXPECT_EQ(bin_[2 * i], value & 0xFF) << i;
        EXPECT_EQ(bin_[2 * i + 1], value >> 8) << i;
    }
}

TEST(ImageHelpers, RefuseRangesOutsideTheDiscOrTrack) {
    DiscSpec disc = SmallMixedDisc();
    EXPECT_THROW(ImageBytes(disc, -1, 2), std::out_of_range);
    // Frames 160 to 163 run one frame past the 163-frame disc.
    EXPECT_THROW(ImageBytes(disc, 160, 4), std::out_of_range);
    EXPECT_THROW(ImageBytes(disc, 0, -1), std::out_of_range);
    // Frames 85 to 90 run one frame past track 1's 90 frames.
    EXPECT_THROW(TrackPcm(disc, 1, 85, 6), std::out_of_range);
    EXPECT_THROW(TrackPcm(disc, 1, -1, 1), std::out_of_range);
    // Track numbers start at 1, so 0 is refused, as is 4 on a three-track disc.
    EXPECT_THROW(TrackPcm(disc, 0, 0, 1), std::out_of_range);
    EXPECT_THROW(TrackPcm(disc, 4, 0, 1), std::out_of_range);
    EXPECT_THROW(TrackPcm(disc, 3, 0, 1), std::out_of_range);  // a data track has no PCM
    EXPECT_THROW(TrackSamples(disc, 3), std::out_of_range);
    EXPECT_THROW(TrackStartLsn(disc, 5), std::out_of_range);
    // TrackStartLsn accepts one past the last track and gives the lead-out, which is the end of
    // the disc; only numbers beyond that throw.
    EXPECT_EQ(TrackStartLsn(disc, 4), TotalFrames(disc));
}

TEST(ImageHelpers, TracksPlayTheirTunes) {
    DiscSpec disc = TestDisc(3, 40);
    // By default the tunes follow track order; setting track 3 to tune 0 makes it repeat track 1.
    disc.tracks[2].tune = 0;
    EXPECT_EQ(TuneOf(disc, 1), 0);
    EXPECT_EQ(TuneOf(disc, 2), 1);
    EXPECT_EQ(TuneOf(disc, 3), 0);
    // Same tune and same length give identical PCM, while a different tune does not.
    EXPECT_TRUE(TrackPcm(disc, 1, 0, 40) == TrackPcm(disc, 3, 0, 40));
    EXPECT_FALSE(TrackPcm(disc, 1, 0, 40) == TrackPcm(disc, 2, 0, 40));
}

TEST(ImageFiles, WritingTwiceGivesTheSameBytesAndReplacesOldFiles) {
    ScratchDir dir;
    DiscSpec disc = SmallMixedDisc();
    // A larger five-track image is written first, so the later writes have to replace it and
    // shrink the files.
    WriteDiscImage(TestDisc(5, 100), dir / "disc.cue");
    WriteDiscImage(disc, dir / "disc.cue");
    std::vector<std::uint8_t> first = ReadFile(dir / "disc.bin");
    WriteDiscImage(disc, dir / "disc.cue");
    EXPECT_TRUE(first == ReadFile(dir / "disc.bin"));
    // 163 frames and not more: nothing of the earlier 500-frame image survives.
    EXPECT_EQ(first.size(), std::size_t{163} * kFrameBytes);
}

TEST(ImageFiles, NamesTheBinAfterTheSheet) {
    EXPECT_EQ(BinPathFor("/x/demo.cue"), std::filesystem::path("/x/demo.bin"));
    // Only the extension is swapped, and its case is kept.
    EXPECT_EQ(BinPathFor("a.b.CUE"), std::filesystem::path("a.b.BIN"));
    // Without an extension, ".bin" is appended.
    EXPECT_EQ(BinPathFor("plain"), std::filesystem::path("plain.bin"));
    ScratchDir dir;
    // A sheet path that names a .bin file is refused with ImageError.
    EXPECT_THROW(WriteDiscImage(TestDisc(1, 1), dir / "disc.bin"), ImageError);
}

TEST(ImageFiles, UnwritableDirectoryFailsWithoutLeftovers) {
    ScratchDir dir;
    EXPECT_THROW(WriteDiscImage(TestDisc(1, 10), dir / "missing" / "disc.cue"), ImageError);
    // A failed write leaves no partial files behind in the scratch directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ImageFiles, DemoDiscIsFiveDistinctTunesOfAboutTwoMinutes) {
    DiscSpec demo = DemoDisc();
    EXPECT_EQ(demo.title, "Tavrine Demo Disc");
    EXPECT_EQ(demo.performer, "The Tavrine Ensemble");
    ASSERT_EQ(demo.tracks.size(), 5u);
    // Integer division drops the leftover frames, so this is whole seconds.
    std::int32_t seconds = TotalFrames(demo) / kFramesPerSecond;
    EXPECT_GE(seconds, 110);
    EXPECT_LE(seconds, 130);
    for (std::size_t i = 0; i < demo.tracks.size(); ++i) {
        EXPECT_EQ(demo.tracks[i].kind, TrackKind::Audio);
        EXPECT_FALSE(demo.tracks[i].title.empty());
        // Demo track i + 1 plays tune i, so each of the five tunes appears once.
        EXPECT_EQ(TuneOf(demo, static_cast<int>(i + 1)), static_cast<int>(i));
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(demo.tracks[i].title, demo.tracks[j].title);
    }
}

}  // namespace
}  // namespace tavr::mkdisc
