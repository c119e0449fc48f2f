// Which URIs the media controls' OpenUri turns into a disc image for the drive: a local file
// of an image kind, and nothing a caller could bend into another file, a device, a host or a
// forged line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "tray/MediaControls.h"

namespace tavr {
namespace {

TEST(DiscImageUri, OnlyLocalImageFilesAreTaken) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    namespace fs = std::filesystem;
    for (const char* name : {"disc.cue", "DISC.CUE", "disc.toc", "disc.nrg", "my disc.cue",
                             "notes.txt", "line\nbreak.cue"})
        std::ofstream(fs::path(dir) / name) << "FILE \"disc.bin\" BINARY\n";
    fs::create_directory(fs::path(dir) / "folder.cue");
    ASSERT_EQ(mkfifo((dir + "/pipe.cue").c_str(), 0600), 0);
    fs::create_symlink(fs::path(dir) / "disc.cue", fs::path(dir) / "link.cue");
    fs::create_symlink(fs::path(dir) / "pipe.cue", fs::path(dir) / "pipelink.cue");

    struct Case {
        std::string uri;
        std::string path;  // empty: refused
    };
    const std::string file = "file://" + dir;
    const Case cases[] = {
        {file + "/disc.cue", dir + "/disc.cue"},
        {"file://localhost" + dir + "/disc.cue", dir + "/disc.cue"},
        {file + "/DISC.CUE", dir + "/DISC.CUE"},
        {file + "/disc.toc", dir + "/disc.toc"},
        {file + "/disc.nrg", dir + "/disc.nrg"},
        {file + "/my%20disc.cue", dir + "/my disc.cue"},
        {file + "/folder.cue/../disc.cue", dir + "/folder.cue/../disc.cue"},
        {file + "/link.cue", dir + "/link.cue"},  // a link to an image is opened as the image
        {"file://elsewhere" + dir + "/disc.cue", ""},
        {"http://localhost" + dir + "/disc.cue", ""},
        {"sftp://localhost" + dir + "/disc.cue", ""},
        {file + "/disc.cue?track=2", ""},
        {file + "/disc.cue#2", ""},
        {"disc.cue", ""},
        {dir + "/disc.cue", ""},  // a path is no URI
        {file + "/missing.cue", ""},
        {file + "/notes.txt", ""},
        {file + "/folder.cue", ""},
        {file + "/pipe.cue", ""},
        {file + "/pipelink.cue", ""},
        {file + "/line%0Abreak.cue", ""},
        {file + "/disc.cue%00.txt", ""},
        {"file:///dev/null", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::optional<std::string> path = DiscImagePath(QString::fromStdString(c.uri));
        if (c.path.empty())
            EXPECT_FALSE(path.has_value()) << *path;
        else
            EXPECT_EQ(path.value_or("(refused)"), c.path);
    }
}

}  // namespace
}  // namespace tavr
