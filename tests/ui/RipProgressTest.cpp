// The progress lines of tavr-rip as the rip window reads them, and the figures it shows.
#include <gtest/gtest.h>

#include "ui/RipProgress.h"

namespace tavr {
namespace {

// Each case pairs one protocol line with every field the parser should fill. Fields that a line's
// kind does not carry are expected to be zero, and its text empty.
TEST(RipLines, EachEventOfTheProtocol) {
    using Kind = RipLine::Kind;
    struct Case {
        const char* line;
        Kind kind;
        int tracks, track;
        std::int64_t trackDone, trackFrames, discDone, discFrames;
        double speed;
        const char* text;
    };
    const Case cases[] = {
        {"disc 12 241350 /home/ann/Music/Ann - First", Kind::kDisc, 12, 0, 0, 0, 0, 241350, 0,
         "/home/ann/Music/Ann - First"},
        // The folder runs to the end of the line, blanks and all.
        {"disc 1 300 /m/A  B ", Kind::kDisc, 1, 0, 0, 0, 0, 300, 0, "/m/A  B "},
        {"progress 3 1200 18000 40000 241350 12.4", Kind::kProgress, 0, 3, 1200, 18000, 40000,
         241350, 12.4, ""},
        {"progress 1 0 1 0 1 0", Kind::kProgress, 0, 1, 0, 1, 0, 1, 0, ""},
        {"track 3 /m/A/03 - Three.flac", Kind::kTrack, 0, 3, 0, 0, 0, 0, 0, "/m/A/03 - Three.flac"},
        {"done /m/A", Kind::kDone, 0, 0, 0, 0, 0, 0, 0, "/m/A"},
        {"error The disk is full: /m/A/04.flac\r", Kind::kError, 0, 0, 0, 0, 0, 0, 0,
         "The disk is full: /m/A/04.flac"},
    };
    // ASSERT_TRUE stops the test at the first line that fails to parse, so the field checks after
    // it never read an empty result.
    for (const Case& c : cases) {
        const auto line = ParseRipLine(c.line);
        ASSERT_TRUE(line) << c.line;
        EXPECT_EQ(line->kind, c.kind) << c.line;
        EXPECT_EQ(line->tracks, c.tracks) << c.line;
        EXPECT_EQ(line->track, c.track) << c.line;
        EXPECT_EQ(line->trackDone, c.trackDone) << c.line;
        EXPECT_EQ(line->trackFrames, c.trackFrames) << c.line;
        EXPECT_EQ(line->discDone, c.discDone) << c.line;
        EXPECT_EQ(line->discFrames, c.discFrames) << c.line;
        EXPECT_DOUBLE_EQ(line->speed, c.speed) << c.line;
        EXPECT_EQ(line->text, c.text) << c.line;
    }
}

// These are rejected: a keyword in the wrong case, a count that is not a number or is negative,
// too few or too many fields, a nan or inf speed, a doubled blank, and a number too large for 64
// bits.
TEST(RipLines, AnythingElseIsNoEvent) {
    for (const char* line :
         {"", "hello", "Disc 1 2 /a", "disc x 2 /a", "disc -1 2 /a", "progress 1 2 3 4 5",
          "progress 1 2 3 4 5 fast", "progress 1 2 3 4 5 6 7", "progress 1 2 3 4 5 nan",
          "progress 1 2 3 4 5 inf", "progress 1 -2 3 4 5 6", "progress  1 2 3 4 5 6", "track x /a",
          "progress 99999999999999999999 1 1 1 1 1"})
        EXPECT_FALSE(ParseRipLine(line)) << line;
}

TEST(RipProgressState, FollowsTheLinesToTheEnd) {
    RipProgress progress;
    EXPECT_FALSE(progress.SecondsLeft());  // no speed yet
    for (const char* line : {"disc 2 3000 /m/A", "progress 1 1500 1500 1500 3000 2.0",
                             "progress 2 600 1500 2100 3000 2.0"})
        progress.Take(*ParseRipLine(line));
    EXPECT_EQ(progress.Track(), 2);
    EXPECT_EQ(progress.Tracks(), 2);
    EXPECT_EQ(progress.TrackDone(), 600);
    EXPECT_EQ(progress.DiscDone(), 2100);
    EXPECT_EQ(progress.SecondsLeft(), 6);  // 900 frames, 12 s of sound at twice real time
    // A track line marks its file as whole, so TrackDone jumps to the track's frame count and the
    // path joins Files().
    progress.Take(*ParseRipLine("track 2 /m/A/02.flac"));
    EXPECT_EQ(progress.TrackDone(), 1500);  // the file is whole: its bar is full
    // A done line fills the disc bar to discFrames and brings the time left to zero.
    progress.Take(*ParseRipLine("done /m/A"));
    EXPECT_TRUE(progress.Done());
    EXPECT_EQ(progress.DiscDone(), 3000);
    EXPECT_EQ(progress.SecondsLeft(), 0);
    EXPECT_EQ(progress.Files(), std::vector<std::string>{"/m/A/02.flac"});
    EXPECT_EQ(progress.Folder(), "/m/A");
    EXPECT_EQ(progress.Error(), "");
}

// The time left is the frames still to rip, divided by 75 and then by the speed, rounded up. For
// example, 333000 frames at speed 12.0 give 370 s, shown as 6:10. A speed of zero gives no figure.
TEST(RipProgressState, TimeLeftAtTheSpeedLastTold) {
    struct Case {
        std::int64_t discDone, discFrames;
        double speed;
        std::optional<std::int64_t> seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, 333000, 1.0, 4440, "1:14:00"},  // a 74-minute disc at real time
        {0, 333000, 12.0, 370, "6:10"},
        {40000, 241350, 12.4, 217, "3:37"},  // 201350 frames: 216.5 s, rounded up
        {300, 300, 8.0, 0, "0:00"},
        {0, 300, 0.0, std::nullopt, ""},  // a reader that has not begun: no figure
    };
    for (const Case& c : cases) {
        RipProgress progress;
        // The fields of RipLine in order are kind, tracks, track, trackDone, trackFrames,
        // discDone, discFrames, speed and text.
        progress.Take(
            RipLine{RipLine::Kind::kProgress, 0, 1, 0, 1, c.discDone, c.discFrames, c.speed, ""});
        EXPECT_EQ(progress.SecondsLeft(), c.seconds) << c.discDone << " " << c.speed;
        // The text is checked only where there is a figure, since a missing time has no text to
        // show.
        if (c.seconds) {
            EXPECT_EQ(TimeLeftText(*c.seconds), c.text);
        }
    }
}

// The speed is rounded to one decimal and followed by the multiplication sign, so 0.26 shows as
// 0.3 and 4 shows as 4.0.
TEST(RipProgressState, SpeedInTheCommandsNotation) {
    EXPECT_EQ(SpeedText(12.4), "12.4\u00D7");
    EXPECT_EQ(SpeedText(4), "4.0\u00D7");
    EXPECT_EQ(SpeedText(0.26), "0.3\u00D7");
}

}  // namespace
}  // namespace tavr
