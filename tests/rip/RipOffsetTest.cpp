// A drive's read offset, on the engine with a stand-in for the drive: the rip of every track
// is the disc's samples `offset` samples later, and what lies beyond the disc reads as
// silence. The stand-in reads a real disc image; only its claim to be a drive is not real.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "disc/SheetDisc.h"
#include "mkdisc/DiscImage.h"
#include "rip/Ripper.h"

namespace {

namespace fs = std::filesystem;

// Reports itself as a drive while every read goes straight to the disc image, so Rip gets a
// drive's claim with the image's real samples.
class ImageAsDrive : public tavr::rip::RipSource {
  public:
    explicit ImageAsDrive(const fs::path& cue) : disc_(tavr::disc::SheetDisc::Open(cue)) {}
    const tavr::disc::DiscToc& Toc() const override { return disc_.Toc(); }
    tavr::DiscText CdText() const override { return disc_.Text(); }
    const std::string& Name() const override { return name_; }
    std::string ReadMode() const override { return "a stand-in drive"; }
    bool IsDrive() const override { return true; }
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out,
              tavr::rip::ReadCounts&) override {
        // A drive reads nothing outside the disc's sectors.
        EXPECT_GE(frame, 150);
        // A read may end at the lead-out but not pass it, so any samples a positive offset needs
        // beyond the disc must come from Rip itself.
        EXPECT_LE(frame + count, disc_.Toc().leadOutFrame);
        return disc_.Read(frame, count, out);
    }
    tavr::disc::SheetDisc& Disc() { return disc_; }

  private:
    tavr::disc::SheetDisc disc_;
    std::string name_ = "/dev/sr-test";
};

// Interleaves the left and right channels of each decoded block, so the result has the image
// reader's layout. Only two channels are read. Decoder errors are ignored here and show up only
// through the expectations.
std::vector<std::int16_t> Decode(const fs::path& file) {
    std::vector<std::int16_t> samples;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                    const FLAC__int32* const buffer[], void* data) {
        auto* out = static_cast<std::vector<std::int16_t>*>(data);
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            out->push_back(static_cast<std::int16_t>(buffer[0][i]));
            out->push_back(static_cast<std::int16_t>(buffer[1][i]));
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    EXPECT_EQ(
        FLAC__stream_decoder_init_file(
            decoder, file.c_str(), write, nullptr,
            [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}, &samples),
        FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(decoder));
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    return samples;
}

// The parameter is the read offset in sample pairs. A positive value shifts the rip later on the
// disc, and a negative one shifts it earlier.
class ReadOffset : public ::testing::TestWithParam<int> {};

TEST_P(ReadOffset, EveryTrackIsTheDiscShiftedWithSilenceBeyondIt) {
    // mkdtemp rewrites the six X's in place, so afterwards the pattern holds the new directory's
    // name.
    std::string pattern = (fs::temp_directory_path() / "tavr-rip-offset-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path dir = pattern;
    const fs::path cue = dir / "disc.cue";
    tavr::mkdisc::WriteDiscImage(tavr::mkdisc::TestDisc(3, 100), cue);
    ImageAsDrive drive(cue);
    const auto& toc = drive.Toc();
    // Counts sectors from 150, the first sector with audio, up to the lead-out.
    const std::int64_t discFrames = toc.leadOutFrame - 150;
    // Each sector holds 588 stereo sample pairs, which is 1176 int16 values.
    std::vector<std::int16_t> whole(static_cast<std::size_t>(discFrames) * 1176);
    ASSERT_TRUE(drive.Disc().Read(150, static_cast<int>(discFrames), whole));

    tavr::rip::RipOptions options;
    options.dir = dir / "out";
    options.readOffset = GetParam();
    tavr::rip::DiscInfo info;
    info.title = "Offset";
    tavr::rip::RipObserver quiet;
    std::atomic<bool> cancel{false};
    const auto report = tavr::rip::Rip(drive, info, options, quiet, cancel);
    ASSERT_EQ(report.outcome, tavr::rip::RipOutcome::kDone) << report.message;
    ASSERT_EQ(report.tracks.size(), 3u);
    for (const auto& track : report.tracks) {
        // Sample pairs counted from the disc's first sector.
        const std::int64_t first = (track.firstFrame - 150) * 588 + GetParam();
        std::vector<std::int16_t> expected;
        for (std::int64_t k = first; k < first + track.frames * 588; ++k) {
            // Pairs before the disc's first sector or past its last one are expected as silence,
            // which is zero on both channels.
            const bool inside = k >= 0 && k < discFrames * 588;
            expected.push_back(inside ? whole[static_cast<std::size_t>(2 * k)] : 0);
            expected.push_back(inside ? whole[static_cast<std::size_t>(2 * k + 1)] : 0);
        }
        EXPECT_EQ(Decode(track.file), expected) << "track " << track.number;
    }
    const std::string log = [&] {
        std::ifstream in(report.log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The log must record the offset that was used, in samples.
    EXPECT_NE(log.find("Read offset: " + std::to_string(GetParam()) + " samples"),
              std::string::npos)
        << log;
    fs::remove_all(dir);
}

// Within a frame and across several, both ways, and none.
INSTANTIATE_TEST_SUITE_P(Samples, ReadOffset, ::testing::Values(0, 6, -30, 667, -1300, 2000));

}  // namespace
