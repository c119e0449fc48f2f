// The tavr-mkdisc program as the build and other tests run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "mkdisc/DiscImage.h"

namespace tavr::mkdisc {
namespace {

using testing::CdioImage;
using testing::ScratchDir;

// Runs the program with `arguments` (already quoted for the shell) and returns its exit code.
int RunTool(const std::string& arguments) {
    // The program path sits in single quotes so a build path with spaces reaches the shell whole;
    // both output streams are discarded, so the exit code is the only result a test sees.
    std::string command =
        std::string("'") + TAVR_MKDISC_PROGRAM + "' " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // A program that ends by a signal, or that the shell could not run to a normal exit, yields
    // -1, which matches none of the codes 0, 1 and 2 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Tool, WritesAnImageLibcdioOpens) {
    ScratchDir dir;
    // The space in the file name checks that the quoting carries the output path through the shell
    // unbroken.
    std::string cue = (dir / "tool disc.cue").string();
    // The title is passed with double quotes inside the shell's single quotes; the expected
    // CD-Text title below has single quotes in their place.
    ASSERT_EQ(RunTool("--tracks 2 --seconds 1 --data-last --title 'Tool \"Test\"' '" + cue + "'"),
              0);
    CdioImage image(cue);
    // Two audio tracks plus the data track asked to come last make three.
    EXPECT_EQ(cdio_get_num_tracks(image.get()), 3);
    EXPECT_EQ(cdio_get_track_format(image.get(), 3), TRACK_FORMAT_DATA);
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 0), "Tool 'Test'");
    EXPECT_EQ(image.Text(CDTEXT_FIELD_TITLE, 2), "Track 2");

    // Rebuilds the same two-track, one-second disc in-process; the read starts one second in,
    // where track 2 is expected to begin, and compares its first second of PCM byte for byte.
    DiscSpec same = TestDisc(2, kFramesPerSecond);
    EXPECT_TRUE(image.ReadAudio(kFramesPerSecond, kFramesPerSecond) ==
                TrackPcm(same, 2, 0, kFramesPerSecond));
}

TEST(Tool, ExitCodesTellUsageFromFailure) {
    ScratchDir dir;
    EXPECT_EQ(RunTool("--help"), 0);
    // Code 2 marks a usage error (zero tracks, or no output path at all); code 1 marks a run-time
    // failure, here a directory that does not exist.
    EXPECT_EQ(RunTool("--tracks 0 '" + (dir / "x.cue").string() + "'"), 2);
    EXPECT_EQ(RunTool(""), 2);
    EXPECT_EQ(RunTool("'" + (dir / "missing" / "x.cue").string() + "'"), 1);
    // No exit path may leave a file behind in the scratch directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tavr::mkdisc
