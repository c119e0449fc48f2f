// The database under two programs at once: every case runs the other program as a real
// process of its own, since locks and renames behave differently within one process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DatabaseFiles.h"
#include "common/Text.h"
#include "titledb/TitleDatabase.h"

namespace tavr {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Disc;
using testing::Encoded;
using testing::ReadBytes;
using testing::RunInChild;
using testing::WriteBytes;

const Bytes kZeroRecord(kRecordLength, 0);

std::string TitleOf(std::int32_t key) {
    return "Disc " + std::to_string(key);
}

class TwoProgramsTest : public testing::TempDirTest {
  protected:
    std::filesystem::path File() const { return dir_ / "TAVR.DAT"; }

    static Bytes FileOf(const std::vector<std::int32_t>& keys) {
        std::vector<Bytes> records{kZeroRecord};
        for (std::int32_t key : keys)
            records.push_back(Encoded(Disc(key, TitleOf(key))));
        return Concat(records);
    }

    // Every disc record still carries its own title: no write landed on another disc.
    void ExpectEveryRecordIsItsOwn(const std::set<std::int32_t>& keys) {
        const TitleDatabase db(File(), TitleDatabase::Access::ReadOnly);
        std::set<std::int32_t> found;
        db.VisitRecords([&](std::int32_t n, const DiscRecord& record) {
            if (n == 1) return;
            EXPECT_TRUE(found.insert(record.DiscLength).second)
                << "key " << record.DiscLength << " twice, record " << n;
            EXPECT_EQ(TrimText(record.CDTitle).substr(0, TitleOf(record.DiscLength).size()),
                      TitleOf(record.DiscLength))
                << "record " << n;
        });
        EXPECT_EQ(found, keys);
    }
};

// A window holds a record number while the user edits; meanwhile another program removes a
// disc before it. The write must reach the disc's own record, not the one now at the number.
TEST_F(TwoProgramsTest, HeldRecordNumberWritesToItsOwnDiscAfterAnotherProgramRemoves) {
    std::vector<std::int32_t> keys{100, 200, 300, 400};
    WriteBytes(File(), FileOf(keys));
    TitleDatabase editor(File());
    const auto held = editor.FindDisc(300);
    ASSERT_EQ(held.recordNo, 4);

    ASSERT_EQ(RunInChild([&] { return TitleDatabase(File()).RemoveDisc(200) == 1 ? 0 : 1; }), 0);

    DiscRecord edited = held.record;
    edited.CDTitle = TitleOf(300) + " edited";
    const auto result =
        editor.WriteDiscByKey(edited, held.recordNo, TitleDatabase::WhenGone::kReport);
    EXPECT_EQ(result.outcome, TitleDatabase::KeyedWrite::Outcome::kMoved);
    EXPECT_EQ(result.recordNo, 3);
    ExpectEveryRecordIsItsOwn({100, 300, 400});

    // Removed altogether by the other program: reported, nothing written.
    ASSERT_EQ(RunInChild([&] { return TitleDatabase(File()).RemoveDisc(300) == 1 ? 0 : 1; }), 0);
    const Bytes before = ReadBytes(File());
    EXPECT_EQ(
        editor.WriteDiscByKey(edited, result.recordNo, TitleDatabase::WhenGone::kReport).outcome,
        TitleDatabase::KeyedWrite::Outcome::kGone);
    EXPECT_EQ(ReadBytes(File()), before);
}

// The player's write-back (look up, then write by key) runs over and over in one process
// while another removes discs before it, one rewrite after another.
TEST_F(TwoProgramsTest, WriteBacksRacingRemovalsNeverLandOnAnotherDisc) {
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 1000; key < 1300; ++key)
        keys.push_back(key);
    const std::int32_t target = 1299;
    WriteBytes(File(), FileOf(keys));
    const std::filesystem::path file = File();

    const pid_t writer = ::fork();
    if (writer == 0) {
        TitleDatabase db(file);
        for (int round = 0; round < 400; ++round) {
            const auto found = db.FindDisc(target);
            if (!found.found) ::_exit(2);
            DiscRecord record = found.record;
            record.SetPlayCount(record.PlayCount() + 1);
            if (db.WriteDiscByKey(record, found.recordNo, TitleDatabase::WhenGone::kReport)
                    .outcome == TitleDatabase::KeyedWrite::Outcome::kGone)
                ::_exit(3);
        }
        ::_exit(0);
    }
    const int removed = RunInChild([&] {
        TitleDatabase db(file);
        for (std::int32_t key = 1000; key < 1040; ++key)
            if (db.RemoveDisc(key) != 1) return 1;
        return 0;
    });
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(removed, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ExpectEveryRecordIsItsOwn(std::set<std::int32_t>(keys.begin() + 40, keys.end()));
    EXPECT_EQ(TitleDatabase(File()).FindDisc(target).record.PlayCount(), 400);
}

// A new disc's look-up and append happen under one lock: two players meeting the same new
// disc at once give one record, never two.
TEST_F(TwoProgramsTest, TwoProgramsAppendingTheSameNewDiscsGiveOneRecordEach) {
    WriteBytes(File(), FileOf({}));
    const std::filesystem::path file = File();
    const auto appendAll = [file] {
        TitleDatabase db(file);
        for (std::int32_t key = 1; key <= 300; ++key)
            db.AppendNewDisc(Disc(key, TitleOf(key)));
        return 0;
    };
    const pid_t other = ::fork();
    if (other == 0) ::_exit(appendAll());
    EXPECT_EQ(RunInChild(appendAll), 0);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::set<std::int32_t> keys;
    for (std::int32_t key = 1; key <= 300; ++key)
        keys.insert(key);
    ExpectEveryRecordIsItsOwn(keys);
}

// A removal killed at any moment leaves the old database or the new one, whole; the copy
// it leaves behind goes with the next rewrite.
TEST_F(TwoProgramsTest, RemovalKilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 1; key <= 600; ++key)
        keys.push_back(key);
    const Bytes before = FileOf(keys);
    std::vector<std::int32_t> rest = keys;
    rest.erase(rest.begin() + 299);
    const Bytes after = FileOf(rest);

    // How long a removal in a child takes here, from the fork to its end, to spread the
    // kills over it.
    const std::filesystem::path file = File();
    WriteBytes(File(), before);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunInChild([&] { return TitleDatabase(file).RemoveDisc(300) == 1 ? 0 : 1; }), 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(ReadBytes(File()), after);

    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int64_t> delay(0, took.count() + 1000);
    int old = 0, replaced = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        WriteBytes(File(), before);
        const pid_t child = ::fork();
        if (child == 0) {
            TitleDatabase(file).RemoveDisc(300);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const Bytes now = ReadBytes(File());
        if (now == before)
            ++old;
        else if (now == after)
            ++replaced;
        else
            ADD_FAILURE() << "torn database of " << now.size() << " bytes";
    }
    RecordProperty("old", old);
    RecordProperty("new", replaced);

    TitleDatabase(File()).RemoveDisc(1);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"TAVR.DAT"});
}

}  // namespace
}  // namespace tavr
