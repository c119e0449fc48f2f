// The command line of tavr-mkdisc.
#include "mkdisc/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavr::mkdisc {
namespace {

// Takes the options alone, with no program name in front, as the single-argument test {"DISC.CUE"}
// shows.
Options Parse(std::vector<std::string_view> arguments) {
    return ParseArguments(arguments);
}

// A compact picture of the layout: "A300" for an audio track of 300 frames, "D300" for data.
std::string Layout(const DiscSpec& disc) {
    // For example, two audio tracks of 300 frames followed by data gives "A300 A300 D300".
    std::string layout;
    for (const TrackSpec& track : disc.tracks) {
        if (!layout.empty()) layout += ' ';
        layout += (track.kind == TrackKind::Audio ? "A" : "D") + std::to_string(track.frames);
    }
    return layout;
}

struct LayoutCase {
    std::vector<std::string_view> arguments;
    std::string layout;
};

class LayoutOptions : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutOptions, BuildTheTracks) {
    std::vector<std::string_view> arguments = GetParam().arguments;
    // Every case needs an output path, so it is appended here and each case lists only options.
    arguments.push_back("out.cue");
    Options options = Parse(arguments);
    EXPECT_EQ(Layout(options.disc), GetParam().layout);
    EXPECT_EQ(options.cue, std::filesystem::path("out.cue"));
}

// The defaults are three audio tracks of 300 frames. Seconds convert at 75 frames a second and
// round up: 2.5 s is 187.5 frames, so 188; 0.01 s is 0.75, so 1. A data track defaults to 300
// frames, 99 tracks is accepted, and the demo is five tracks of 1800 frames.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LayoutOptions,
    ::testing::Values(LayoutCase{{}, "A300 A300 A300"}, LayoutCase{{"--tracks", "2"}, "A300 A300"},
                      LayoutCase{{"--tracks=4", "--seconds=2.5"}, "A188 A188 A188 A188"},
                      LayoutCase{{"--seconds", "0.01"}, "A1 A1 A1"},
                      LayoutCase{{"--tracks", "1", "--frames", "77"}, "A77"},
                      LayoutCase{{"--lengths", "1,2.5,3"}, "A75 A188 A225"},
                      LayoutCase{{"--data-only"}, "D300"},
                      LayoutCase{{"--data-only", "--data-frames", "20"}, "D20"},
                      LayoutCase{{"--tracks", "2", "--data-last"}, "A300 A300 D300"},
                      LayoutCase{{"--data-first", "--tracks", "1", "--data-frames=9"}, "D9 A300"},
                      LayoutCase{{"--tracks", "99"},
                                 [] {
                                     // Ninety-nine "A300" entries separated by spaces.
                                     std::string all = "A300";
                                     for (int i = 1; i < 99; ++i)
                                         all += " A300";
                                     return all;
                                 }()},
                      LayoutCase{{"--demo"}, "A1800 A1800 A1800 A1800 A1800"}));

TEST(Options, DefaultCdTextNamesTheDiscAndNumbersTheTracks) {
    Options options = Parse({"--data-first", "--tracks", "2", "x.cue"});
    const DiscSpec& disc = options.disc;
    EXPECT_TRUE(disc.cdText);
    EXPECT_EQ(disc.title, "Tavrine Test Disc");
    EXPECT_EQ(disc.performer, "The Tavrine Ensemble");
    // A data track is titled "Data", and audio titles number tracks by their position on the disc,
    // so the first audio track here is "Track 2".
    EXPECT_EQ(disc.tracks[0].title, "Data");
    EXPECT_EQ(disc.tracks[1].title, "Track 2");
    EXPECT_EQ(disc.tracks[2].title, "Track 3");
    EXPECT_EQ(disc.tracks[1].performer, "The Tavrine Ensemble");
    // The audio tracks play the tunes in order, whatever comes before them.
    EXPECT_EQ(TuneOf(disc, 2), 0);
    EXPECT_EQ(TuneOf(disc, 3), 1);
}

TEST(Options, TextOptionsSetDiscAndTrackFields) {
    Options options =
        Parse({"--title", "My \"Disc\"", "--performer=Band", "--track-title", "2=Second",
               "--track-performer", "1=Solo", "--track-title=1=A=B", "x.cue"});
    const DiscSpec& disc = options.disc;
    // Options keep the text as typed.
    EXPECT_EQ(disc.title, "My \"Disc\"");  // made safe when the sheet is written
    EXPECT_EQ(disc.performer, "Band");
    EXPECT_EQ(disc.tracks[0].title, "A=B");
    EXPECT_EQ(disc.tracks[0].performer, "Solo");
    EXPECT_EQ(disc.tracks[1].title, "Second");
    // A track with no performer of its own takes the disc performer.
    EXPECT_EQ(disc.tracks[1].performer, "Band");
    EXPECT_EQ(disc.tracks[2].title, "Track 3");
}

TEST(Options, DemoKeepsItsTitlesUnlessTold) {
    Options demo = Parse({"--demo", "demo.cue"});
    EXPECT_EQ(demo.disc.title, "Tavrine Demo Disc");
    EXPECT_EQ(demo.disc.tracks[0].title, DemoDisc().tracks[0].title);
    // --no-cdtext and --title still apply on top of the demo.
    Options plain = Parse({"--demo", "--no-cdtext", "--title", "Other", "demo.cue"});
    EXPECT_FALSE(plain.disc.cdText);
    EXPECT_EQ(plain.disc.title, "Other");
}

TEST(Options, OutputInUpperCaseIsAccepted) {
    // An all-upper-case ".CUE" is accepted; the mixed-case "out.Cue" among the bad arguments is
    // not.
    EXPECT_EQ(Parse({"DISC.CUE"}).cue, std::filesystem::path("DISC.CUE"));
}

TEST(Options, FlacKeepsTheAudioInAFlacFile) {
    EXPECT_EQ(Parse({"x.cue"}).format, ImageFormat::kBin);
    EXPECT_EQ(Parse({"--demo", "--flac", "x.cue"}).format, ImageFormat::kFlac);
}

TEST(Options, HelpNeedsNoOutputFile) {
    // Help is accepted without an output path, which would otherwise be refused.
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_NE(UsageText().find("--data-only"), std::string::npos);
}

class BadArguments : public ::testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(BadArguments, AreRefusedWithAUsageError) {
    EXPECT_THROW(Parse(GetParam()), UsageError);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadArguments,
    ::testing::Values(
        std::vector<std::string_view>{}, std::vector<std::string_view>{"a.cue", "b.cue"},
        std::vector<std::string_view>{"out.bin"}, std::vector<std::string_view>{"out"},
        std::vector<std::string_view>{"out.Cue"}, std::vector<std::string_view>{"--bogus", "x.cue"},
        std::vector<std::string_view>{"x.cue", "--tracks"},
        std::vector<std::string_view>{"--tracks", "0", "x.cue"},
        std::vector<std::string_view>{"--tracks", "100", "x.cue"},
        std::vector<std::string_view>{"--tracks", "3x", "x.cue"},
        std::vector<std::string_view>{"--seconds", "0", "x.cue"},
        std::vector<std::string_view>{"--seconds", "-2", "x.cue"},
        std::vector<std::string_view>{"--seconds", "nan", "x.cue"},
        std::vector<std::string_view>{"--seconds", "1e9", "x.cue"},
        std::vector<std::string_view>{"--seconds", "2", "--frames", "9", "x.cue"},
        std::vector<std::string_view>{"--lengths", "1,,2", "x.cue"},
        std::vector<std::string_view>{"--lengths", "1", "--tracks", "1", "x.cue"},
        std::vector<std::string_view>{"--data-only", "--tracks", "2", "x.cue"},
        std::vector<std::string_view>{"--data-only=yes", "x.cue"},
        std::vector<std::string_view>{"--demo", "--tracks", "2", "x.cue"},
        std::vector<std::string_view>{"--track-title", "4=Four", "x.cue"},
        std::vector<std::string_view>{"--track-title", "Four", "x.cue"},
        std::vector<std::string_view>{"--tracks", "99", "--data-last", "x.cue"},
        std::vector<std::string_view>{"--tracks", "80", "--frames", "6000", "x.cue"},
        std::vector<std::string_view>{"--flac", "--data-last", "x.cue"},
        std::vector<std::string_view>{"--flac=yes", "x.cue"}));

}  // namespace
}  // namespace tavr::mkdisc
