/*
 * Exercises the POSIX file helpers, each test in a fresh temporary directory. The cases cover
 * whole-file replacement through a temporary file, replacements that are abandoned or run side by
 * side, a replacement that fails, advisory locks between two opens of one file, and positioned
 * reads and writes. SetUp makes the directory and TearDown restores its write permission before
 * deleting it. Entries counts what is left in it, so a stray temporary file shows as a second
 * entry.
 */
#include "common/PosixFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavr {
namespace {

namespace fs = std::filesystem;

class PosixFileTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavr-posix-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern holds the path it made; the ASSERT
        // stops the test if no directory could be made.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // One entry means only the target is there; a temporary file left behind by a replacement
    // makes it two.
    int Entries() { return static_cast<int>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(PosixFileTest, ReplaceWritesTheNewContentAndLeavesNoTemporaryFile) {
    const fs::path target = dir_ / "tavr.ini";
    ReplaceFileContent(target, "old");
    ::chmod(target.c_str(), 0600);
    ReplaceFileContent(target, "new");
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the replacement keeps the target's permissions";
}

TEST_F(PosixFileTest, AbandonedReplaceLeavesTheTargetAsItWas) {
    const fs::path target = dir_ / "TAVR.DAT";
    ReplaceFileContent(target, "kept");
    {
        // The replacement leaves scope without Commit, so its half-written content must be dropped
        // along with its temporary file.
        AtomicReplace replace(target);
        ASSERT_EQ(replace.File().WriteAll("half"), 0);
    }
    EXPECT_EQ(Read(target), "kept");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(PosixFileTest, TwoReplacementsInOneDirectoryUseTheirOwnTemporaryFiles) {
    AtomicReplace a(dir_ / "A.DAT");
    AtomicReplace b(dir_ / "B.DAT");
    // Distinct temporary paths let both replacements be open at once; committing in the reverse
    // order shows neither overwrites the other's file.
    EXPECT_NE(a.TempPath(), b.TempPath());
    ASSERT_EQ(a.File().WriteAll("a"), 0);
    ASSERT_EQ(b.File().WriteAll("b"), 0);
    b.Commit();
    a.Commit();
    EXPECT_EQ(Read(dir_ / "A.DAT"), "a");
    EXPECT_EQ(Read(dir_ / "B.DAT"), "b");
}

TEST_F(PosixFileTest, ReplaceInAnUnwritableDirectoryThrowsAndChangesNothing) {
    // Root is not held back by the directory's mode bits, so the write would succeed and the
    // expectation would not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any directory";
    const fs::path target = dir_ / "tavr.ini";
    ReplaceFileContent(target, "kept");
    ::chmod(dir_.c_str(), 0500);
    EXPECT_THROW(ReplaceFileContent(target, "new"), std::system_error);
    EXPECT_EQ(Read(target), "kept");
}

TEST_F(PosixFileTest, LocksExcludeEachOtherAcrossDescriptions) {
    const fs::path path = dir_ / "lock";
    UniqueFd first = UniqueFd::Open(path, O_RDWR | O_CREAT, 0600);
    // Two separate opens give two open file descriptions, so the locks below are tested between
    // them rather than within one shared description.
    UniqueFd second = UniqueFd::Open(path, O_RDWR);
    ASSERT_TRUE(first && second);

    FileLock shared = FileLock::Wait(first, FileLock::Kind::kShared);
    // A second shared lock can be held beside the first; an exclusive one cannot while the shared
    // lock stands.
    EXPECT_TRUE(FileLock::Try(second, FileLock::Kind::kShared).Held());
    EXPECT_FALSE(FileLock::Try(second, FileLock::Kind::kExclusive).Held());
    shared.Unlock();
    FileLock exclusive = FileLock::Try(second, FileLock::Kind::kExclusive);
    EXPECT_TRUE(exclusive.Held());
    EXPECT_FALSE(FileLock::Try(first, FileLock::Kind::kShared).Held());
    // Moving hands the lock over: the moved-from object reports not held, and only unlocking moved
    // lets first take an exclusive lock.
    FileLock moved = std::move(exclusive);
    EXPECT_FALSE(exclusive.Held());
    moved.Unlock();
    EXPECT_TRUE(FileLock::Try(first, FileLock::Kind::kExclusive).Held());
}

TEST_F(PosixFileTest, ReadAtStopsAtTheEndAndWriteAtWritesEverything) {
    UniqueFd fd = UniqueFd::Open(dir_ / "data", O_RDWR | O_CREAT, 0600);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    // Writing five bytes at offset 2 of an empty file leaves two leading bytes that read back as
    // zeros; a ten-byte read returns 7, stopping at the file's end.
    ASSERT_EQ(fd.WriteAt(bytes, 2), 0);
    std::uint8_t back[10] = {};
    EXPECT_EQ(fd.ReadAt(back, 0), 7u);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[2], 1);
    EXPECT_EQ(back[6], 5);
    EXPECT_EQ(fd.Status().st_size, 7);
}

}  // namespace
}  // namespace tavr
