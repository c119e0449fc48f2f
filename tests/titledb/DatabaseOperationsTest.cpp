// The operations the windows build on: writes guarded by the key, the append of a new disc,
// loading, the rewrite that keeps a list, the bulk read and the change token; and files that
// are no databases at all.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseFiles.h"
#include "titledb/TitleDatabase.h"

namespace tavr {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Disc;
using testing::Encoded;
using testing::ReadBytes;
using testing::RecordOf;
using testing::RunInChild;
using testing::WriteBytes;

// Exercises a file-backed disc database in which record 1 is kept apart from the disc records
// after it, each kRecordLength bytes and found by its DiscLength key. Each test builds the file
// with the shared helpers, runs one TitleDatabase operation, and compares the whole file byte for
// byte with what it expects, so a stray write also fails. Several tests open two TitleDatabase
// objects on one path to stand for two programs. The change token from Token() links an earlier
// read to a later guarded rewrite. kZeroRecord is the all-zero record 1 that most files start
// with.
const Bytes kZeroRecord(kRecordLength, 0);
using Outcome = TitleDatabase::KeyedWrite::Outcome;
using WhenGone = TitleDatabase::WhenGone;

// Every test gets the path TAVR.DAT inside its own fresh directory, so no two tests share a file.
class DatabaseOperationsTest : public testing::TempDirTest {
  protected:
    std::filesystem::path File() const { return dir_ / "TAVR.DAT"; }

    // Record 1 and discs with the given keys, titled by key.
    static Bytes FileOf(const std::vector<std::int32_t>& keys) {
        // Keys land at record numbers 2, 3, and so on, in the order given: FileOf({100, 300}) puts
        // disc 100 at record 2 and disc 300 at record 3.
        std::vector<Bytes> records{kZeroRecord};
        for (std::int32_t key : keys)
            records.push_back(Encoded(Disc(key, "Disc " + std::to_string(key))));
        return Concat(records);
    }
    void MakeFile(const std::vector<std::int32_t>& keys) { WriteBytes(File(), FileOf(keys)); }
};

// One row of the parameterised key-guarded write. The caller holds a record number that may be
// stale, and the row says where the write must land, or that it must not happen.
struct KeyedCase {
    const char* name;
    std::vector<std::int32_t> keys;  // records 2..
    std::int32_t key;                // of the record written
    std::int32_t recordNo;           // the number the caller holds
    WhenGone whenGone;
    Outcome outcome;
    // landsAt is also the recordNo that the result must report.
    std::int32_t landsAt;  // 0: nothing written
};

void PrintTo(const KeyedCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyedWriteTest : public DatabaseOperationsTest,
                       public ::testing::WithParamInterface<KeyedCase> {};

// The whole file is compared, not only the target record, so a write at the wrong place or a
// second write also fails.
TEST_P(KeyedWriteTest, WritesWhereTheKeyIsOrReportsTheDiscGone) {
    const KeyedCase& c = GetParam();
    MakeFile(c.keys);
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    const DiscRecord edited = Disc(c.key, "Edited");
    const auto result = db.WriteDiscByKey(edited, c.recordNo, c.whenGone);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.recordNo, c.landsAt);

    Bytes expected = before;
    if (c.landsAt > 0) {
        // This is the byte offset of the target record. When landsAt is past the current end, as
        // in an append, resize first grows the expected bytes by one record. For GoneIsAppended
        // the file holds 3 records, so landsAt 4 adds the fourth.
        const auto at = static_cast<std::size_t>(c.landsAt - 1) * kRecordLength;
        expected.resize(std::max(expected.size(), at + kRecordLength));
        const Bytes bytes = Encoded(edited);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    }
    EXPECT_EQ(ReadBytes(File()), expected);
}

// In OtherDiscAtTheNumber the file is {100, 300, 200}, so record 3 holds 300 and the write follows
// key 200 to record 4. Key 0 is refused even with kAppend, and even though record 3 carries key 0.
// A recordNo of 1, or one past the end, is never trusted.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedWriteTest,
    ::testing::Values(
        KeyedCase{"StillThere", {100, 200, 300}, 200, 3, WhenGone::kReport, Outcome::kInPlace, 3},
        // Another program removed the disc before it: the number now names disc 300.
        KeyedCase{"MovedUp", {100, 300}, 300, 4, WhenGone::kReport, Outcome::kMoved, 3},
        KeyedCase{
            "OtherDiscAtTheNumber", {100, 300, 200}, 200, 3, WhenGone::kReport, Outcome::kMoved, 4},
        KeyedCase{"GoneIsReported", {100, 300}, 200, 3, WhenGone::kReport, Outcome::kGone, 0},
        KeyedCase{"GoneIsAppended", {100, 300}, 200, 3, WhenGone::kAppend, Outcome::kAppended, 4},
        KeyedCase{"NumberPastTheEnd", {100, 200}, 200, 9, WhenGone::kReport, Outcome::kMoved, 3},
        KeyedCase{"RecordOneIsNeverWritten", {100}, 100, 1, WhenGone::kReport, Outcome::kMoved, 2},
        KeyedCase{
            "FirstOfTwoWithTheKey", {100, 200, 200}, 200, 9, WhenGone::kReport, Outcome::kMoved, 3},
        KeyedCase{
            "EmptyFileAppendsAfterRecordOne", {}, 200, 2, WhenGone::kAppend, Outcome::kAppended, 2},
        KeyedCase{"NoDiscIsNeverWritten", {100, 0}, 0, 3, WhenGone::kAppend, Outcome::kGone, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With discs {100, 200} at records 2 and 3, the new disc goes after them, at record 4.
TEST_F(DatabaseOperationsTest, AppendNewDiscNeverOverwritesNorDoubles) {
    MakeFile({100, 200});
    TitleDatabase db(File());
    const auto added = db.AppendNewDisc(Disc(300, "New"));
    EXPECT_TRUE(added.appended);
    EXPECT_EQ(added.recordNo, 4);
    const Bytes after = ReadBytes(File());
    EXPECT_EQ(RecordOf(after, 4), Encoded(Disc(300, "New")));

    // A record saved meanwhile (here: the one just appended) stays as it is.
    const auto again = db.AppendNewDisc(Disc(300, "Blank again"));
    // A second append of key 300 finds the disc already there. Nothing is written, and recordNo
    // points at the existing record 4.
    EXPECT_FALSE(again.appended);
    EXPECT_EQ(again.recordNo, 4);
    EXPECT_EQ(ReadBytes(File()), after);
    // Key 0 is no disc and is never appended.
    EXPECT_FALSE(db.AppendNewDisc(Disc(0)).appended);
    EXPECT_EQ(ReadBytes(File()), after);
}

// Appending nothing leaves the file as it is, even a file shorter than one record.
TEST_F(DatabaseOperationsTest, AppendingNoDiscsTouchesNothing) {
    // The three inputs are an empty file, 100 bytes of one value, and a proper one-disc file; each
    // must be left exactly as it was.
    for (const Bytes& content : {Bytes{}, Bytes(100, 7), FileOf({100})}) {
        SCOPED_TRACE(content.size());
        WriteBytes(File(), content);
        TitleDatabase db(File());
        db.AppendDiscs({});
        // Keys 0 and -4 are not appended, so this call writes nothing either.
        db.AppendDiscs(std::vector<DiscRecord>{Disc(0), Disc(-4)});
        // A load whose only disc has key 0 reports written, yet it must leave the bytes untouched.
        const auto load = db.LoadDiscs(std::vector<DiscRecord>{Disc(0)}, false);
        EXPECT_TRUE(load.written);
        EXPECT_EQ(ReadBytes(File()), content);
    }
}

// existing runs parallel to the list passed in: 0 for a key absent from the file, otherwise the
// record number where that key already sits.
TEST_F(DatabaseOperationsTest, LoadDiscsRefusesKeysThatArePresentUnlessReplacing) {
    MakeFile({100, 200, 300});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    const std::vector<DiscRecord> discs = {Disc(400, "Four"), Disc(200, "Two again"),
                                           Disc(500, "Five")};
    const auto refused = db.LoadDiscs(discs, false);
    EXPECT_FALSE(refused.written);
    // Only disc 200 is present, at record 3. One present key is enough to refuse the whole load
    // and leave the file unchanged.
    EXPECT_EQ(refused.existing, (std::vector<std::int32_t>{0, 3, 0}));
    EXPECT_EQ(ReadBytes(File()), before);

    // With replacing, the present disc is overwritten where it is (record 3), and the others are
    // appended in list order, at records 5 and 6.
    const auto replaced = db.LoadDiscs(discs, true);
    EXPECT_TRUE(replaced.written);
    EXPECT_EQ(replaced.existing, (std::vector<std::int32_t>{0, 3, 0}));
    EXPECT_EQ(ReadBytes(File()),
              Concat({kZeroRecord, Encoded(Disc(100, "Disc 100")), Encoded(Disc(200, "Two again")),
                      Encoded(Disc(300, "Disc 300")), Encoded(Disc(400, "Four")),
                      Encoded(Disc(500, "Five"))}));

    // No key present: appended as they come.
    const auto appended = db.LoadDiscs(std::vector<DiscRecord>{Disc(600)}, false);
    EXPECT_TRUE(appended.written);
    // The file now ends at record 6, so the next disc goes to record 7.
    EXPECT_EQ(db.FindDisc(600).recordNo, 7);
}

// Delete and Reorder: record 1, then the listed records in the listed order.
TEST_F(DatabaseOperationsTest, RewriteKeepingKeepsTheListInItsOrder) {
    // A non-zero byte in record 1 shows that record 1 is copied as it stands rather than rebuilt.
    Bytes first = kZeroRecord;
    first[500] = 'R';
    WriteBytes(File(), Concat({first, Encoded(Disc(100)), Encoded(Disc(200)), Encoded(Disc(0)),
                               Encoded(Disc(300))}));
    TitleDatabase db(File());
    const auto token = db.Token();
    // Each entry pairs a record number with the key expected there. Record 3 (disc 200) is not
    // listed and so is dropped, while the key-0 record 4 is kept because it is listed.
    const std::vector<TitleDatabase::KeptRecord> kept = {{5, 300}, {2, 100}, {4, 0}};
    db.RewriteKeeping(kept, token);
    EXPECT_EQ(ReadBytes(File()),
              Concat({first, Encoded(Disc(300)), Encoded(Disc(100)), Encoded(Disc(0))}));
    EXPECT_TRUE(db.ChangedSince(token));

    // An empty list with a fresh token shrinks the file to record 1 alone.
    db.RewriteKeeping({}, db.Token());
    EXPECT_EQ(ReadBytes(File()), first);
}

// Neighbours are read as runs: a run longer than a block, runs broken by a gap, and runs
// that go backwards all come out in the listed order.
TEST_F(DatabaseOperationsTest, RewriteKeepingCopiesRunsOfNeighboursExactly) {
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 1; key <= 700; ++key)
        keys.push_back(key);
    MakeFile(keys);
    const Bytes before = ReadBytes(File());
    std::vector<TitleDatabase::KeptRecord> kept;
    // Record 1 comes first in the result, then the kept records in the order they are pushed.
    std::vector<Bytes> expected{testing::RecordOf(before, 1)};
    const auto keep = [&](std::int32_t recordNo) {
        kept.push_back({recordNo, recordNo - 1});
        expected.push_back(testing::RecordOf(before, recordNo));
    };
    // Records 400 to 701 make 302 neighbours in one run.
    for (std::int32_t n = 400; n <= 701; ++n)  // past a block of 256
        keep(n);
    // After each multiple of 50 the step is 3, so two records are skipped. For example, 50 is
    // followed by 53, and the missing 51 and 52 break the run.
    for (std::int32_t n = 2; n <= 300; n += (n % 50 == 0 ? 3 : 1))  // gaps
        keep(n);
    for (std::int32_t n = 399; n >= 380; --n)  // backwards
        keep(n);
    TitleDatabase db(File());
    db.RewriteKeeping(kept, db.Token());
    EXPECT_EQ(ReadBytes(File()), Concat(expected));
}

// Each case must throw before anything is written. A stale token, or a key that no longer matches
// its record, counts as a changed file. Listing record 1, a number past record 4, or one record
// twice raises another DatabaseError.
TEST_F(DatabaseOperationsTest, RewriteKeepingRefusesStaleOrWrongListsAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<TitleDatabase::KeptRecord> kept;
        bool changeFirst;
        bool changedError;
    };
    const Case cases[] = {
        {"file written since", {{2, 100}}, true, true},
        {"key no longer there", {{2, 100}, {3, 999}}, false, true},
        {"key no longer there inside a run", {{2, 100}, {3, 999}, {4, 300}}, false, true},
        {"record 1", {{1, 0}}, false, false},
        {"past the end", {{2, 100}, {5, 0}}, false, false},
        {"twice", {{2, 100}, {2, 100}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile({100, 200, 300});
        TitleDatabase db(File());
        const auto token = db.Token();
        // A second TitleDatabase writes record 3 after the token was taken, standing for another
        // program.
        if (c.changeFirst) TitleDatabase(File()).WriteDisc(Disc(200, "Edited elsewhere"), 3);
        const Bytes before = ReadBytes(File());
        try {
            db.RewriteKeeping(c.kept, token);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseChangedError&) {
            EXPECT_TRUE(c.changedError);
        } catch (const DatabaseError&) {
            EXPECT_FALSE(c.changedError);
        }
        // Besides the unchanged bytes, the directory must still hold only TAVR.DAT, so no other
        // file is left behind.
        EXPECT_EQ(ReadBytes(File()), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Record 3 carries key 0, and the list must still include it: every record after record 1 is
// returned, not only discs with a key.
TEST_F(DatabaseOperationsTest, ReadDiscTextsGivesEveryRecordsKeyAndTexts) {
    DiscRecord compiled = Disc(200, "Hits", 2);
    compiled.CDType = -1;
    compiled.CDArtist = "Various";
    compiled.SetTrackTitle(1, "First song");
    compiled.SetTrackArtist(2, "Singer");
    compiled.SetTrackTitle(3, "Beyond the last track");
    DiscRecord broken = Disc(300, "Broken");
    // This count is larger than a record can hold, and the read must stop at 39 track titles
    // rather than follow it.
    broken.TrackCount = 1000;
    WriteBytes(File(), Concat({kZeroRecord, Encoded(Disc(100, "Blue")), Encoded(Disc(0)),
                               Encoded(compiled), Encoded(broken)}));
    const TitleDatabase db(File(), TitleDatabase::Access::ReadOnly);
    const auto list = db.ReadDiscTexts();
    ASSERT_EQ(list.discs.size(), 4u);
    EXPECT_EQ(list.token, db.Token());

    const DiscTexts& blue = list.discs[0];
    EXPECT_EQ(blue.recordNo, 2);
    EXPECT_EQ(blue.DiscLength, 100);
    EXPECT_EQ(blue.CDTitle, "Blue");
    EXPECT_EQ(blue.TrackTitles.size(), 3u);

    EXPECT_EQ(list.discs[1].recordNo, 3);
    EXPECT_EQ(list.discs[1].DiscLength, 0);

    const DiscTexts& hits = list.discs[2];
    EXPECT_EQ(hits.recordNo, 4);
    EXPECT_EQ(hits.CDType, -1);
    EXPECT_EQ(hits.CDArtist, std::string("Various"));
    // TrackCount 2 limits the texts to two entries. Track 3's title is set but not returned, and
    // unset entries come back as empty strings.
    EXPECT_EQ(hits.TrackTitles,
              (std::vector<std::string>{std::string("First song"), std::string("")}));
    EXPECT_EQ(hits.TrackArtists,
              (std::vector<std::string>{std::string(""), std::string("Singer")}));

    EXPECT_EQ(list.discs[3].TrackCount, 1000);
    EXPECT_EQ(list.discs[3].TrackTitles.size(), 39u);
}

TEST_F(DatabaseOperationsTest, ReadSummariesGivesRecordOneApartAndEveryDiscRecord) {
    Bytes first = kZeroRecord;
    first[332] = 7;  // record 1's play count
    DiscRecord played = Disc(100, "Blue");
    played.SetPlayCount(12);
    played.SetTrackStart(1, 150);
    WriteBytes(File(), Concat({first, Encoded(played), Encoded(Disc(0)), Encoded(Disc(200, "Red")),
                               Bytes(kRecordLength / 2, 'x')}));
    const TitleDatabase db(File(), TitleDatabase::Access::ReadOnly);
    const auto list = db.ReadSummaries();
    EXPECT_EQ(list.token, db.Token());
    // Record 1 comes back apart, in first, with recordNo 1, and never appears in discs.
    ASSERT_TRUE(list.first.has_value());
    EXPECT_EQ(list.first->recordNo, 1);
    EXPECT_EQ(list.first->PlayCount, 7);
    ASSERT_EQ(list.discs.size(), 3u);  // the trailing piece is no record
    EXPECT_EQ(list.discs[0].recordNo, 2);
    EXPECT_EQ(list.discs[0].CDTitle, "Blue");
    EXPECT_EQ(list.discs[0].PlayCount, 12);
    EXPECT_EQ(list.discs[0].FirstTrackStart, 150);
    EXPECT_EQ(list.discs[1].recordNo, 3);
    EXPECT_EQ(list.discs[1].DiscLength, 0);
    EXPECT_EQ(list.discs[2].recordNo, 4);
    EXPECT_EQ(list.discs[2].DiscLength, 200);

    // After the file is truncated to zero bytes, the same object reports no record 1 and no discs.
    WriteBytes(File(), {});
    const auto empty = db.ReadSummaries();
    EXPECT_FALSE(empty.first.has_value());
    EXPECT_TRUE(empty.discs.empty());
}

// Summaries are read block by block: a file of more records than one block holds is read
// whole and in order.
TEST_F(DatabaseOperationsTest, ReadSummariesReadsPastABlock) {
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 1; key <= 600; ++key)
        keys.push_back(key);
    MakeFile(keys);
    // The 600 discs sit at records 2 to 601, and each must come back with recordNo i + 2 and its
    // own title.
    const auto list = TitleDatabase(File()).ReadSummaries();
    ASSERT_EQ(list.discs.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(list.discs[i].recordNo, static_cast<std::int32_t>(i + 2));
        ASSERT_EQ(list.discs[i].DiscLength, keys[i]);
        ASSERT_EQ(list.discs[i].CDTitle, "Disc " + std::to_string(keys[i]));
    }
}

// window and other stand for two programs on one file. window's token must notice changes made
// through other, and changes made outside any TitleDatabase.
TEST_F(DatabaseOperationsTest, ChangeTokenNoticesWritesAndReplacementsButNotReads) {
    MakeFile({100, 200});
    TitleDatabase window(File());
    TitleDatabase other(File());
    auto token = window.Token();
    EXPECT_FALSE(window.ChangedSince(token));
    (void)other.FindDisc(200);
    (void)other.ReadDiscTexts();
    // Reads through the other object, even the full text read, leave the token valid.
    EXPECT_FALSE(window.ChangedSince(token));

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps run in order on the same file, and each must be noticed on its own.
    const Step steps[] = {
        {"write in place", [&] { other.WriteDisc(Disc(200, "Edited"), 3); }},
        {"append", [&] { other.AppendNewDisc(Disc(300)); }},
        {"rewrite", [&] { other.RemoveDisc(100); }},
        {"replaced by rename",
         [&] {
             WriteBytes(dir_ / "new.DAT", FileOf({100, 200}));
             std::filesystem::rename(dir_ / "new.DAT", File());
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_TRUE(window.ChangedSince(token));
        // A fresh token is taken after each change, so the next step is checked against the
        // current state and not an older one.
        token = window.Token();
        EXPECT_FALSE(window.ChangedSince(token));
    }
    std::filesystem::remove(File());
    // Once the file is deleted, a database on a path that never existed and the window itself both
    // report a change.
    EXPECT_TRUE(TitleDatabase(dir_ / "B.DAT").ChangedSince(token));
    EXPECT_TRUE(window.ChangedSince(token));
}

// Anything but a regular file is refused at once: opening or reading a FIFO would wait for a
// writer forever. Each case runs in a child so that a hang fails the test instead of stopping it.
TEST_F(DatabaseOperationsTest, FilesThatAreNotRegularAreRefusedAtOnce) {
    // A FIFO, a directory and /dev/null are none of them regular files.
    const auto fifo = dir_ / "fifo.DAT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto directory = dir_ / "dir.DAT";
    std::filesystem::create_directory(directory);
    for (const std::filesystem::path& path :
         {fifo, directory, std::filesystem::path("/dev/null")}) {
        for (const auto access :
             {TitleDatabase::Access::ReadOnly, TitleDatabase::Access::ReadWrite}) {
            SCOPED_TRACE(path.string() +
                         (access == TitleDatabase::Access::ReadOnly ? " r" : " rw"));
            // The child exits 0 when the error names the path, 2 when it does not, and 1 when
            // nothing is thrown. RunInChild returns -1 for a hang and 100 for a child ended by a
            // signal.
            const int code = RunInChild([&] {
                try {
                    const TitleDatabase db(path, access);
                    (void)db.FindDisc(100);
                    return 1;
                } catch (const DatabaseError& e) {
                    // The refusal must name the refused path in its message.
                    return std::string(e.what()).find(path.string()) == std::string::npos ? 2 : 0;
                }
            });
            EXPECT_EQ(code, 0);
        }
    }
    // A FIFO put in the place of an open database is refused at the next operation.
    MakeFile({100});
    // The database is opened on a regular file, which is then swapped for a FIFO. So the check
    // must run again at each operation, not only on opening.
    const int code = RunInChild([&] {
        TitleDatabase db(File());
        std::filesystem::remove(File());
        // Exit code 3 tells a failed mkfifo apart from a failure of the database.
        if (::mkfifo(File().c_str(), 0600) != 0) return 3;
        try {
            (void)db.FindDisc(100);
            return 1;
        } catch (const DatabaseError&) {
            return 0;
        }
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tavr
