// The table of contents and CD-Text as the service reads them from generated images.
#include "disc/DiscToc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "TestDiscs.h"
#include "disc/CdioDisc.h"
#include "disc/DiscDrive.h"
#include "disc/DiscTime.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

using testing::ScratchDir;
using testing::WriteDisc;

// Two audio tracks of 100 and 160 frames, then a 90-frame data track. After the 150-frame start
// they begin at 150, 250 (150 + 100) and 410 (250 + 160), and the lead-out falls at 500 (410 +
// 90).
mkdisc::DiscSpec MixedDisc() {
    mkdisc::DiscSpec disc;
    disc.title = "Mixed";
    disc.tracks = {{mkdisc::TrackKind::Audio, 100, "One", "A"},
                   {mkdisc::TrackKind::Audio, 160, "Two", "B"},
                   {mkdisc::TrackKind::Data, 90, "", ""}};
    return disc;
}

TEST(DiscTocRead, TracksAsTheDeviceReportsThem) {
    ScratchDir dir;
    CdioDisc disc(WriteDisc(MixedDisc(), dir.Path()).string());
    // The table is read straight from the sheet through CdioDisc, while most tests below go
    // through ImageDrive.
    DiscToc toc = disc.ReadToc();
    ASSERT_EQ(toc.TrackCount(), 3);
    struct Expected {
        int number;
        std::int64_t start;
        bool audio;
        std::int32_t positionMs, lengthMs;
    };
    const Expected expected[] = {
        {1, 150, true, 2001, FramesToMs(100)},
        {2, 250, true, FramesToMs(250), FramesToMs(160)},
        {3, 410, false, FramesToMs(410), FramesToMs(89)},
    };
    // The last track's length drops its final frame, as the disc length does: the data track spans
    // 90 frames but reports 89. The whole disc is 500 − 150 − 1 = 349 frames.
    for (int n = 1; n <= 3; ++n) {
        const Expected& e = expected[n - 1];
        EXPECT_EQ(toc.Track(n)->number, e.number);
        EXPECT_EQ(toc.Track(n)->startFrame, e.start);
        EXPECT_EQ(toc.Track(n)->audio, e.audio);
        EXPECT_EQ(toc.TrackPositionMs(n), e.positionMs);
        EXPECT_EQ(toc.TrackLengthMs(n), e.lengthMs);
    }
    EXPECT_EQ(toc.leadOutFrame, 500);
    EXPECT_EQ(toc.LengthMs(), FramesToMs(349));
}

// Only the performers' count is checked. The title, performer and track titles are the ones
// TestDisc writes for every generated image.
TEST(DiscTocRead, CdTextOfTheImage) {
    ScratchDir dir;
    mkdisc::DiscSpec image = mkdisc::TestDisc(2, 75);
    CdioDisc disc(WriteDisc(image, dir.Path()).string());
    DiscText text = disc.ReadCdText();
    EXPECT_EQ(text.title, "Tavrine Test Disc");
    EXPECT_EQ(text.performer, "The Tavrine Ensemble");
    ASSERT_EQ(text.trackTitles.size(), 2u);
    EXPECT_EQ(text.trackTitles[0], "Track 1");
    EXPECT_EQ(text.trackTitles[1], "Track 2");
    ASSERT_EQ(text.trackPerformers.size(), 2u);
}

TEST(DiscTocRead, CdTextBeyondAsciiArrivesAsUtf8) {
    ScratchDir dir;
    mkdisc::DiscSpec image = mkdisc::TestDisc(1, 75);
    image.title = "Café Ünïcode";
    image.tracks[0].title = "Straße";
    ImageDrive drive(WriteDisc(image, dir.Path()).string());
    DiscText text = drive.CdText();
    EXPECT_EQ(text.title, "Café Ünïcode");
    ASSERT_EQ(text.trackTitles.size(), 1u);
    EXPECT_EQ(text.trackTitles[0], "Straße");
    // With the tray open the drive holds no disc, so the text it had read is gone as well.
    drive.OpenTray();
    EXPECT_TRUE(drive.CdText().empty());
}

// Sheets are mostly saved in UTF-8; one in Latin-1 (as the test images are) is read as
// Latin-1, as CD-Text on a disc is.
TEST(DiscTocRead, CdTextOfASheetInUtf8OrLatin1) {
    // The same bytes go into the disc title, performer and track title, and all three must read as
    // the text beside them.
    struct Case {
        std::string sheetBytes, text;
    } const cases[] = {
        {"Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF", "Café Ünï"},  // UTF-8
        {"Caf\xE9 \xDCn\xEF", "Café Ünï"},              // Latin-1
        {"\xC3\xA9t\xE9", "Ã©té"},                      // not UTF-8 throughout: Latin-1
        {"Plain", "Plain"},
        {"\xE2\x82\xAC 5", "€ 5"},  // UTF-8 beyond Latin-1
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        mkdisc::DiscSpec image = mkdisc::TestDisc(1, 75);
        std::filesystem::path cue = WriteDisc(image, dir.Path());
        // Binary mode keeps the bytes exactly as given. The rewritten sheet names disc.bin, and
        // the kLoaded check below only passes if that file is the one WriteDisc left beside it.
        std::ofstream(cue, std::ios::binary | std::ios::trunc)
            << "TITLE \"" << c.sheetBytes << "\"\nPERFORMER \"" << c.sheetBytes
            << "\"\nFILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"" << c.sheetBytes
            << "\"\n    INDEX 01 00:00:00\n";
        ImageDrive drive(cue.string());
        ASSERT_EQ(drive.State(), DriveState::kLoaded) << c.text;
        DiscText text = drive.CdText();
        EXPECT_EQ(text.title, c.text);
        EXPECT_EQ(text.performer, c.text);
        ASSERT_EQ(text.trackTitles.size(), 1u);
        EXPECT_EQ(text.trackTitles[0], c.text);
    }
}

TEST(DiscTocRead, ImageWithoutCdTextGivesNone) {
    ScratchDir dir;
    mkdisc::DiscSpec image = mkdisc::TestDisc(2, 75);
    image.cdText = false;
    CdioDisc disc(WriteDisc(image, dir.Path()).string());
    EXPECT_TRUE(disc.ReadCdText().empty());
}

TEST(DiscTocRead, SectorsAreTheImageBytes) {
    ScratchDir dir;
    mkdisc::DiscSpec image = MixedDisc();
    ImageDrive drive(WriteDisc(image, dir.Path()).string());
    ASSERT_EQ(drive.State(), DriveState::kLoaded);
    // Each frame holds kSamplesPerFrame stereo sample pairs of 16 bits, so the byte count is twice
    // the element count. Frames 240 to 242 all lie inside track 1, which ends at 249.
    std::vector<std::int16_t> pcm(3 * kSamplesPerFrame * 2);
    ASSERT_TRUE(drive.Read(240, 3, pcm));
    std::vector<std::uint8_t> expected = testing::DiscBytes(image, 240, 243);
    ASSERT_EQ(expected.size(), pcm.size() * 2);
    EXPECT_EQ(std::memcmp(expected.data(), pcm.data(), expected.size()), 0);
}

// The same sectors described by a cdrdao table of contents instead of a cue sheet. cdrdao
// keeps raw audio big-endian; SWAP says this file holds it as the BIN does.
TEST(DiscTocRead, TocSheetImage) {
    ScratchDir dir;
    mkdisc::DiscSpec image = mkdisc::TestDisc(2, 100);
    std::filesystem::path cue = WriteDisc(image, dir.Path());
    std::filesystem::path toc = dir / "disc.toc";
    // In mm:ss:ff, 00:01:25 is one second and 25 frames, which is 100 frames. Track 2 therefore
    // starts at 150 + 100 = 250, and the lead-out falls at 350.
    std::ofstream(toc) << "CD_DA\n\nTRACK AUDIO\nFILE \""
                       << mkdisc::BinPathFor(cue).filename().string()
                       << "\" SWAP 0 00:01:25\n\nTRACK AUDIO\nFILE \""
                       << mkdisc::BinPathFor(cue).filename().string()
                       << "\" SWAP 00:01:25 00:01:25\n";
    ImageDrive drive(toc.string());
    ASSERT_EQ(drive.State(), DriveState::kLoaded);
    ASSERT_EQ(drive.Toc().TrackCount(), 2);
    EXPECT_EQ(drive.Toc().Track(2)->startFrame, 250);
    EXPECT_EQ(drive.Toc().leadOutFrame, 350);
    std::vector<std::int16_t> pcm(2 * kSamplesPerFrame * 2);
    // Frames 249 and 250 straddle the track boundary, so the two FILE entries must join without a
    // gap or a shift.
    ASSERT_TRUE(drive.Read(249, 2, pcm));
    std::vector<std::uint8_t> expected = testing::DiscBytes(image, 249, 251);
    EXPECT_EQ(std::memcmp(expected.data(), pcm.data(), expected.size()), 0);
}

// A sheet that does not exist counts as an empty drive rather than an error, so the file may
// appear later.
TEST(DiscTocRead, MissingImageIsAnOpenTray) {
    ScratchDir dir;
    ImageDrive drive((dir / "gone.cue").string());
    EXPECT_EQ(drive.State(), DriveState::kOpen);
    EXPECT_TRUE(drive.Toc().empty());
}

// A file that exists but cannot be parsed is a different state from an empty tray: the disc is
// there but cannot be read.
TEST(DiscTocRead, UnreadableImageIsNotReady) {
    ScratchDir dir;
    std::filesystem::path cue = dir / "broken.cue";
    std::ofstream(cue) << "this is no cue sheet\n";
    ImageDrive drive(cue.string());
    EXPECT_EQ(drive.State(), DriveState::kNotReady);
}

// The image library opens the data files with a blocking open: a FIFO would hold it until
// someone writes to it. Every file an image names must be a regular file.
TEST(DiscTocRead, ADataFileThatIsNoRegularFileIsNoDisc) {
    ScratchDir dir;
    std::filesystem::path cue = WriteDisc(mkdisc::TestDisc(1, 75), dir.Path());
    std::filesystem::path bin = mkdisc::BinPathFor(cue);
    std::filesystem::remove(bin);
    // The check has to refuse the FIFO before anything opens it; otherwise constructing the drive
    // would block and the test would hang.
    ASSERT_EQ(mkfifo(bin.c_str(), 0600), 0);
    ImageDrive cueDrive(cue.string());
    EXPECT_EQ(cueDrive.State(), DriveState::kNotReady);

    // A table of contents naming a FIFO by another name, and a directory.
    std::filesystem::path toc = dir / "disc.toc";
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // Each entry names a 75-frame track (00:01:00). Neither a FIFO nor a directory may count as
    // its data.
    for (const char* name : {"pipe", "folder"}) {
        std::ofstream(toc, std::ios::trunc)
            << "CD_DA\n\nTRACK AUDIO\nAUDIOFILE \"" << name << "\" 0 00:01:00\n";
        ImageDrive tocDrive(toc.string());
        EXPECT_EQ(tocDrive.State(), DriveState::kNotReady) << name;
    }
}

// A 500 GB image would be a disc whose milliseconds wrap to negative lengths; it is a disc
// the device cannot read, like a broken one.
TEST(DiscTocRead, AnImageTooLongForMillisecondPositionsIsNoDisc) {
    ScratchDir dir;
    std::filesystem::path cue = WriteDisc(mkdisc::TestDisc(1, 75), dir.Path());
    // The truncate grows the file sparsely, so no data is written. 500,000,000,000 bytes at 2,352
    // a frame is 212,585,034 whole frames, and after the 150-frame start the lead-out is
    // 212,585,184, the value tested in TablesTheDeviceCannotUse.
    ASSERT_EQ(truncate(mkdisc::BinPathFor(cue).c_str(), 500'000'000'000), 0) << "sparse file";
    ImageDrive drive(cue.string());
    EXPECT_EQ(drive.State(), DriveState::kNotReady);
    EXPECT_TRUE(drive.Toc().empty());
}

TEST(DiscToc, TablesTheDeviceCannotUse) {
    // Builds an audio-only table, numbering the tracks from 1 in the order their starts are given.
    auto toc = [](std::vector<std::int64_t> starts, std::int64_t leadOut) {
        DiscToc t;
        int number = 1;
        for (std::int64_t s : starts)
            t.tracks.push_back({number++, s, true});
        t.leadOutFrame = leadOut;
        return t;
    };
    // The last lead-out whose position (FramesToMs) still fits in 32 bits.
    constexpr std::int64_t kLast = 161'061'273;
    // At 1000/75 ms a frame, kLast comes to about 2,147,483,641 ms, a few below the 32-bit
    // maximum. One frame more adds about 13 ms and passes it.
    static_assert(FramesToMs(kLast) > 0 && FramesToMs(kLast) < 0x7FFFFFFF);
    // An empty Problem() means the table is usable; any other text names what is wrong with it.
    EXPECT_EQ(toc({150, 300}, 600).Problem(), "");
    EXPECT_EQ(toc({150}, kLast).Problem(), "");
    EXPECT_GT(toc({150}, kLast).LengthMs(), 0);
    EXPECT_NE(toc({150}, kLast + 1).Problem(), "");
    EXPECT_NE(toc({150}, 212'585'184).Problem(), "");  // 500 GB
    EXPECT_NE(toc({150, 150}, 600).Problem(), "");     // starts that do not increase
    EXPECT_NE(toc({300, 150}, 600).Problem(), "");
    EXPECT_NE(toc({150, 300}, 300).Problem(), "");  // lead-out not after the last track
    EXPECT_NE(toc({}, 600).Problem(), "");
    // The starts run 150, 160 and so on, all below the lead-out at 5000. That makes 100 tracks,
    // which are refused; after pop_back the 99 that remain are accepted.
    std::vector<std::int64_t> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(150 + 10 * i);
    EXPECT_NE(toc(many, 5000).Problem(), "");
    many.pop_back();
    EXPECT_EQ(toc(many, 5000).Problem(), "");
}

TEST(DiscTocRead, EmptySettingFallsBackToTheDemoDiscWithoutADrive) {
    // On a machine with a drive, an empty setting resolves to that drive, so the fallback to the
    // demo disc cannot be seen there.
    if (CdioDisc::FirstDrive()) GTEST_SKIP() << "this machine has a CD drive";
    EXPECT_EQ(ResolveDrive("", "/opt/tavr"), "/opt/tavr/demo.cue");
    EXPECT_EQ(ResolveDrive("/x/disc.cue", "/opt/tavr"), "/x/disc.cue");
}

TEST(DiscTocRead, RelativeDriveIsInTheProgramDirectory) {
    // A relative path is joined to the program directory, and an absolute path is kept as it is.
    EXPECT_EQ(ResolveDrive("discs/x.cue", "/opt/tavr"), "/opt/tavr/discs/x.cue");
    EXPECT_EQ(ResolveDrive("/dev/sr0", "/opt/tavr"), "/dev/sr0");
}

TEST(DiscTocRead, MissingDeviceCannotBeOpened) {
    // A drive's device that is missing throws, whereas a missing image stands as an open tray.
    EXPECT_THROW(OpenDrive("/dev/tavr-no-such-drive", "/"), CdioError);
}

}  // namespace
}  // namespace tavr::cdaudio
