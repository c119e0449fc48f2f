#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/ProgramDir.h"
#include "shell/SingleInstance.h"

namespace tavr {
namespace {

using test::TempDir;

namespace fs = std::filesystem;

TEST(FindProgramDir, ExecutableNamedTavrGivesItsDirectory) {
    TempDir here;
    EXPECT_EQ(FindProgramDir("/opt/tavrine/bin/tavr", here.Path()), fs::path("/opt/tavrine/bin"));
}

TEST(FindProgramDir, OtherNamesFallBackToTheCurrentDirectory) {
    TempDir here;
    for (const char* exe : {"/usr/bin/tavr-debug", "/opt/x/TAVR", "/opt/x/tavr.exe"}) {
        EXPECT_EQ(FindProgramDir(exe, here.Path()), here.Path()) << exe;
    }
}

TEST(FindProgramDir, AnUnlistableCurrentDirectoryIsNotFound) {
    EXPECT_EQ(FindProgramDir("/usr/bin/other", "/no/such/directory"), std::nullopt);
}

TEST(HasDebugSwitch, AnyCaseAnywhere) {
    const struct {
        std::vector<std::string> args;
        bool on;
    } cases[] = {
        {{}, false},
        {{"/DEBUG"}, true},
        {{"/debug"}, true},
        {{"/DeBuG"}, true},
        {{"foo", "x/debugger"}, true},  // inside a longer word counts too
        {{"-debug"}, false},
        {{"/DEBU", "G"}, false},
        {{"/", "DEBUG"}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(HasDebugSwitch(c.args), c.on) << shown;
    }
}

TEST(RuntimeDir, PrivateDirectoryUnderXdgRuntimeDir) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const auto dir = RuntimeDir("tavrine");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, runtime.Path() / "tavrine");
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDir, RefusesADirectoryOpenToOthers) {
    TempDir runtime;
    fs::create_directory(runtime.Path() / "tavrine");
    fs::permissions(runtime.Path() / "tavrine", fs::perms::all);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const auto dir = RuntimeDir("tavrine");
    // Falls back to the temporary directory rather than using a directory others can write.
    ASSERT_TRUE(dir.has_value());
    EXPECT_NE(*dir, runtime.Path() / "tavrine");
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    TempDir dir;
    const fs::path lock = dir.Path() / "tavr.lock";
    {
        SingleInstance first(lock);
        ASSERT_TRUE(first.IsFirst());
        // A second process sees the lock as taken.
        const pid_t child = ::fork();
        if (child == 0) {
            SingleInstance second(lock);
            ::_exit(second.IsFirst() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SingleInstance again(lock);
    EXPECT_TRUE(again.IsFirst());
}

}  // namespace
}  // namespace tavr
