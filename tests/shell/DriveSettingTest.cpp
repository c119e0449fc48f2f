// What a Drive setting names, and what the window programs need before Qt is asked for a
// display.
#include "shell/DriveSetting.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/DisplayCheck.h"

namespace tavr {
namespace {

TEST(DrivePath, HomeAndProgramDirectory) {
    const struct {
        const char* setting;
        const char* home;
        const char* path;
    } cases[] = {
        {"", "/home/ann", ""},
        {"/dev/sr0", "/home/ann", "/dev/sr0"},
        {"~/album.cue", "/home/ann", "/home/ann/album.cue"},
        {"~", "/home/ann", "/home/ann"},
        {"~/a/../b.cue", "/home/ann/", "/home/ann/b.cue"},
        // Another user's home is not looked up, and a file may well begin with "~".
        {"~bob/album.cue", "/home/ann", "/prog/~bob/album.cue"},
        {"demo.cue", "/home/ann", "/prog/demo.cue"},
        // Without a home, or with a relative one, "~" is a name in the program directory.
        {"~/album.cue", nullptr, "/prog/~/album.cue"},
        {"~/album.cue", "relative", "/prog/~/album.cue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DrivePath(c.setting, "/prog", c.home), c.path) << c.setting;
}

TEST(DriveProblem, SaysWhyInTheSystemsWords) {
    test::TempDir dir;
    const std::string image = (dir.Path() / "disc.cue").string();
    std::ofstream(image) << "FILE \"disc.bin\" BINARY\n";
    const std::string fifo = (dir.Path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {"", ""},
        {image, ""},
        {(dir.Path() / "none.cue").string(), "does not exist (No such file or directory)"},
        {image + "/x", "does not exist (Not a directory)"},
        {dir.Path().string(), "is a directory, not a CD drive or a disc image"},
        {"/dev/null", "is not a CD drive"},
        {fifo, "is not a CD drive or a disc image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveProblem(c.path), c.problem) << c.path;
}

TEST(MissingDisplay, TellsWhatIsMissing) {
    test::TempDir dir;
    // A Wayland socket of the test's own in a runtime directory of its own.
    const std::string runtime = dir.Path().string();
    std::ofstream(dir.Path() / "wayland-7") << "";
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        std::string missing;
    } cases[] = {
        {nullptr, nullptr, nullptr,
         "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (log in to a desktop, or use "
         "ssh -X)"},
        {"", "", "",
         "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (log in to a "
         "desktop, or use ssh -X)"},
        {"offscreen", nullptr, nullptr, ""},
        {nullptr, "localhost:10.0", nullptr, ""},
        {nullptr, ":9999", nullptr, "no display: the X server :9999 (DISPLAY) is not running"},
        {"xcb", ":9999.0", nullptr, "no display: the X server :9999.0 (DISPLAY) is not running"},
        {nullptr, nullptr, "wayland-7", ""},
        {nullptr, nullptr, "wayland-8",
         "no display: the Wayland display wayland-8 (WAYLAND_DISPLAY) is not running"},
        {nullptr, ":9999", "wayland-7", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MissingDisplay(c.platform, c.display, c.wayland, runtime.c_str()), c.missing)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
}

}  // namespace
}  // namespace tavr
