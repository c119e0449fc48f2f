// The table of contents and CD-Text as the service reads them from generated images.
#include "cdaudio/DiscToc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "TestDiscs.h"
#include "cdaudio/CdioDisc.h"
#include "cdaudio/DiscDrive.h"
#include "cdaudio/DiscTime.h"

namespace tavr::cdaudio {
namespace {

using testing::ScratchDir;
using testing::WriteDisc;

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
    drive.OpenTray();
    EXPECT_TRUE(drive.CdText().empty());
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
    std::vector<std::int16_t> pcm(3 * kSamplesPerFrame * 2);
    ASSERT_TRUE(drive.Read(240, 3, pcm));
    std::vector<std::uint8_t> expected = testing::DiscBytes(image, 240, 243);
    ASSERT_EQ(expected.size(), pcm.size() * 2);
    EXPECT_EQ(std::memcmp(expected.data(), pcm.data(), expected.size()), 0);
}

// The same sectors described by a cdrdao table of contents instead of a cue sheet.
TEST(DiscTocRead, TocSheetImage) {
    ScratchDir dir;
    mkdisc::DiscSpec image = mkdisc::TestDisc(2, 100);
    std::filesystem::path cue = WriteDisc(image, dir.Path());
    std::filesystem::path toc = dir / "disc.toc";
    std::ofstream(toc) << "CD_DA\n\nTRACK AUDIO\nFILE \""
                       << mkdisc::BinPathFor(cue).filename().string()
                       << "\" 0 00:01:25\n\nTRACK AUDIO\nFILE \""
                       << mkdisc::BinPathFor(cue).filename().string() << "\" 00:01:25 00:01:25\n";
    ImageDrive drive(toc.string());
    ASSERT_EQ(drive.State(), DriveState::kLoaded);
    ASSERT_EQ(drive.Toc().TrackCount(), 2);
    EXPECT_EQ(drive.Toc().Track(2)->startFrame, 250);
    EXPECT_EQ(drive.Toc().leadOutFrame, 350);
    std::vector<std::int16_t> pcm(2 * kSamplesPerFrame * 2);
    ASSERT_TRUE(drive.Read(249, 2, pcm));
    std::vector<std::uint8_t> expected = testing::DiscBytes(image, 249, 251);
    EXPECT_EQ(std::memcmp(expected.data(), pcm.data(), expected.size()), 0);
}

TEST(DiscTocRead, MissingImageIsAnOpenTray) {
    ScratchDir dir;
    ImageDrive drive((dir / "gone.cue").string());
    EXPECT_EQ(drive.State(), DriveState::kOpen);
    EXPECT_TRUE(drive.Toc().empty());
}

TEST(DiscTocRead, UnreadableImageIsNotReady) {
    ScratchDir dir;
    std::filesystem::path cue = dir / "broken.cue";
    std::ofstream(cue) << "this is no cue sheet\n";
    ImageDrive drive(cue.string());
    EXPECT_EQ(drive.State(), DriveState::kNotReady);
}

TEST(DiscTocRead, EmptySettingFallsBackToTheDemoDiscWithoutADrive) {
    if (CdioDisc::FirstDrive()) GTEST_SKIP() << "this machine has a CD drive";
    EXPECT_EQ(ResolveDrive("", "/opt/tavr"), "/opt/tavr/demo.cue");
    EXPECT_EQ(ResolveDrive("/x/disc.cue", "/opt/tavr"), "/x/disc.cue");
}

TEST(DiscTocRead, RelativeDriveIsInTheProgramDirectory) {
    EXPECT_EQ(ResolveDrive("discs/x.cue", "/opt/tavr"), "/opt/tavr/discs/x.cue");
    EXPECT_EQ(ResolveDrive("/dev/sr0", "/opt/tavr"), "/dev/sr0");
}

TEST(DiscTocRead, MissingDeviceCannotBeOpened) {
    EXPECT_THROW(OpenDrive("/dev/tavr-no-such-drive", "/"), CdioError);
}

}  // namespace
}  // namespace tavr::cdaudio
