/*
 * Tests TitleDatabase, a file of 3730-byte disc records. Record 1 is reserved and discs start at
 * record 2; each disc is found by its DiscLength, and a key of 0 or less marks an empty slot.
 * FindDisc returns the first match or, on a miss, the record number just past the last complete
 * record, where WriteDisc then appends. AppendDiscs adds several discs at once, and RemoveDisc
 * rewrites the whole file through a copy beside it that is renamed into place. The cases cover
 * trailing pieces shorter than a record, gaps, all-or-nothing writes under a lowered file-size
 * limit, read-only directories, access modes, locks held through another descriptor, and objects
 * that follow a file replaced under the same path.
 */
#include "titledb/TitleDatabase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "DatabaseFiles.h"

namespace tavr {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Disc;
using testing::Encoded;
using testing::ReadBytes;
using testing::RecordOf;
using testing::WriteBytes;

// Record 1 as MakeFile writes it and as the database creates it in a new file.
const Bytes kZeroRecord(kRecordLength, 0);

class TitleDatabaseTest : public testing::TempDirTest {
  protected:
    std::filesystem::path File() const { return dir_ / "TAVR.DAT"; }

    // A file of record 1 (zero bytes) followed by discs with the given keys, titled by key.
    void MakeFile(const std::vector<std::int32_t>& keys) {
        // Record numbers start at 1, so keys[i] lands in record i + 2.
        std::vector<Bytes> records{kZeroRecord};
        for (std::int32_t key : keys)
            records.push_back(Encoded(Disc(key, "Disc " + std::to_string(key))));
        WriteBytes(File(), Concat(records));
    }
};

TEST_F(TitleDatabaseTest, OpeningCreatesAnEmptyFile) {
    ASSERT_FALSE(std::filesystem::exists(File()));
    // The default access creates a missing file but writes nothing into it.
    TitleDatabase db(File());
    EXPECT_EQ(db.Path(), File());
    ASSERT_TRUE(std::filesystem::exists(File()));
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);
    EXPECT_EQ(db.RecordCount(), 0);
}

TEST_F(TitleDatabaseTest, OpeningKeepsAnExistingFile) {
    MakeFile({100, 200});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    // Record 1 plus two discs make three records.
    EXPECT_EQ(db.RecordCount(), 3);
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TitleDatabaseTest, FirstDiscInANewFileGetsAZeroRecordOne) {
    TitleDatabase db(File());
    // A new file has no record 1 yet, but a miss still points at record 2, never at 1.
    const auto miss = db.FindDisc(2345678);
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(miss.recordNo, 2);

    const DiscRecord disc = Disc(2345678, "First");
    db.WriteDisc(disc, miss.recordNo);
    const Bytes file = ReadBytes(File());
    // 2 × 3730 bytes: writing record 2 first creates a zero record 1.
    ASSERT_EQ(file.size(), 7460u);
    EXPECT_EQ(RecordOf(file, 1), kZeroRecord);
    EXPECT_EQ(RecordOf(file, 2), Encoded(disc));

    const auto hit = db.FindDisc(2345678);
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.recordNo, 2);
    EXPECT_EQ(Encoded(hit.record), Encoded(disc));
}

// A miss gives the append position, and writing there appends exactly one record.
TEST_F(TitleDatabaseTest, MissGivesAppendPositionAndWritingThereAppends) {
    // An empty key list still gives a file that holds record 1.
    const std::vector<std::vector<std::int32_t>> files = {{}, {100}, {100, 200, 300, 400}};
    for (const auto& keys : files) {
        SCOPED_TRACE(keys.size());
        MakeFile(keys);
        const std::int32_t n = static_cast<std::int32_t>(keys.size()) + 1;  // last record
        TitleDatabase db(File());
        const auto miss = db.FindDisc(999);
        EXPECT_FALSE(miss.found);
        // The append position is one past the last record, which is record count n plus one.
        EXPECT_EQ(miss.recordNo, n + 1);
        db.WriteDisc(Disc(999), miss.recordNo);
        EXPECT_EQ(std::filesystem::file_size(File()), static_cast<std::uintmax_t>(n + 1) * 3730);
        EXPECT_EQ(db.FindDisc(999).recordNo, n + 1);
    }
}

TEST_F(TitleDatabaseTest, FindDiscReturnsTheFirstOfTwoRecordsWithOneKey) {
    // Records 2 to 5 hold 100, 500, 200 and 500, so the first 500 sits in record 3.
    MakeFile({100, 500, 200, 500});
    TitleDatabase db(File());
    const auto hit = db.FindDisc(500);
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.recordNo, 3);
    EXPECT_EQ(hit.record.CDTitle.substr(0, 8), "Disc 500");
}

// Keys of 0 or less mark empty slots: never found, whatever the file holds.
TEST_F(TitleDatabaseTest, SearchForZeroOrNegativeNeverSucceeds) {
    // The file has five records, so every miss points at record 6.
    MakeFile({100, 0, -5, 200});
    TitleDatabase db(File());
    for (std::int32_t key : {0, -5, -1, INT32_MIN}) {
        const auto result = db.FindDisc(key);
        EXPECT_FALSE(result.found) << key;
        EXPECT_EQ(result.recordNo, 6) << key;
    }
    // Record 1 is never compared either, even when it carries a key.
    Bytes file = ReadBytes(File());
    file[0] = 0x39;  // record 1 now has DiscLength 57
    WriteBytes(File(), file);
    // The file was rewritten while the database was open; record 1 is still skipped even though it
    // now carries a key.
    EXPECT_FALSE(db.FindDisc(57).found);
}

TEST_F(TitleDatabaseTest, ZeroKeyRecordInTheMiddleIsSkipped) {
    MakeFile({100, 0, 200});
    TitleDatabase db(File());
    const auto hit = db.FindDisc(200);
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.recordNo, 4);
    // The miss points at 5, one past the last record, and not at the zero slot in record 3.
    EXPECT_EQ(db.FindDisc(300).recordNo, 5);
}

TEST_F(TitleDatabaseTest, FileWithOnlyRecordOneHasNoDiscs) {
    // Exactly one zero record: the count is 1 and a miss points at 2.
    WriteBytes(File(), kZeroRecord);
    TitleDatabase db(File());
    const auto miss = db.FindDisc(100);
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(miss.recordNo, 2);
    EXPECT_EQ(db.RecordCount(), 1);
}

TEST_F(TitleDatabaseTest, WriteDiscSkipsRecordsThatAreNotDiscs) {
    MakeFile({100, 200});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    for (std::int32_t key : {0, -1, INT32_MIN}) {
        // An existing record and the append position are both tried; neither write happens, and no
        // error is raised.
        db.WriteDisc(Disc(key, "Nothing"), 2);
        db.WriteDisc(Disc(key, "Nothing"), 4);
        EXPECT_EQ(ReadBytes(File()), before) << key;
    }
}

TEST_F(TitleDatabaseTest, WriteDiscRefusesRecordOneAndBelow) {
    MakeFile({100});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    for (std::int32_t n : {1, 0, -3})
        EXPECT_THROW(db.WriteDisc(Disc(100), n), DatabaseError) << n;
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TitleDatabaseTest, WriteDiscOverwritesInPlace) {
    MakeFile({100, 200, 300});
    TitleDatabase db(File());
    DiscRecord edited = Disc(200, "Edited");
    edited.SetPlayCount(4);
    // Overwriting record 3 leaves its neighbours and the file size unchanged.
    db.WriteDisc(edited, 3);
    const Bytes file = ReadBytes(File());
    ASSERT_EQ(file.size(), 4u * 3730);
    EXPECT_EQ(RecordOf(file, 3), Encoded(edited));
    EXPECT_EQ(RecordOf(file, 2), Encoded(Disc(100, "Disc 100")));
    EXPECT_EQ(RecordOf(file, 4), Encoded(Disc(300, "Disc 300")));
    // ReadRecord gives an empty result on failure, so it is checked before it is dereferenced.
    ASSERT_TRUE(db.ReadRecord(3));
    EXPECT_EQ(Encoded(*db.ReadRecord(3)), Encoded(edited));
}

// Writing beyond the end leaves zero slots in between, which are no discs.
TEST_F(TitleDatabaseTest, WriteDiscBeyondTheEndFillsTheGapWithZeroRecords) {
    MakeFile({100});
    TitleDatabase db(File());
    // Records 3 and 4 do not exist yet, so they are filled with zero bytes, which count as empty
    // slots.
    db.WriteDisc(Disc(700), 5);
    const Bytes file = ReadBytes(File());
    ASSERT_EQ(file.size(), 5u * 3730);
    EXPECT_EQ(RecordOf(file, 3), kZeroRecord);
    EXPECT_EQ(RecordOf(file, 4), kZeroRecord);
    EXPECT_EQ(db.FindDisc(700).recordNo, 5);
}

TEST_F(TitleDatabaseTest, AppendDiscsWritesAllDiscsAfterTheLastRecord) {
    TitleDatabase db(File());
    // An empty list leaves even a new file at zero bytes, without record 1.
    db.AppendDiscs({});
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);

    // The disc with key 0 is dropped; the others follow record 1, which the first append creates.
    const std::vector<DiscRecord> discs = {Disc(100, "A"), Disc(0, "Skipped"), Disc(200, "B")};
    db.AppendDiscs(discs);
    EXPECT_EQ(ReadBytes(File()),
              Concat({kZeroRecord, Encoded(Disc(100, "A")), Encoded(Disc(200, "B"))}));
    db.AppendDiscs(std::vector<DiscRecord>{Disc(300)});
    // Records 1, 100 and 200 exist, so disc 300 goes to record 4.
    EXPECT_EQ(db.FindDisc(300).recordNo, 4);
}

TEST_F(TitleDatabaseTest, AppendDiscsOnATrailingPieceReplacesIt) {
    MakeFile({100});
    Bytes file = ReadBytes(File());
    // Twenty bytes of 5 after the last record form a trailing piece shorter than a record.
    file.resize(file.size() + 20, 5);
    WriteBytes(File(), file);
    TitleDatabase db(File());
    db.AppendDiscs(std::vector<DiscRecord>{Disc(200), Disc(300)});
    // The piece is cut off, and the new discs start right after record 2.
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(100, "Disc 100")),
                                         Encoded(Disc(200)), Encoded(Disc(300))}));
}

TEST_F(TitleDatabaseTest, TitlesAreCutOrPaddedToFortyBytesInTheFile) {
    TitleDatabase db(File());
    const std::string title41 = "A title of forty-one characters, exactly.";
    ASSERT_EQ(title41.size(), 41u);
    DiscRecord disc = Disc(100, title41);
    disc.SetTrackTitle(1, "Abc");
    db.WriteDisc(disc, 2);
    const Bytes record = RecordOf(ReadBytes(File()), 2);
    // The 41-character title keeps its first 40 bytes, with no blank left over.
    EXPECT_EQ(std::string(record.begin() + 368, record.begin() + 408), title41.substr(0, 40));
    EXPECT_EQ(std::string(record.begin() + 450, record.begin() + 490),
              "Abc" + std::string(37, ' '));
    const auto back = db.ReadRecord(2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CDTitle, title41.substr(0, 40));
    EXPECT_EQ(back->TrackTitle(1), "Abc");
}

TEST_F(TitleDatabaseTest, ReadRecordStopsAtTheLastCompleteRecord) {
    MakeFile({100, 200});
    Bytes file = ReadBytes(File());
    Bytes piece = Encoded(Disc(300));
    // The piece starts with the bytes of disc 300, so its key can be read, yet it must not count
    // as a record.
    piece.resize(3000);  // a trailing piece shorter than a record
    file.insert(file.end(), piece.begin(), piece.end());
    WriteBytes(File(), file);

    TitleDatabase db(File());
    EXPECT_EQ(db.RecordCount(), 3);
    ASSERT_TRUE(db.ReadRecord(1));
    EXPECT_EQ(db.ReadRecord(1)->DiscLength, 0);
    ASSERT_TRUE(db.ReadRecord(3));
    EXPECT_EQ(db.ReadRecord(3)->DiscLength, 200);
    // Record numbers outside 1 to 3 give no record, including the piece's number 4 and values at
    // the limits of int32.
    for (std::int32_t n : {4, 5, 1000000, INT32_MAX, 0, -1, INT32_MIN})
        EXPECT_FALSE(db.ReadRecord(n)) << n;
    // A key that exists only in the piece is not found, and the miss points at 4, where the piece
    // begins.
    const auto miss = db.FindDisc(300);
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(miss.recordNo, 4);

    // Appending replaces the piece with a whole record.
    db.WriteDisc(Disc(400), 4);
    const Bytes after = ReadBytes(File());
    ASSERT_EQ(after.size(), 4u * 3730);
    EXPECT_EQ(RecordOf(after, 4), Encoded(Disc(400)));
}

TEST_F(TitleDatabaseTest, CorruptTrackCountIsReadAndFoundSafely) {
    Bytes bad = Encoded(Disc(100));
    bad[4] = 0xFF;  // TrackCount 0x7FFFFFFF
    bad[5] = 0xFF;
    bad[6] = 0xFF;
    bad[7] = 0x7F;
    WriteBytes(File(), Concat({kZeroRecord, bad}));
    TitleDatabase db(File());
    const auto hit = db.FindDisc(100);
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.record.TrackCount, INT32_MAX);
    // The stored count stays as read. SafeTrackCount clamps it to 39, and TrackStart(41) is out of
    // range and reads 0.
    EXPECT_EQ(hit.record.SafeTrackCount(), 39);
    EXPECT_EQ(hit.record.TrackStart(hit.record.SafeTrackCount() + 2), 0);
}

TEST_F(TitleDatabaseTest, FindDiscScansAcrossBlockBoundaries) {
    std::vector<std::int32_t> keys;
    for (int i = 0; i < 700; ++i)
        keys.push_back(1000 + i);
    MakeFile(keys);
    TitleDatabase db(File());
    // Indexes on either side of 255 and 511, plus the first and the last, probe the block
    // boundaries in the test name; disc i sits in record i + 2.
    for (int i : {0, 254, 255, 256, 510, 511, 512, 699}) {
        const auto hit = db.FindDisc(1000 + i);
        ASSERT_TRUE(hit.found) << i;
        EXPECT_EQ(hit.recordNo, i + 2);
        EXPECT_EQ(hit.record.CDTitle.substr(0, 9), "Disc " + std::to_string(1000 + i));
    }
    // There are 701 records, so a miss points at 702.
    EXPECT_EQ(db.FindDisc(5).recordNo, 702);
}

// One parameter set: the discs of records 2 onward, the key to remove, and the discs expected
// after the rewrite, in order.
struct RemoveCase {
    const char* name;
    std::vector<std::int32_t> keys;  // records 2..
    std::int32_t remove;
    std::vector<std::int32_t> left;
};

// Gives gtest a readable name when it prints the parameter of a failing case.
void PrintTo(const RemoveCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveDiscTest : public TitleDatabaseTest,
                       public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveDiscTest, RewritesWithoutTheDiscAndTheEmptySlots) {
    const RemoveCase& c = GetParam();
    // Record 1 carries bytes of its own, which the rewrite must keep as they are.
    Bytes first = kZeroRecord;
    // Offset 400 falls inside the CDTitle bytes of record 1.
    first[400] = 'R';
    std::vector<Bytes> records{first};
    for (std::int32_t key : c.keys)
        records.push_back(Encoded(Disc(key, "Disc " + std::to_string(key))));
    WriteBytes(File(), Concat(records));

    TitleDatabase db(File());
    db.RemoveDisc(c.remove);

    std::vector<Bytes> expected{first};
    for (std::int32_t key : c.left)
        expected.push_back(Encoded(Disc(key, "Disc " + std::to_string(key))));
    EXPECT_EQ(ReadBytes(File()), Concat(expected));
    // Only the database is left in the directory, so the copy used for the rewrite did not stay
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(db.RecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_FALSE(db.FindDisc(c.remove).found);
}

// In every case, all records of the removed key go together with the slots whose key is 0 or less,
// while record 1 and the order of the rest are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveDiscTest,
    ::testing::Values(RemoveCase{"ThirdOfFive", {100, 200, 300, 400}, 200, {100, 300, 400}},
                      RemoveCase{"BothRecordsOfOneKey", {100, 500, 200, 500}, 500, {100, 200}},
                      RemoveCase{"ZeroAndNegativeSlotsGo", {100, 0, 200, -4}, 100, {200}},
                      RemoveCase{"MissingDiscStillDropsEmptySlots", {100, 0, 200}, 999, {100, 200}},
                      RemoveCase{"LastDisc", {100}, 100, {}}, RemoveCase{"NoDiscs", {}, 100, {}},
                      // A length of 0 cannot match record 1: the rewrite only drops empty slots.
                      RemoveCase{"ZeroLengthKeepsRecordOne", {100, 0}, 0, {100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Removing from a file that has no record 1 does not create one.
TEST_F(TitleDatabaseTest, RemoveDiscOnAnEmptyFileLeavesItEmpty) {
    TitleDatabase db(File());
    db.RemoveDisc(100);
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);
}

TEST_F(TitleDatabaseTest, RemoveDiscDropsATrailingPiece) {
    MakeFile({100, 200});
    Bytes file = ReadBytes(File());
    // Ten bytes of 7 form a trailing piece, which the rewrite does not copy.
    file.resize(file.size() + 10, 7);
    WriteBytes(File(), file);
    TitleDatabase db(File());
    db.RemoveDisc(100);
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(200, "Disc 200"))}));
}

TEST_F(TitleDatabaseTest, RemoveDiscKeepsThePermissionsOfTheFile) {
    MakeFile({100, 200});
    // Owner read and write plus group read must carry over to the file that is renamed into place.
    std::filesystem::permissions(File(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
    TitleDatabase db(File());
    db.RemoveDisc(100);
    EXPECT_EQ(std::filesystem::status(File()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// A rewrite killed before its rename leaves its copy beside the database; the next rewrite
// removes it. Files of other names, the old fixed name TAVR.TMP among them, are left alone.
TEST_F(TitleDatabaseTest, RemoveDiscRemovesCopiesLeftByAKilledRewrite) {
    MakeFile({100, 200});
    // Names made of ".TAVR.DAT." and exactly six letters or digits are removed; the names below
    // differ in length, prefix or character set and must stay.
    const Bytes other(50000, 9);
    for (const char* name : {".TAVR.DAT.a1B2c3", ".TAVR.DAT.zzzzzz"})
        WriteBytes(dir_ / name, Bytes(5000, 1));
    for (const char* name :
         {"TAVR.TMP", ".TAVR.DAT.abc", ".TAVR.DAT.a1B2c3d", ".B.DAT.a1B2c3", ".TAVR.DAT.a1-2c3"})
        WriteBytes(dir_ / name, other);
    TitleDatabase db(File());
    db.RemoveDisc(200);
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(100, "Disc 100"))}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".B.DAT.a1B2c3", ".TAVR.DAT.a1-2c3", ".TAVR.DAT.a1B2c3d",
                                        ".TAVR.DAT.abc", "TAVR.DAT", "TAVR.TMP"}));
    // TAVR.TMP keeps its bytes, not only its name.
    EXPECT_EQ(ReadBytes(dir_ / "TAVR.TMP"), other);
}

// A database may itself be called TAVR.TMP: the copy has a name of its own.
TEST_F(TitleDatabaseTest, ADatabaseNamedTavrTmpCanBeRewritten) {
    const auto file = dir_ / "TAVR.TMP";
    WriteBytes(file, Concat({kZeroRecord, Encoded(Disc(100)), Encoded(Disc(200))}));
    TitleDatabase db(file);
    // The test expects 1 here, where one record of key 100 is removed, and the file keeps record 1
    // and disc 200.
    EXPECT_EQ(db.RemoveDisc(100), 1);
    EXPECT_EQ(ReadBytes(file), Concat({kZeroRecord, Encoded(Disc(200))}));
}

// Runs `body` as another user in a child process when we are root, since root writes into
// read-only directories; returns the child's exit code (0 = all expectations held).
int RunAsUnprivileged(const std::function<int()>& body) {
    // A process that is not root already obeys directory permissions, so body runs right here.
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child takes user and group 65534, and exit code 77 tells the caller to skip if it
        // cannot. _exit ends the child without running atexit handlers or gtest teardown in the
        // forked copy.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal reports 100, which fails the test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(TitleDatabaseTest, RemoveDiscInAReadOnlyDirectoryThrowsAndKeepsTheFile) {
    MakeFile({100, 200, 300});
    const Bytes before = ReadBytes(File());
    // As root, the directory and the file go to user 65534, so the child owns the file it writes
    // but may not create entries in the directory.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(File().c_str(), 65534, 65534), 0);
    }
    // With no write permission on the directory, the copy cannot be created, so RemoveDisc must
    // fail before the file is touched.
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const std::filesystem::path file = File();
    // The body returns 0 on success and 1, 2 or 3 to say which check failed, since gtest
    // expectations made in a forked child would not reach the parent.
    const int result = RunAsUnprivileged([&file] {
        TitleDatabase db(file);
        try {
            db.RemoveDisc(200);
            return 1;
        } catch (const DatabaseError& e) {
            // The error message must name the path of the database.
            if (std::string(e.what()).find(file.string()) == std::string::npos) return 2;
        }
        // The open database still works after the failure.
        if (!db.FindDisc(200).found || db.FindDisc(300).recordNo != 4) return 3;
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(File()), before);
    // No copy is left behind after the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
}

// Lowers the largest file this process may write, as a full disk would: writes beyond it
// fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // Ignoring SIGXFSZ keeps an oversize write from ending the test process; the old handler and
    // limit are saved for the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit and the handler when the scope ends, before the test reads the file
    // again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    sighandler_t old_handler_;
};

TEST_F(TitleDatabaseTest, FullDiskDuringRemoveDiscKeepsTheFile) {
    MakeFile({100, 200, 300, 400});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    {
        // The copy would need record 1 and three discs, four records in all, more than the two
        // this limit allows.
        FileSizeLimit limit(2 * kRecordLength);
        EXPECT_THROW(db.RemoveDisc(200), DatabaseError);
    }
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
    // The kept file still has disc 400 in record 5.
    EXPECT_EQ(db.FindDisc(400).recordNo, 5);
}

TEST_F(TitleDatabaseTest, FullDiskDuringAnAppendLeavesNoPartOfTheRecord) {
    MakeFile({100, 200});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File());
    {
        // This leaves room for one more record and 100 bytes. Writing record 5 or 9 also needs
        // zero gap records, and three appended discs need three records, so each of the three
        // writes exceeds the limit.
        FileSizeLimit limit(before.size() + kRecordLength + 100);
        EXPECT_THROW(db.WriteDisc(Disc(300), 5), DatabaseError);
        EXPECT_THROW(db.WriteDisc(Disc(300), 9), DatabaseError);
        // Several discs go in together or not at all, even when the first ones would fit.
        const std::vector<DiscRecord> discs(3, Disc(400));
        EXPECT_THROW(db.AppendDiscs(discs), DatabaseError);
    }
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TitleDatabaseTest, OpeningInAMissingDirectoryThrows) {
    // A missing directory cannot hold a new file, so the constructor throws.
    EXPECT_THROW(TitleDatabase(dir_ / "missing" / "TAVR.DAT"), DatabaseError);
}

TEST_F(TitleDatabaseTest, ReadOnlyAccessNeverCreatesOrWrites) {
    // Read-only access neither creates a missing file nor opens it: the constructor throws and no
    // file appears.
    EXPECT_THROW(TitleDatabase(File(), TitleDatabase::Access::ReadOnly), DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(File()));

    MakeFile({100});
    const Bytes before = ReadBytes(File());
    TitleDatabase db(File(), TitleDatabase::Access::ReadOnly);
    EXPECT_TRUE(db.FindDisc(100).found);
    // In read-only mode, writes throw instead of being skipped.
    EXPECT_THROW(db.WriteDisc(Disc(200), 3), DatabaseError);
    EXPECT_THROW(db.RemoveDisc(100), DatabaseError);
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TitleDatabaseTest, ADirectoryIsNotADatabase) {
    // A directory at the path fails in both access modes.
    std::filesystem::create_directory(File());
    EXPECT_THROW(TitleDatabase(File(), TitleDatabase::Access::ReadOnly), DatabaseError);
    EXPECT_THROW(TitleDatabase{File()}, DatabaseError);
}

// Two programs have the file open; one removes a disc (a new file takes the path), the
// other then writes. The write must reach the new file, never the replaced one.
TEST_F(TitleDatabaseTest, WriteAfterAnotherObjectRewroteTheFileLandsInTheNewFile) {
    MakeFile({100, 200, 300});
    // Two objects on one path stand in for two programs.
    TitleDatabase player(File());
    TitleDatabase manager(File());
    ASSERT_EQ(player.FindDisc(300).recordNo, 4);  // the player's descriptor is in use

    // Keep the old file reachable to see whether anything still writes into it.
    const auto oldFile = dir_ / "old.DAT";
    // The hard link keeps the old file reachable after the rename replaces the path.
    std::filesystem::create_hard_link(File(), oldFile);
    const Bytes oldBytes = ReadBytes(oldFile);

    manager.RemoveDisc(200);
    const auto miss = player.FindDisc(400);
    // After the removal, three records remain (1, 100 and 300), so the append position is 4.
    EXPECT_EQ(miss.recordNo, 4);  // the player sees the shorter file
    player.WriteDisc(Disc(400, "New"), miss.recordNo);
    DiscRecord edited = Disc(300, "Edited");
    // In the new file, disc 300 has moved from record 4 to record 3.
    player.WriteDisc(edited, player.FindDisc(300).recordNo);

    EXPECT_EQ(ReadBytes(oldFile), oldBytes);
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(100, "Disc 100")),
                                         Encoded(edited), Encoded(Disc(400, "New"))}));
    // The manager sees the player's append.
    EXPECT_EQ(manager.FindDisc(400).recordNo, 4);
}

TEST_F(TitleDatabaseTest, ObjectFollowsAFileReplacedByAnyRename) {
    MakeFile({100});
    TitleDatabase db(File());
    ASSERT_TRUE(db.FindDisc(100).found);
    MakeFile({200});  // writes a new file under another name and renames it into place
    const auto other = dir_ / "other.DAT";
    WriteBytes(other, Concat({kZeroRecord, Encoded(Disc(300))}));
    // A second replacement by a plain rename: the database must read the newest file at the path.
    std::filesystem::rename(other, File());
    EXPECT_FALSE(db.FindDisc(100).found);
    EXPECT_TRUE(db.FindDisc(300).found);
}

TEST_F(TitleDatabaseTest, DeletedFileIsCreatedAgainOnTheNextWrite) {
    MakeFile({100});
    TitleDatabase db(File());
    std::filesystem::remove(File());
    // With the file gone, the miss points at 2, and the write creates the file again with a zero
    // record 1.
    db.WriteDisc(Disc(200), db.FindDisc(200).recordNo);
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(200))}));
}

TEST_F(TitleDatabaseTest, MovedObjectKeepsWorking) {
    MakeFile({100});
    TitleDatabase first(File());
    // The object it was moved into keeps the open file and its path.
    TitleDatabase second(std::move(first));
    EXPECT_TRUE(second.FindDisc(100).found);
    // third opens B.DAT first, and the move assignment must replace it with TAVR.DAT.
    TitleDatabase third(dir_ / "B.DAT");
    third = std::move(second);
    EXPECT_EQ(third.Path(), File());
    third.WriteDisc(Disc(200), 3);
    // Record 3 was appended to TAVR.DAT, so the write did not go to B.DAT.
    EXPECT_EQ(std::filesystem::file_size(File()), 3u * kRecordLength);
}

// Writers wait for a reader's lock held by another program; readers wait for a writer's.
TEST_F(TitleDatabaseTest, OperationsWaitForTheLockOfAnotherProgram) {
    struct Case {
        const char* name;
        int heldLock;
        std::function<void(TitleDatabase&)> operation;
    };
    const Case cases[] = {
        {"WriteDisc waits for a reader", LOCK_SH,
         [](TitleDatabase& db) { db.WriteDisc(Disc(300), 4); }},
        {"RemoveDisc waits for a reader", LOCK_SH, [](TitleDatabase& db) { db.RemoveDisc(100); }},
        {"FindDisc waits for a writer", LOCK_EX, [](TitleDatabase& db) { (void)db.FindDisc(300); }},
    };
    // Each case starts from a fresh two-disc file, since WriteDisc and RemoveDisc change it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile({100, 200});
        TitleDatabase db(File());
        // A separate open description, as another program would hold; flock locks on two
        // descriptions conflict even within one process.
        const int other = ::open(File().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, c.heldLock), 0);
        std::atomic<bool> done{false};
        // The operation runs on a thread, so the test can see it blocked.
        std::thread worker([&] {
            c.operation(db);
            done = true;
        });
        // Give the operation every chance to run; it must still be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // After 100 ms the operation must still be waiting for the lock.
        EXPECT_FALSE(done.load());
        ::flock(other, LOCK_UN);
        // Releasing the lock lets the operation finish, and join waits for it.
        worker.join();
        EXPECT_TRUE(done.load());
        ::close(other);
    }
}

}  // namespace
}  // namespace tavr
