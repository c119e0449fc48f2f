// Generated images as libcdio sees them: the same calls the device service makes.
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "disc/SheetDisc.h"
#include "mkdisc/DataSector.h"
#include "mkdisc/DiscImage.h"

namespace tavr::mkdisc {
namespace {

using testing::CdioImage;
using testing::ScratchDir;

// A data track of the given length, with every other field left at its default.
TrackSpec Data(std::int32_t frames) {
    TrackSpec track;
    track.kind = TrackKind::Data;
    track.frames = frames;
    return track;
}

// The disc is built by a function, so each test makes its own copy.
struct LayoutCase {
    const char* name;
    std::function<DiscSpec()> disc;
    std::vector<track_format_t> formats;
    std::vector<const char*> msf;  // start of each track, then the lead-out
};
// Lets gtest print the case by its name rather than as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

std::string MsfText(const msf_t& msf) {
    // cdio_msf_to_str returns an allocated "MM:SS:FF" string; it is copied into the std::string
    // and then released with cdio_free.
    char* text = cdio_msf_to_str(&msf);
    std::string result = text;
    cdio_free(text);
    return result;
}

class ImageLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayout, LibcdioReportsTracksFormatsAndLeadOut) {
    const LayoutCase& layout = GetParam();
    DiscSpec disc = layout.disc();
    ScratchDir dir;
    WriteDiscImage(disc, dir / "disc.cue");
    CdioImage image(dir / "disc.cue");
    CdIo_t* cdio = image.get();

    // The loop runs once past the last track: that pass asks libcdio for CDIO_CDROM_LEADOUT_TRACK
    // and compares it with TrackStartLsn for tracks + 1, which is the lead-out.
    int tracks = static_cast<int>(disc.tracks.size());
    ASSERT_EQ(cdio_get_first_track_num(cdio), 1);
    ASSERT_EQ(cdio_get_num_tracks(cdio), tracks);
    ASSERT_EQ(layout.formats.size(), disc.tracks.size());
    ASSERT_EQ(layout.msf.size(), disc.tracks.size() + 1);
    for (int t = 1; t <= tracks + 1; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        auto number = static_cast<track_t>(t <= tracks ? t : int{CDIO_CDROM_LEADOUT_TRACK});
        lsn_t lsn = TrackStartLsn(disc, t);
        EXPECT_EQ(cdio_get_track_lsn(cdio, number), lsn);
        // LBA is LSN shifted by kLeadInFrames; the MSF strings follow the LBA, which is why every
        // first track reads 00:02:00.
        EXPECT_EQ(cdio_get_track_lba(cdio, number), lsn + kLeadInFrames);
        msf_t msf;
        ASSERT_TRUE(cdio_get_track_msf(cdio, number, &msf));
        EXPECT_EQ(MsfText(msf), layout.msf[static_cast<std::size_t>(t - 1)]);
        if (t <= tracks) {
            EXPECT_EQ(cdio_get_track_format(cdio, number),
                      layout.formats[static_cast<std::size_t>(t - 1)]);
            // A track ends one frame before the next track, or before the lead-out for the last
            // track.
            EXPECT_EQ(cdio_get_track_last_lsn(cdio, number), TrackStartLsn(disc, t + 1) - 1);
        }
    }
    EXPECT_EQ(cdio_get_disc_last_lsn(cdio), TotalFrames(disc));
}

DiscSpec WithData(DiscSpec disc, bool first, std::int32_t frames) {
    // The disc is taken by value, so the caller's spec is left as it was.
    disc.tracks.insert(first ? disc.tracks.begin() : disc.tracks.end(), Data(frames));
    return disc;
}

// At 75 frames a second, LBA 228 in OddLengths is 3 × 75 + 3, giving 00:03:03, and the lead-out at
// 150 + 1 + 77 + 4574 = 4802 is 64 × 75 + 2, giving 01:04:02. DataLast: 150 + 112 = 262 is
// 00:03:37 and 374 is 00:04:74.
INSTANTIATE_TEST_SUITE_P(
    Discs, ImageLayout,
    ::testing::Values(LayoutCase{"ThreeAudio",
                                 [] { return TestDisc(3, 150); },
                                 {TRACK_FORMAT_AUDIO, TRACK_FORMAT_AUDIO, TRACK_FORMAT_AUDIO},
                                 {"00:02:00", "00:04:00", "00:06:00", "00:08:00"}},
                      LayoutCase{"OddLengths",
                                 [] {
                                     // Track lengths are 1, 77 and 4574 frames, so the three
                                     // tracks start at LSN 0, 1 and 78.
                                     DiscSpec disc = TestDisc(3, 1);
                                     disc.tracks[1].frames = 77;
                                     // Past the first minute; data costs no synthesis.
                                     disc.tracks[2] = Data(4574);
                                     return disc;
                                 },
                                 {TRACK_FORMAT_AUDIO, TRACK_FORMAT_AUDIO, TRACK_FORMAT_DATA},
                                 {"00:02:00", "00:02:01", "00:03:03", "01:04:02"}},
                      LayoutCase{"DataOnly",
                                 [] { return WithData(DiscSpec{}, false, 300); },
                                 {TRACK_FORMAT_DATA},
                                 {"00:02:00", "00:06:00"}},
                      LayoutCase{"DataLast",
                                 [] { return WithData(TestDisc(2, 112), false, 40); },
                                 {TRACK_FORMAT_AUDIO, TRACK_FORMAT_AUDIO, TRACK_FORMAT_DATA},
                                 {"00:02:00", "00:03:37", "00:04:74", "00:05:39"}},
                      LayoutCase{"DataFirst",
                                 [] { return WithData(TestDisc(2, 75), true, 150); },
                                 {TRACK_FORMAT_DATA, TRACK_FORMAT_AUDIO, TRACK_FORMAT_AUDIO},
                                 {"00:02:00", "00:04:00", "00:05:00", "00:06:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

class ImageContent : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three audio tracks of 113, 97 and 113 frames plus 20 data frames: the tracks start at
        // LSN 0, 113 and 210, and the data track at 323.
        disc_ = WithData(TestDisc(3, 113), false, 20);
        disc_.tracks[1].frames = 97;
        WriteDiscImage(disc_, dir_ / "disc.cue");
    }
    ScratchDir dir_;
    DiscSpec disc_;
};

TEST_F(ImageContent, AudioSectorsReadBackAsTheSynthesizedPcm) {
    CdioImage image(dir_ / "disc.cue");
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        std::int32_t frames = disc_.tracks[static_cast<std::size_t>(t - 1)].frames;
        // ReadAudio returns the raw sector bytes, so they compare directly with TrackPcm over the
        // whole track.
        auto read = image.ReadAudio(TrackStartLsn(disc_, t), static_cast<std::uint32_t>(frames));
        EXPECT_TRUE(read == TrackPcm(disc_, t, 0, frames));
        // A stretch in the middle of the track, as a player seeking there would read it.
        auto middle = image.ReadAudio(TrackStartLsn(disc_, t) + 40, 13);
        EXPECT_TRUE(middle == TrackPcm(disc_, t, 40, 13));
    }
    // Across the boundary of tracks 1 and 2.
    lsn_t boundary = TrackStartLsn(disc_, 2);
    // Ten frames starting five before track 2 span two tracks, which TrackPcm cannot give, so
    // ImageBytes is the reference.
    EXPECT_TRUE(image.ReadAudio(boundary - 5, 10) == ImageBytes(disc_, boundary - 5, 10));
}

TEST_F(ImageContent, DataSectorsReadBackAsMode1UserData) {
    CdioImage image(dir_ / "disc.cue");
    lsn_t first = TrackStartLsn(disc_, 4);
    // A Mode 1 read returns CDIO_CD_FRAMESIZE user bytes per sector, not the whole raw sector.
    std::vector<std::uint8_t> read(std::size_t{3} * CDIO_CD_FRAMESIZE);
    // Reads the third, fourth and fifth sectors of the data track; false asks for Mode 1 form, not
    // Mode 2 form 2.
    ASSERT_EQ(cdio_read_mode1_sectors(image.get(), read.data(), first + 2, false, 3),
              DRIVER_OP_SUCCESS);
    std::vector<std::uint8_t> raw = ImageBytes(disc_, first + 2, 3);
    for (std::size_t s = 0; s < 3; ++s) {
        // In the raw image each sector is kSectorBytes long, with its user data at
        // kUserDataOffset; in the read buffer the sectors are packed end to end.
        auto expected =
            raw.begin() + static_cast<std::ptrdiff_t>(s * kSectorBytes + kUserDataOffset);
        EXPECT_TRUE(std::equal(expected, expected + kUserDataBytes,
                               read.begin() + static_cast<std::ptrdiff_t>(s * kUserDataBytes)))
            << "sector " << s;
    }
}

struct TextCase {
    const char* name;
    std::string written;
    std::string read;  // what libcdio gives back, UTF-8
};
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class CdTextFields : public ::testing::TestWithParam<TextCase> {};

TEST_P(CdTextFields, LibcdioReadsDiscAndTrackFields) {
    const TextCase& text = GetParam();
    DiscSpec disc = TestDisc(2, 10);
    // The text under test goes into the disc title and is embedded in the other fields, so its
    // handling is checked at the start, middle and end of a string and at disc and track level.
    disc.title = text.written;
    disc.performer = "Disc " + text.written;
    disc.tracks[0].title = "One " + text.written;
    disc.tracks[0].performer = "Player One";
    disc.tracks[1].title = text.written + " Two";
    disc.tracks[1].performer = "Player Two";
    ScratchDir dir;
    WriteDiscImage(disc, dir / "disc.cue");
    CdioImage image(dir / "disc.cue");

    // Track 0 holds the disc-level fields; tracks 1 and 2 hold their own.
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 0), text.read);
    EXPECT_EQ(image.Text(CDTEXT_FIELD_PERFORMER, 0), "Disc " + text.read);
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 1), "One " + text.read);
    EXPECT_EQ(image.Text(CDTEXT_FIELD_PERFORMER, 1), "Player One");
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 2), text.read + " Two");
    EXPECT_EQ(image.Text(CDTEXT_FIELD_PERFORMER, 2), "Player Two");
    // The sheet still describes both tracks: nothing in a title ended a line early.
    EXPECT_EQ(cdio_get_num_tracks(image.get()), 2);
    // Track 2 starts at LSN 10 because track 1 is 10 frames long.
    EXPECT_EQ(cdio_get_track_lsn(image.get(), 2), 10);

    // The copying accessor gives the same text.
    char* copy = cdtext_get(cdio_get_cdtext(image.get()), CDTEXT_FIELD_TITLE, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), "One " + text.read);
    cdio_free(copy);
}

// What the reader gets back: double quotes become single quotes, Latin-1 is kept, characters
// outside it become '?', tab and newline become spaces, and backslashes pass through.
INSTANTIATE_TEST_SUITE_P(
    Texts, CdTextFields,
    ::testing::Values(TextCase{"Plain", "Tavrine Test Disc", "Tavrine Test Disc"},
                      TextCase{"DoubleQuote", "Say \"Hello\"", "Say 'Hello'"},
                      TextCase{"Latin1", "Caf\u00e9 No\u00ebl \u00bd",
                               "Caf\u00e9 No\u00ebl \u00bd"},
                      TextCase{"OutsideLatin1", "Price \u20ac5 \u6771", "Price ?5 ?"},
                      TextCase{"TabAndNewline", "A\tB\nTRACK 09 AUDIO", "A B TRACK 09 AUDIO"},
                      TextCase{"Backslash", "C:\\Music\\", "C:\\Music\\"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdText, SheetWithoutCdTextGivesNoFields) {
    DiscSpec disc = TestDisc(2, 10);
    disc.cdText = false;
    ScratchDir dir;
    WriteDiscImage(disc, dir / "disc.cue");
    CdioImage image(dir / "disc.cue");
    for (track_t t = 0; t <= 2; ++t) {
        // With cdText off, no field exists at any level, disc level included.
        EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, t), std::nullopt);
        EXPECT_EQ(image.Text(CDTEXT_FIELD_PERFORMER, t), std::nullopt);
    }
}

TEST(CdText, EmptyFieldsAreLeftOut) {
    DiscSpec disc = TestDisc(2, 10);
    disc.performer.clear();
    disc.tracks[1].title.clear();
    ScratchDir dir;
    WriteDiscImage(disc, dir / "disc.cue");
    CdioImage image(dir / "disc.cue");
    // The disc title and track 1's title keep the TestDisc defaults.
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 0), "Tavrine Test Disc");
    // Cleared fields are not written as empty strings; they are absent.
    EXPECT_EQ(image.Text(CDTEXT_FIELD_PERFORMER, 0), std::nullopt);
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 1), "Track 1");
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 2), std::nullopt);
    // Track 2 loses only its title, and its performer remains.
    EXPECT_EQ(image.Text(CDTEXT_FIELD_PERFORMER, 2), "The Tavrine Ensemble");
}

TEST(OpenImage, GenericOpenFindsTheImageDriver) {
    ScratchDir dir;
    WriteDiscImage(TestDisc(2, 20), dir / "disc.cue");
    std::string cue = (dir / "disc.cue").string();
    // Opening with DRIVER_UNKNOWN must detect the sheet the same way as naming DRIVER_BINCUE. Each
    // handle is destroyed after its pass.
    for (driver_id_t driver : {DRIVER_BINCUE, DRIVER_UNKNOWN}) {
        CdIo_t* cdio = cdio_open(cue.c_str(), driver);
        ASSERT_NE(cdio, nullptr) << driver;
        EXPECT_EQ(cdio_get_driver_id(cdio), DRIVER_BINCUE);
        EXPECT_EQ(cdio_get_num_tracks(cdio), 2);
        cdio_destroy(cdio);
    }
}

TEST(OpenImage, UpperCaseSheetFindsItsBin) {
    // The reader looks for DISC.BIN next to DISC.CUE.
    ScratchDir dir;
    WriteDiscImage(TestDisc(1, 20), dir / "DISC.CUE");
    EXPECT_TRUE(std::filesystem::exists(dir / "DISC.BIN"));
    CdioImage image(dir / "DISC.CUE");
    EXPECT_EQ(cdio_get_num_tracks(image.get()), 1);
}

// The built demo disc is a sheet over FLAC, which the service's own reader plays.
TEST(DemoDiscImage, BuiltDemoDiscMatchesItsDescription) {
    DiscSpec demo = DemoDisc();
    // The built demo ships as FLAC only, so no BIN must sit beside its sheet.
    ASSERT_FALSE(std::filesystem::exists(BinPathFor(TAVR_DEMO_CUE)));
    ASSERT_TRUE(std::filesystem::exists(FlacPathFor(TAVR_DEMO_CUE)));
    disc::SheetDisc image = disc::SheetDisc::Open(TAVR_DEMO_CUE);
    const disc::DiscToc& toc = image.Toc();
    ASSERT_EQ(toc.TrackCount(), 5);
    // The TOC counts frames including the lead-in, so subtracting kLeadInFrames gives LSNs
    // comparable with TrackStartLsn.
    EXPECT_EQ(toc.leadOutFrame - kLeadInFrames, TotalFrames(demo));
    EXPECT_EQ(image.Text().title, "Tavrine Demo Disc");
    EXPECT_EQ(image.Text().performer, "The Tavrine Ensemble");
    for (int t = 1; t <= 5; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        EXPECT_TRUE(toc.Track(t)->audio);
        EXPECT_EQ(toc.Track(t)->startFrame - kLeadInFrames, TrackStartLsn(demo, t));
        EXPECT_EQ(image.Text().trackTitles[static_cast<std::size_t>(t - 1)],
                  demo.tracks[static_cast<std::size_t>(t - 1)].title);
        EXPECT_EQ(image.Text().trackPerformers[static_cast<std::size_t>(t - 1)],
                  "The Tavrine Ensemble");
        // A second from the middle of each track: the file on disk is the current music.
        std::int32_t middle = TrackStartLsn(demo, t) + 10 * kFramesPerSecond;
        // One second: 75 frames of interleaved stereo int16 samples.
        std::vector<std::int16_t> pcm(75 * kSamplesPerFrame * 2);
        // Read takes an LBA, hence the lead-in is added back.
        ASSERT_TRUE(image.Read(middle + kLeadInFrames, 75, pcm));
        std::vector<std::uint8_t> expected = ImageBytes(demo, middle, 75);
        // The FLAC-decoded samples are compared byte for byte with the synthesized image bytes.
        EXPECT_EQ(std::memcmp(pcm.data(), expected.data(), expected.size()), 0);
    }
}

}  // namespace
}  // namespace tavr::mkdisc
