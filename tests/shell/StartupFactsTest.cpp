/*
 * Checks the startup decisions about where the player keeps its files: which directory
 * FindProgramDir picks, where the default database lies, which paths count as writable, where the
 * user's data, shared files and helpers are found, the debug switch, the private runtime directory
 * and the single-instance lock. Writability is passed to FindProgramDir and DefaultDatabaseBeside
 * as a predicate, so most tests fix the answer with Writable or ReadOnly instead of changing real
 * permissions. The SystemInstall fixture builds an installed prefix under one temporary tree and
 * the user's home under another, so what a test does to the home cannot reach the install.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/ProgramDir.h"
#include "shell/SingleInstance.h"

namespace tavr {
namespace {

using test::TempDir;

namespace fs = std::filesystem;

// Fixed answers for the writability predicate: every directory open, or every directory closed.
bool Writable(const fs::path&) {
    return true;
}
bool ReadOnly(const fs::path&) {
    return false;
}

// An executable named exactly tavr in a directory the predicate calls writable gives its own
// directory, and the data directory given beside it is not even created.
TEST(FindProgramDir, ExecutableNamedTavrInAWritableDirectoryGivesThatDirectory) {
    TempDir here;
    EXPECT_EQ(FindProgramDir("/opt/tavrine/bin/tavr", here.Path(), here.Path() / "data", Writable),
              fs::path("/opt/tavrine/bin"));
    EXPECT_FALSE(fs::exists(here.Path() / "data"));
}

// A different name, suffix or case does not count as tavr, so the current directory is used, even
// one called read-only and with no data directory at all.
TEST(FindProgramDir, OtherNamesFallBackToTheCurrentDirectory) {
    TempDir here;
    for (const char* exe : {"/usr/bin/tavr-debug", "/opt/x/TAVR", "/opt/x/tavr.exe"}) {
        EXPECT_EQ(FindProgramDir(exe, here.Path(), std::nullopt, ReadOnly), here.Path()) << exe;
    }
}

// With no tavr executable to go by and a current directory that does not exist, there is nothing
// to return.
TEST(FindProgramDir, AnUnlistableCurrentDirectoryIsNotFound) {
    EXPECT_EQ(FindProgramDir("/usr/bin/other", "/no/such/directory", std::nullopt, Writable),
              std::nullopt);
}

// A system install: <prefix>/bin/tavr, its first tavr.ini in <prefix>/share/tavrine, the
// executable's directory closed to the user.
class SystemInstall : public ::testing::Test {
  protected:
    SystemInstall() {
        fs::create_directories(Prefix() / "bin");
        fs::create_directories(Prefix() / "share/tavrine");
        test::WriteBytes(Prefix() / "share/tavrine/tavr.ini", kFirstIni);
    }
    fs::path Prefix() const { return root_.Path() / "usr"; }
    fs::path Tavr() const { return Prefix() / "bin/tavr"; }
    // Under home_, not root_, so the user's files and the install never share a tree.
    fs::path DataDir() const { return home_.Path() / ".local/share/tavrine"; }
    static constexpr const char* kFirstIni = "[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n";

    TempDir root_;
    TempDir home_;
};

TEST_F(SystemInstall, AClosedDirectoryGivesTheUsersDataDirectoryWithAFirstTavrIni) {
    // ReadOnly closes the executable's directory, so the choice falls to the data directory, which
    // gets a copy of the installed tavr.ini.
    const auto dir = FindProgramDir(Tavr(), root_.Path(), DataDir(), ReadOnly);
    ASSERT_EQ(dir, DataDir());
    EXPECT_EQ(test::ReadBytes(DataDir() / "tavr.ini"), kFirstIni);
    // Made private, parents included, and nothing else left behind.
    for (const fs::path& made : {home_.Path() / ".local", DataDir()}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // The only entry is tavr.ini.
    EXPECT_EQ(std::distance(fs::directory_iterator(DataDir()), fs::directory_iterator()), 1);
    // The install itself is untouched.
    EXPECT_FALSE(fs::exists(Prefix() / "bin/tavr.ini"));
}

// A tavr.ini already in the data directory is kept byte for byte, not overwritten by the installed
// one.
TEST_F(SystemInstall, TheUsersOwnTavrIniIsNeverReplaced) {
    fs::create_directories(DataDir());
    test::WriteBytes(DataDir() / "tavr.ini", "[Settings]\nInstalled=0\n");
    ASSERT_EQ(FindProgramDir(Tavr(), root_.Path(), DataDir(), ReadOnly), DataDir());
    EXPECT_EQ(test::ReadBytes(DataDir() / "tavr.ini"), "[Settings]\nInstalled=0\n");
}

TEST_F(SystemInstall, WithoutAnInstalledTavrIniTheDirectoryIsMadeButNoSettings) {
    // The installation check then tells the user to reinstall, as for any broken install.
    fs::remove(Prefix() / "share/tavrine/tavr.ini");
    ASSERT_EQ(FindProgramDir(Tavr(), root_.Path(), DataDir(), ReadOnly), DataDir());
    EXPECT_TRUE(fs::is_directory(DataDir()));
    EXPECT_FALSE(fs::exists(DataDir() / "tavr.ini"));
}

// No data directory to be had: nothing is found, and the reason names what failed, where,
// and the system's word for it.
TEST_F(SystemInstall, NoUsableDataDirectoryIsNotFoundAndSaysWhy) {
    // spoil breaks the home before the call; noDataDir passes no data directory at all; said lists
    // substrings the reason must contain; rootPassesIt marks a case that root's permission bypass
    // would let succeed.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        bool noDataDir;
        std::vector<std::string> said;
        bool rootPassesIt = false;  // root may write any directory
    };
    const std::string local = (home_.Path() / ".local").string();
    const Case cases[] = {
        {"no HOME", [] {}, true, {(Prefix() / "bin").string(), "XDG_DATA_HOME nor HOME"}},
        {"a file where a parent must be",
         [&] { test::WriteBytes(home_.Path() / ".local", ""); },
         false,
         {"Cannot make the directory " + local + "/share", DataDir().string(), "Not a directory"}},
        {"a file where the directory must be",
         [&] {
             // The parent exists, but a plain file sits at the data directory's own path.
             fs::create_directories(DataDir().parent_path());
             test::WriteBytes(DataDir(), "");
         },
         false,
         {"Cannot use " + DataDir().string() + " as a directory"}},
        {"a parent closed to the user",
         [&] {
             // Read and search but no write on .local, so making share below it fails with EACCES.
             fs::create_directories(home_.Path() / ".local");
             fs::permissions(home_.Path() / ".local",
                             fs::perms::owner_read | fs::perms::owner_exec);
         },
         false,
         {"Cannot make the directory " + local + "/share", "Permission denied"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores the missing write bit, so that case cannot fail for root and is skipped.
        if (c.rootPassesIt && ::geteuid() == 0) continue;
        // Each case starts from an empty home: permissions are reopened first so remove_all can
        // descend into a .local an earlier case closed.
        fs::permissions(home_.Path(), fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(home_.Path())) {
            fs::permissions(entry.path(), fs::perms::owner_all);
            fs::remove_all(entry.path());
        }
        c.spoil();
        std::string why;
        const std::optional<fs::path> dataDir =
            c.noDataDir ? std::nullopt : std::optional<fs::path>(DataDir());
        // The reason is filled through the last argument, why.
        EXPECT_EQ(FindProgramDir(Tavr(), root_.Path(), dataDir, ReadOnly, &why), std::nullopt);
        for (const std::string& part : c.said)
            EXPECT_NE(why.find(part), std::string::npos) << why;
        // Asked to make the directory (last argument true), the default database fails the same
        // way.
        EXPECT_EQ(DefaultDatabaseBeside(Prefix() / "bin", dataDir, ReadOnly, true), std::nullopt);
    }
    // Reopens .local after the last case, since TempDir's destructor reopens only its top
    // directory and could not remove a closed .local below it.
    fs::permissions(home_.Path() / ".local", fs::perms::owner_all);
}

// Every program opens the same database when given no file: the player's, in the directory
// it keeps its files in. Naming it makes nothing; using it makes the directory.
TEST_F(SystemInstall, TheDefaultDatabaseIsThePlayersOwn) {
    // Only naming the database (false) returns its path in the data directory without creating
    // that directory.
    EXPECT_EQ(DefaultDatabaseBeside(Prefix() / "bin", DataDir(), ReadOnly, false),
              DataDir() / "TAVR.DAT");
    EXPECT_FALSE(fs::exists(DataDir()));
    // With true the directory is made and given the first tavr.ini, as FindProgramDir does.
    EXPECT_EQ(DefaultDatabaseBeside(Prefix() / "bin", DataDir(), ReadOnly, true),
              DataDir() / "TAVR.DAT");
    EXPECT_EQ(test::ReadBytes(DataDir() / "tavr.ini"), kFirstIni);
    // A writable executable directory takes the database beside the executable instead.
    EXPECT_EQ(DefaultDatabaseBeside(Prefix() / "bin", DataDir(), Writable, true),
              Prefix() / "bin/TAVR.DAT");
}

// A temporary directory of one's own is writable; /usr/bin, /usr/local/bin and a missing path are
// not.
TEST(UserMayWrite, OwnDirectoryYesSystemDirectoriesNo) {
    TempDir own;
    EXPECT_TRUE(UserMayWrite(own.Path()));
    // Even root keeps its hands off /usr.
    EXPECT_FALSE(UserMayWrite("/usr/bin"));
    EXPECT_FALSE(UserMayWrite("/usr/local/bin"));
    EXPECT_FALSE(UserMayWrite("/no/such/directory"));
}

TEST(UserMayWrite, ADirectoryClosedToTheUserIsNotWritable) {
    TempDir dir;
    const fs::path closed = dir.Path() / "bin";
    fs::create_directory(closed);
    // Without root, dropping the owner's write bit is enough to close the directory.
    if (::geteuid() != 0) {
        fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(UserMayWrite(closed));
        return;
    }
    // Root passes every permission bit; an immutable directory is closed even to root.
    const std::string chattr = "chattr +i '" + closed.string() + "' 2>/dev/null";
    if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "chattr +i is not possible here";
    // The answer is taken before chattr -i, so the immutable flag is removed even when the
    // expectation then fails and TempDir can still delete the directory.
    const bool writable = UserMayWrite(closed);
    std::system(("chattr -i '" + closed.string() + "'").c_str());
    EXPECT_FALSE(writable);
}

// Each case sets XDG_DATA_HOME and HOME directly, unset as nullptr; only an absolute XDG_DATA_HOME
// wins, and HOME must be absolute too, or there is no directory.
TEST(UserDataDir, XdgDataHomeElseHome) {
    const struct {
        const char* xdg;
        const char* home;
        std::optional<fs::path> dir;
    } cases[] = {
        {"/x/data", "/home/u", fs::path("/x/data/tavrine")},
        {nullptr, "/home/u", fs::path("/home/u/.local/share/tavrine")},
        {"", "/home/u", fs::path("/home/u/.local/share/tavrine")},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {"data", "/home/u", fs::path("/home/u/.local/share/tavrine")},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserDataDir(c.xdg, c.home), c.dir)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// A directory holding demo.cue and tavr-cdaudio serves as both the shared-files and the helper
// directory.
TEST(InstalledFiles, BesideTheExecutableElseUnderThePrefix) {
    TempDir tree;
    const fs::path build = tree.Path() / "build/bin";
    fs::create_directories(build);
    test::WriteBytes(build / "demo.cue", "");
    test::WriteBytes(build / "tavr-cdaudio", "");
    // A build tree or portable copy holds everything in one directory.
    EXPECT_EQ(SharedFilesDir(build), build);
    EXPECT_EQ(HelperDir(build), build);
    // An install spreads them over the prefix.
    EXPECT_EQ(SharedFilesDir("/usr/bin"), fs::path("/usr/share/tavrine"));
    // libexec/tavrine beside bin maps back to the same share/tavrine under the prefix.
    EXPECT_EQ(SharedFilesDir("/usr/libexec/tavrine"), fs::path("/usr/share/tavrine"));
    EXPECT_EQ(HelperDir("/opt/t/bin"), fs::path("/opt/t/libexec/tavrine"));
    // Anything else keeps the executable's directory.
    EXPECT_EQ(SharedFilesDir("/opt/t"), fs::path("/opt/t"));
    EXPECT_EQ(HelperDir("/opt/t"), fs::path("/opt/t"));
}

// /debug is matched in any case as a substring of one argument; a dash does not count, and neither
// does the word split over two arguments.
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
    // Mode 0777 makes the existing directory open to everyone, which RuntimeDir must not use.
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
        // The inner block lets first's destructor release the lock before again takes it.
        SingleInstance first(lock);
        ASSERT_TRUE(first.IsFirst());
        // A second process sees the lock as taken.
        const pid_t child = ::fork();
        if (child == 0) {
            // Runs in a forked process, so the lock is tried by a different process; exit status 0
            // means the lock was seen as taken.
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
