// The player and the manager on one database at once, as two processes: the player's
// write-back (look-up, then the write guarded by the key) and its appends of new discs run in
// a child process while the manager deletes and reorders. No disc may be lost or doubled, and
// every write-back the player saw succeed must be in the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "../titledb/DatabaseFiles.h"
#include "manager/Actions.h"

namespace tavr::manager {
namespace {

using tavr::testing::Disc;

constexpr std::int32_t kDiscs = 400;
constexpr int kWriteBacks = 600;
constexpr std::int32_t kNewKeys = 1000000;  // keys of the discs the player meets anew

class YesToAll : public Questions {
    Answer Ask(QuestionMode, const std::string&) override { return Answer::kYesToAll; }
};

// The player: a write-back of a known disc, and now and then a new disc, with the file open
// all the time as the player keeps it. Writes "key count" per key whose write-back landed, and
// "new key" per appended disc.
int PlayerProcess(const std::filesystem::path& path, const std::filesystem::path& report) {
    TitleDatabase db(path);
    std::map<std::int32_t, int> landed;
    std::vector<std::int32_t> appended;
    for (int i = 0; i < kWriteBacks; ++i) {
        const std::int32_t key = 1 + (i * 37) % kDiscs;
        const auto found = db.FindDisc(key);
        if (found.found) {
            DiscRecord written = found.record;
            written.SetPlayCount(written.PlayCount() + 1);
            const auto result =
                db.WriteDiscByKey(written, found.recordNo, TitleDatabase::WhenGone::kReport);
            if (result.outcome != TitleDatabase::KeyedWrite::Outcome::kGone) ++landed[key];
        }
        if (i % 25 == 0 && db.AppendNewDisc(Disc(kNewKeys + i, "new")).appended)
            appended.push_back(kNewKeys + i);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    std::ofstream out(report);
    for (const auto& [key, count] : landed)
        out << "key " << key << " " << count << "\n";
    for (std::int32_t key : appended)
        out << "new " << key << "\n";
    return out ? 0 : 1;
}

class SharedFile : public tavr::testing::TempDirTest {};

TEST_F(SharedFile, PlayerWriteBacksAndManagerRewritesLoseAndDoubleNothing) {
    const auto path = dir_ / "TAVR.DAT";
    {
        std::vector<DiscRecord> discs;
        for (std::int32_t key = 1; key <= kDiscs; ++key)
            discs.push_back(Disc(key, "Disc " + std::to_string(key)));
        TitleDatabase(path).AppendDiscs(discs);
    }
    const auto report = dir_ / "player.txt";
    const pid_t player = ::fork();
    if (player == 0) {
        // An exception must not run on into this process's copy of the test, whose clean-up
        // would remove the shared directory under the manager.
        int code = 3;
        try {
            code = PlayerProcess(path, report);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "player process: %s\n", e.what());
        }
        ::_exit(code);
    }

    // The manager: delete ten discs, reorder, again, until the player is done.
    std::set<std::int32_t> deleted;
    int deletes = 0, reorders = 0, refused = 0;
    int status = 0;
    bool playerRuns = true;
    for (std::int32_t next = 1; playerRuns; next += 97) {
        Browser browser;
        ASSERT_EQ(browser.Open(path), Browser::OpenResult::kOpened);
        Selection selection(browser.Count());
        std::set<std::int32_t> chosen;
        for (std::int32_t k = 0; k < 10; ++k)
            chosen.insert(1 + (next + k * 13) % kDiscs);
        for (std::size_t row = 0; row < browser.Count(); ++row)
            selection[row] = chosen.contains(browser.Entries()[row].discLength);
        YesToAll answers;
        const DeleteResult result = Delete(browser, selection, answers);
        if (result.outcome == Outcome::kDone) {
            ++deletes;
            deleted.insert(chosen.begin(), chosen.end());
        } else {
            ++refused;
        }
        if (Reorder(browser) == Outcome::kDone)
            ++reorders;
        else
            ++refused;
        playerRuns = ::waitpid(player, &status, WNOHANG) == 0;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(deletes, 0);
    EXPECT_GT(reorders, 0);

    std::map<std::int32_t, int> landed;
    std::set<std::int32_t> appended;
    std::ifstream in(report);
    for (std::string kind; in >> kind;) {
        std::int32_t key = 0;
        int count = 0;
        in >> key;
        if (kind == "key") {
            in >> count;
            landed[key] = count;
        } else {
            appended.insert(key);
        }
    }
    std::map<std::int32_t, int> inFile;  // key -> play count
    std::map<std::int32_t, int> copies;
    TitleDatabase(path).VisitRecords([&](std::int32_t n, const DiscRecord& record) {
        if (n == 1) return;
        ++copies[record.DiscLength];
        inFile[record.DiscLength] = record.PlayCount();
    });
    for (const auto& [key, count] : copies)
        EXPECT_EQ(count, 1) << "disc " << key << " doubled";
    for (std::int32_t key = 1; key <= kDiscs; ++key) {
        if (deleted.contains(key)) {
            EXPECT_FALSE(inFile.contains(key)) << "deleted disc " << key << " is back";
            continue;
        }
        ASSERT_TRUE(inFile.contains(key)) << "disc " << key << " lost";
        EXPECT_EQ(inFile[key], landed.contains(key) ? landed[key] : 0)
            << "write-backs of disc " << key << " lost";
    }
    for (std::int32_t key : appended)
        EXPECT_TRUE(inFile.contains(key)) << "new disc " << key << " lost";
    EXPECT_EQ(inFile.size(), kDiscs - deleted.size() + appended.size());
    RecordProperty("deletes", deletes);
    RecordProperty("reorders", reorders);
    RecordProperty("refused_as_changed", refused);
}

}  // namespace
}  // namespace tavr::manager
