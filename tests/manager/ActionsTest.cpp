// The manager's actions on real database files: opening, selecting, copying with the
// questions, deleting, reordering, exporting, and refusing to act on a stale list.
#include "manager/Actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "../titledb/DatabaseFiles.h"
#include "common/Text.h"

namespace tavr::manager {
namespace {

using tavr::testing::Disc;

// Answers from a script, and a record of what was asked.
class ScriptedQuestions : public Questions {
  public:
    // The scripted answers are given in order, one per question.
    explicit ScriptedQuestions(std::deque<Answer> answers = {}) : answers_(std::move(answers)) {}
    Answer Ask(QuestionMode mode, const std::string& title) override {
        asked.push_back({mode, title});
        // A question beyond the script fails the test and is answered No, so the action can still
        // finish.
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected question about " << title;
            return Answer::kNo;
        }
        const Answer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    // Every question asked, in order, with its mode and title.
    std::vector<std::pair<QuestionMode, std::string>> asked;

  private:
    std::deque<Answer> answers_;
};

class ManagerActions : public tavr::testing::TempDirTest {
  protected:
    std::filesystem::path Make(const std::string& name, const std::vector<DiscRecord>& discs) {
        // A new database file in the test directory, holding the given discs after record 1.
        const auto path = dir_ / name;
        TitleDatabase db(path);
        db.AppendDiscs(discs);
        return path;
    }
    // Keys of the file's disc records, in record order.
    static std::vector<std::int32_t> Keys(const std::filesystem::path& path) {
        std::vector<std::int32_t> keys;
        TitleDatabase(path).VisitRecords([&](std::int32_t n, const DiscRecord& r) {
            // Record 1 is skipped, and each later record is listed by its DiscLength, which serves
            // as its key.
            if (n >= 2) keys.push_back(r.DiscLength);
        });
        return keys;
    }
    static Selection Rows(const Browser& browser, std::initializer_list<std::int32_t> keys) {
        // The selection is in the browser's row order; a row is marked when its disc length is
        // among the keys, and keys that match no row mark nothing.
        Selection selection(browser.Count());
        for (std::size_t row = 0; row < browser.Count(); ++row)
            for (std::int32_t key : keys)
                if (browser.Entries()[row].discLength == key) selection[row] = true;
        return selection;
    }
    static std::vector<std::string> Texts(const Browser& browser) {
        std::vector<std::string> texts;
        for (const auto& entry : browser.Entries())
            texts.push_back(entry.text);
        return texts;
    }
};

TEST_F(ManagerActions, OpensAndListsSortedEntries) {
    std::vector<DiscRecord> discs;
    // Keys 1000 to 1011 get titles from "Disc l" down to "Disc a", so title order runs against
    // file order.
    for (int i = 0; i < 12; ++i)
        discs.push_back(Disc(1000 + i, "Disc " + std::string(1, static_cast<char>('l' - i))));
    discs[0].CDArtist = "Band";
    // "apple" is expected to come before every "Disc" title.
    discs[1].CDTitle = "apple";
    Browser browser;
    ASSERT_EQ(browser.Open(Make("a.dat", discs)), Browser::OpenResult::kOpened);
    EXPECT_EQ(browser.Count(), 12u);
    EXPECT_EQ(browser.Entries().front().text, "apple");
    EXPECT_EQ(browser.Entries()[1].text, "Disc a");
    // An artist is shown in brackets after the title; key 1000 was stored first, so it is record
    // 2.
    EXPECT_EQ(browser.Entries().back().text, "Disc l (Band)");
    EXPECT_EQ(browser.Entries().back().recordNo, 2);
    for (std::size_t row = 0; row < browser.Count(); ++row)
        EXPECT_EQ(browser.RowOfRecord(browser.Entries()[row].recordNo), static_cast<int>(row));
}

TEST_F(ManagerActions, RefusesInvalidFilesAndBecomesEmpty) {
    struct Case {
        const char* name;
        std::function<void(std::vector<DiscRecord>&, DiscRecord&)> spoil;
    } cases[] = {
        {"playcount_in_record1", [](auto&, DiscRecord& first) { first.SetPlayCount(3); }},
        {"tracks41", [](auto& discs, DiscRecord&) { discs[1].TrackCount = 41; }},
        {"type2", [](auto& discs, DiscRecord&) { discs[0].CDType = 2; }},
        {"negative_start", [](auto& discs, DiscRecord&) { discs[1].SetTrackStart(1, -5); }},
    };
    for (const auto& c : cases) {
        std::vector<DiscRecord> discs = {Disc(1000, "A"), Disc(2000, "B")};
        // A default record stands as record 1. The file is written as raw bytes so that a spoiled
        // record reaches the disk as it is.
        DiscRecord first;
        c.spoil(discs, first);
        std::vector<tavr::testing::Bytes> parts = {tavr::testing::Encoded(first)};
        for (const auto& d : discs)
            parts.push_back(tavr::testing::Encoded(d));
        const auto path = dir_ / c.name;
        tavr::testing::WriteBytes(path, tavr::testing::Concat(parts));
        Browser browser;
        // A good file is opened first, so the refused Open must also drop the list it had.
        ASSERT_EQ(browser.Open(Make("good.dat", {Disc(5, "x")})), Browser::OpenResult::kOpened);
        EXPECT_EQ(browser.Open(path), Browser::OpenResult::kNotValid) << c.name;
        EXPECT_FALSE(browser.Loaded());
        EXPECT_EQ(browser.Count(), 0u);
    }
}

TEST_F(ManagerActions, KnowsItsFileUnderAnyName) {
    const auto path = Make("a.dat", {Disc(1000)});
    std::filesystem::create_symlink(path, dir_ / "link.dat");
    Browser browser;
    ASSERT_EQ(browser.Open(path), Browser::OpenResult::kOpened);
    // A symlink and a path with "." both name the opened file, while a different file with the
    // same content does not.
    EXPECT_TRUE(browser.IsFile(dir_ / "link.dat"));
    EXPECT_TRUE(browser.IsFile(dir_ / "." / "a.dat"));
    EXPECT_FALSE(browser.IsFile(Make("b.dat", {Disc(1000)})));
}

TEST_F(ManagerActions, ReadOnlyFileIsListedAndRefusesChangesWithAMessage) {
    const auto path = Make("ro.dat", {Disc(1000, "A"), Disc(2000, "B")});
    // Read permission only, for every class of user.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Root may write any file: the browser then runs as nobody, in a process of its own.
    const int code = tavr::testing::RunInChild([&] {
        // Root ignores file permissions, so it drops to uid 65534 first. Each failing step returns
        // its own code: 10 root could not be dropped, 11 the open failed, 12 the count was wrong,
        // 13 Delete did not throw.
        if (::geteuid() == 0 && ::setuid(65534) != 0) return 10;
        Browser browser;
        if (browser.Open(path) != Browser::OpenResult::kOpened) return 11;
        if (browser.Count() != 2) return 12;
        ScriptedQuestions yes({Answer::kYesToAll});
        try {
            Delete(browser, SelectAll(browser), yes);
            return 13;
        } catch (const DatabaseError&) {
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    // The refused delete left both discs in the file.
    EXPECT_EQ(Keys(path), (std::vector<std::int32_t>{1000, 2000}));
}

TEST_F(ManagerActions, SelectAllInvertAndUnique) {
    Browser left, right;
    left.Open(Make("l.dat", {Disc(1, "a"), Disc(2, "b"), Disc(3, "c"), Disc(4, "d")}));
    right.Open(Make("r.dat", {Disc(2, "b"), Disc(4, "d"), Disc(9, "z")}));
    EXPECT_EQ(SelectAll(left), Selection(4, true));
    EXPECT_EQ(Invert(Selection{true, false, true, false}), (Selection{false, true, false, true}));
    // Left's rows run a, b, c, d (keys 1 to 4); keys 1 and 3 are not in right, so rows 0 and 2 are
    // marked. Right's rows are b, d, z, and only z (key 9) is missing from left.
    EXPECT_EQ(SelectUnique(left, right), (Selection{true, false, true, false}));
    EXPECT_EQ(SelectUnique(right, left), (Selection{false, false, true}));
    EXPECT_FALSE(AnySelected(Selection(3, false)));
}

TEST_F(ManagerActions, CopyAppendsNewDiscsWithoutAskingAndAsksForDuplicates) {
    struct Case {
        const char* name;
        std::deque<Answer> answers;
        int questions;
        std::vector<std::string> titles;  // of keys 2, 3, 4 in the destination afterwards
    } cases[] = {
        {"yes_to_all", {Answer::kYesToAll}, 1, {"new2", "new3", "new4"}},
        {"no_to_all", {Answer::kNoToAll}, 1, {"old2", "old3", "old4"}},
        {"yes_no_yes", {Answer::kYes, Answer::kNo, Answer::kYes}, 3, {"new2", "old3", "new4"}},
        {"no_then_yes_to_all", {Answer::kNo, Answer::kYesToAll}, 2, {"old2", "new3", "new4"}},
    };
    for (const auto& c : cases) {
        Browser from, to;
        DiscRecord notADisc = Disc(0, "empty slot");
        from.Open(Make(std::string(c.name) + "_from.dat",
                       {Disc(1, "new1"), Disc(2, "new2"), Disc(3, "new3"), Disc(4, "new4")}));
        const auto toPath = Make(std::string(c.name) + "_to.dat",
                                 {Disc(2, "old2"), Disc(3, "old3"), Disc(4, "old4")});
        to.Open(toPath);
        ScriptedQuestions questions(c.answers);
        // Key 1 is new and is appended without a question. Keys 2, 3 and 4 each meet an existing
        // disc and ask kOverwrite, unless a to-all answer settles the ones after it.
        const CopyResult result = Copy(from, to, SelectAll(from), questions);
        EXPECT_EQ(result.outcome, Outcome::kDone) << c.name;
        EXPECT_EQ(static_cast<int>(questions.asked.size()), c.questions) << c.name;
        for (const auto& [mode, title] : questions.asked)
            EXPECT_EQ(mode, QuestionMode::kOverwrite);
        TitleDatabase db(toPath);
        // Overwritten discs keep their records, and the new disc is appended after them.
        EXPECT_EQ(Keys(toPath), (std::vector<std::int32_t>{2, 3, 4, 1})) << c.name;
        for (int key = 2; key <= 4; ++key)
            EXPECT_EQ(TrimText(db.FindDisc(key).record.CDTitle), c.titles[key - 2])
                << c.name << key;
        EXPECT_EQ(to.Count(), 4u) << "the destination is listed again";
    }
}

TEST_F(ManagerActions, CopyAsksForASecondDiscOfTheSameKeyAndSkipsNonDiscs) {
    // Two source records share a key: the second meets the first in the destination.
    using namespace tavr::testing;
    const auto fromPath = dir_ / "from.dat";
    // Raw bytes, because two records share key 7 and two have keys 0 and -4.
    WriteBytes(fromPath,
               Concat({Encoded(DiscRecord{}), Encoded(Disc(7, "first")), Encoded(Disc(7, "second")),
                       Encoded(Disc(0, "slot")), Encoded(Disc(-4, "negative"))}));
    Browser from, to;
    from.Open(fromPath);
    const auto toPath = Make("to.dat", {Disc(100)});
    to.Open(toPath);
    ScriptedQuestions questions({Answer::kYes});
    // The first 7 is appended without a question, and the second 7 then meets it and asks once;
    // Yes overwrites it. Keys 0 and -4 are not discs and are not copied.
    Copy(from, to, SelectAll(from), questions);
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(Keys(toPath), (std::vector<std::int32_t>{100, 7}));
    EXPECT_EQ(TrimText(TitleDatabase(toPath).FindDisc(7).record.CDTitle), "second");
}

TEST_F(ManagerActions, DeleteAsksAndKeepsTheRestInOrder) {
    const auto path =
        Make("d.dat", {Disc(1, "a"), Disc(2, "b"), Disc(3, "c"), Disc(4, "d"), Disc(5, "e")});
    // The original bytes are restored before each case, so every case deletes from the same five
    // discs.
    const auto before = tavr::testing::ReadBytes(path);
    struct Case {
        std::deque<Answer> answers;
        int asked;
        std::vector<std::int32_t> keys;
    } cases[] = {
        {{Answer::kNoToAll}, 1, {1, 2, 3, 4, 5}},
        {{Answer::kNo, Answer::kYes, Answer::kNo}, 3, {1, 2, 3, 5}},
        {{Answer::kYesToAll}, 1, {1, 3}},
    };
    for (const auto& c : cases) {
        tavr::testing::WriteBytes(path, before);
        Browser browser;
        browser.Open(path);
        ScriptedQuestions questions(c.answers);
        // The marked rows are keys 2, 4 and 5, which are asked about in record order.
        const DeleteResult result = Delete(browser, Rows(browser, {2, 4, 5}), questions);
        EXPECT_EQ(result.outcome, Outcome::kDone);
        ASSERT_EQ(static_cast<int>(questions.asked.size()), c.asked);
        EXPECT_EQ(questions.asked[0].first, QuestionMode::kDelete);
        EXPECT_EQ(questions.asked[0].second, "b") << "asked in record order";
        EXPECT_EQ(Keys(path), c.keys);
        EXPECT_EQ(browser.Count(), c.keys.size());
        const auto after = tavr::testing::ReadBytes(path);
        // The file shrinks to one record per remaining disc plus record 1, and record 1's bytes
        // stay as they were.
        EXPECT_EQ(after.size(), (c.keys.size() + 1) * kRecordLength);
        EXPECT_EQ(tavr::testing::RecordOf(after, 1), tavr::testing::RecordOf(before, 1));
    }
}

TEST_F(ManagerActions, ReorderIsStableByPlayCount) {
    std::vector<DiscRecord> discs = {Disc(1), Disc(2), Disc(3), Disc(4)};
    const int counts[] = {0, 5, 2, 5};
    for (int i = 0; i < 4; ++i)
        discs[i].SetPlayCount(counts[i]);
    const auto path = Make("r.dat", discs);
    Browser browser;
    browser.Open(path);
    // The highest count comes first, and ties keep file order: 2 and 4 (5 each), then 3 (2), then
    // 1 (0).
    EXPECT_EQ(Reorder(browser), Outcome::kDone);
    EXPECT_EQ(Keys(path), (std::vector<std::int32_t>{2, 4, 3, 1}));
    EXPECT_EQ(browser.Entries()[static_cast<std::size_t>(browser.RowOfRecord(2))].discLength, 2);
}

// The order comes from the play counts the list read; a count the player wrote since then
// makes Reorder list the file again instead, and the next Reorder follows the new count.
TEST_F(ManagerActions, ReorderFollowsAPlayCountWrittenAfterTheListWasRead) {
    std::vector<DiscRecord> discs = {Disc(1), Disc(2), Disc(3)};
    discs[1].SetPlayCount(4);
    const auto path = Make("played.dat", discs);
    Browser browser;
    browser.Open(path);
    // Another writer stores disc 3 with a count of 9 at record 4 after the list was read.
    DiscRecord played = discs[2];
    played.SetPlayCount(9);
    TitleDatabase(path).WriteDisc(played, 4);
    // The list no longer matches the file, so nothing moves and the file is listed again.
    EXPECT_EQ(Reorder(browser), Outcome::kChanged);
    EXPECT_EQ(Keys(path), (std::vector<std::int32_t>{1, 2, 3}));
    // The fresh list gives 3 (9), then 2 (4), then 1 (0).
    EXPECT_EQ(Reorder(browser), Outcome::kDone);
    EXPECT_EQ(Keys(path), (std::vector<std::int32_t>{3, 2, 1}));
    // Record 2 now holds disc 3, with the count the other writer gave it.
    EXPECT_EQ(TitleDatabase(path).ReadRecord(2)->PlayCount(), 9);
}

TEST_F(ManagerActions, ActsOnNothingWhenTheFileChangedSinceItWasListed) {
    const std::vector<DiscRecord> discs = {Disc(1, "a"), Disc(2, "b"), Disc(3, "c")};
    struct Case {
        const char* name;
        std::function<bool(Browser&, Browser&)> act;  // true when it reported the change
    } cases[] = {
        {"delete",
         [](Browser& b, Browser&) {
             ScriptedQuestions none;
             return Delete(b, SelectAll(b), none).outcome == Outcome::kChanged;
         }},
        {"reorder", [](Browser& b, Browser&) { return Reorder(b) == Outcome::kChanged; }},
        {"copy_from",
         [](Browser& b, Browser& other) {
             ScriptedQuestions none;
             return Copy(b, other, SelectAll(b), none).outcome == Outcome::kChanged;
         }},
        {"export",
         [this](Browser& b, Browser& other) {
             // Default export options, with the output file in the test directory.
             return Export(b, SelectAll(b), {}, dir_ / "out.csv", other).status ==
                    ExportResult::Status::kChanged;
         }},
    };
    for (const auto& c : cases) {
        const auto path = Make(std::string(c.name) + ".dat", discs);
        Browser browser, other;
        browser.Open(path);
        other.Open(Make(std::string(c.name) + "_other.dat", {Disc(50)}));
        // Another program removes disc 1 after the list was read: record 2 is disc 2 now.
        TitleDatabase(path).RemoveDisc(1);
        // The file as the other writer left it; no action may change these bytes.
        const auto changed = tavr::testing::ReadBytes(path);
        EXPECT_TRUE(c.act(browser, other)) << c.name;
        EXPECT_EQ(tavr::testing::ReadBytes(path), changed) << c.name;
        // Each action lists the changed file again, which now has two discs.
        EXPECT_EQ(browser.Count(), 2u) << c.name << ": listed again";
        // The other browser's file is never written to.
        EXPECT_EQ(Keys(other.Path()), (std::vector<std::int32_t>{50})) << c.name;
    }
}

TEST_F(ManagerActions, ExportWritesTheSelectionInListOrderAndRefusesDatabases) {
    Browser left, right;
    const auto leftPath = Make("l.dat", {Disc(2, "b"), Disc(1, "a"), Disc(3, "c")});
    left.Open(leftPath);
    right.Open(Make("r.dat", {Disc(9)}));
    const auto out = dir_ / "out.csv";
    ExportOptions options{ExportFormat::kCommaSeparated, false, false};
    // Keys 2 and 1 are titles "b" and "a"; the list is sorted a, b, c, so "a" is exported before
    // "b".
    ASSERT_EQ(Export(left, Rows(left, {2, 1}), options, out, right).status,
              ExportResult::Status::kDone);
    // Each title is quoted and ends in CR LF.
    EXPECT_EQ(tavr::testing::ReadBytes(out),
              (tavr::testing::Bytes{'"', 'a', '"', '\r', '\n', '"', 'b', '"', '\r', '\n'}));

    std::filesystem::create_symlink(right.Path(), dir_ / "right_link.dat");
    const auto rightBytes = tavr::testing::ReadBytes(right.Path());
    // A path that reaches right's file through a symlink, and left's own path, are both refused as
    // databases.
    EXPECT_EQ(Export(left, SelectAll(left), options, dir_ / "right_link.dat", right).status,
              ExportResult::Status::kIsDatabase);
    EXPECT_EQ(Export(left, SelectAll(left), options, leftPath, right).status,
              ExportResult::Status::kIsDatabase);
    // Right's file was not touched by the refused exports.
    EXPECT_EQ(tavr::testing::ReadBytes(right.Path()), rightBytes);
    // An output path in a directory that does not exist cannot be created.
    EXPECT_EQ(
        Export(left, SelectAll(left), options, dir_ / "no" / "such" / "dir.csv", right).status,
        ExportResult::Status::kCannotCreate);
}

}  // namespace
}  // namespace tavr::manager
