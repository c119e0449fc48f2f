// The player's command line: what each argument list does, with the exit status and the text
// main() gives for it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "shell/CommandLine.h"

namespace tavr {
namespace {

using Action = CommandLine::Action;

// Each case gives an argument list and what ParseCommandLine must return: the action and fault
// text, plus the kept switches and the single disc path when the list is not a usage error.
TEST(CommandLine, OptionsSwitchesAndOneDisc) {
    // Paths that exist on this imaginary machine.
    const std::set<std::string> present = {"/home/ann/debug/album.cue", "x/DEBUG.cue"};
    // The lookup stands in for the file system: only the two paths in the set exist, so the cases
    // show a word holding "/debug" is a disc only when it names an existing file, and stays a
    // switch otherwise, as "x/debugger" does.
    const auto exists = [&](const std::string& path) { return present.count(path) != 0; };
    const struct {
        std::vector<std::string> args;
        Action action;
        std::vector<std::string> switches;
        std::string disc;
        std::string fault;
    } cases[] = {
        {{}, Action::kRun, {}, "", ""},
        {{"/DEBUG"}, Action::kRun, {"/DEBUG"}, "", ""},
        {{"/debug", "album.cue"}, Action::kRun, {"/debug"}, "album.cue", ""},
        {{"album.cue", "/DeBuG"}, Action::kRun, {"/DeBuG"}, "album.cue", ""},
        {{"/DEBUGGING"}, Action::kRun, {"/DEBUGGING"}, "", ""},  // inside a longer word
        {{"x/debugger"}, Action::kRun, {"x/debugger"}, "", ""},  // no such file: the switch
        // A disc whose path holds "/debug" is a disc, and switches no log on.
        {{"/home/ann/debug/album.cue"}, Action::kRun, {}, "/home/ann/debug/album.cue", ""},
        {{"x/DEBUG.cue"}, Action::kRun, {}, "x/DEBUG.cue", ""},
        {{"/dev/sr0"}, Action::kRun, {}, "/dev/sr0", ""},
        {{"/album.cue"}, Action::kRun, {}, "/album.cue", ""},
        {{"--help"}, Action::kHelp, {}, "", ""},
        {{"/DEBUG", "--help", "album.cue"}, Action::kHelp, {"/DEBUG"}, "album.cue", ""},
        {{"--version"}, Action::kVersion, {}, "", ""},
        {{"--help", "--version"}, Action::kHelp, {}, "", ""},
        {{""}, Action::kRun, {}, "", ""},  // an empty field of a launcher
        {{"-x"}, Action::kUsageError, {}, "", "unknown option: -x"},
        {{"--HELP"}, Action::kUsageError, {}, "", "unknown option: --HELP"},
        {{"-"}, Action::kUsageError, {}, "", "unknown option: -"},
        {{"--help", "-v"}, Action::kUsageError, {}, "", "unknown option: -v"},
        {{"/X"}, Action::kUsageError, {}, "", "unknown option: /X"},
        {{"/DEBU"}, Action::kUsageError, {}, "", "unknown option: /DEBU"},
        {{"-debug"}, Action::kUsageError, {}, "", "unknown option: -debug"},
        {{"a.cue", "b.cue"},
         Action::kUsageError,
         {},
         "",
         "only one disc may be given: a.cue and b.cue"},
    };
    for (const auto& c : cases) {
        // Each argument is shown in brackets, so {"a.cue", "b.cue"} prints "[a.cue] [b.cue] " and
        // an empty argument still shows as "[]" when a check fails.
        std::string shown;
        for (const auto& a : c.args)
            shown += "[" + a + "] ";
        const CommandLine line = ParseCommandLine(c.args, exists);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.fault, c.fault) << shown;
        // On a usage error only the action and the fault are part of what is checked; switches and
        // disc are not compared.
        if (c.action == Action::kUsageError) continue;
        EXPECT_EQ(line.switches, c.switches) << shown;
        EXPECT_EQ(line.disc, c.disc) << shown;
    }
}

TEST(CommandLine, UsageAndVersionTexts) {
    // The second line is indented by seven blanks, the width of "usage: ", so both "tavr" commands
    // line up; each line ends in a newline.
    EXPECT_EQ(UsageText(), "usage: tavr [/DEBUG] [FILE]\n       tavr --help | --version\n");
    EXPECT_EQ(VersionText(), "tavr (Tavrine) 2.10\n");
}

// A relative path is joined to the command's directory without being normalized, so
// "../b/album.cue" keeps its "..", while an absolute path ignores the directory.
TEST(CommandLine, RelativeDiscsAreTakenFromTheDirectoryOfTheCommand) {
    EXPECT_EQ(DiscPathFrom("album.cue", "/home/ann/music"), "/home/ann/music/album.cue");
    EXPECT_EQ(DiscPathFrom("../b/album.cue", "/home/ann/a"), "/home/ann/a/../b/album.cue");
    EXPECT_EQ(DiscPathFrom("/srv/album.cue", "/home/ann"), "/srv/album.cue");
}

// All three image kinds pass whatever the case of their extension, as ALBUM.TOC shows; a wrong
// extension, a directory and a character device get the same not-a-disc message, and a missing
// path gets "no such file".
TEST(CommandLine, OnlyReadableImagesAndDrivesArePlayable) {
    test::TempDir dir;
    // Each file gets the same one-line cue text and its full path is returned, so an assertion can
    // pass the path it just made.
    const auto write = [&](const std::string& name) {
        std::ofstream(dir.Path() / name) << "FILE \"x.bin\" BINARY\n";
        return dir.Path() / name;
    };
    EXPECT_EQ(DiscPathFault(write("album.cue")), std::nullopt);
    EXPECT_EQ(DiscPathFault(write("ALBUM.TOC")), std::nullopt);
    EXPECT_EQ(DiscPathFault(write("disc.nrg")), std::nullopt);
    const auto notes = write("notes.txt");
    EXPECT_EQ(DiscPathFault(notes),
              "not a disc image (.cue, .toc or .nrg) or a CD drive: " + notes.string());
    // A directory with a .cue name must still be refused, so the check cannot rest on the
    // extension alone.
    std::filesystem::create_directory(dir.Path() / "folder.cue");
    EXPECT_EQ(DiscPathFault(dir.Path() / "folder.cue"),
              "not a disc image (.cue, .toc or .nrg) or a CD drive: " +
                  (dir.Path() / "folder.cue").string());
    EXPECT_EQ(DiscPathFault(dir.Path() / "gone.cue"),
              "no such file: " + (dir.Path() / "gone.cue").string());
    // A character device is no CD drive.
    EXPECT_EQ(DiscPathFault("/dev/null"),
              std::string("not a disc image (.cue, .toc or .nrg) or a CD drive: /dev/null"));
}

}  // namespace
}  // namespace tavr
