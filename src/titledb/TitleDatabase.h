// The title database file: fixed-length disc records addressed by record number from 1,
// record 1 reserved. Nothing is cached; every operation reads the file again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "titledb/DiscRecord.h"

namespace tavr {

// Carries a message that can be shown to the user as it stands.
class DatabaseError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

// The file was replaced or changed since the moment a caller's record numbers were taken;
// the caller reloads instead of acting on them.
class DatabaseChangedError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// What the file was at one moment: which file the path named, its size and its times. Every
// write, append or rewrite made through this class gives a different token; other tools'
// writes in place are noticed as finely as the file system's clock ticks.
struct ChangeToken {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = -1;
    std::timespec modified{}, changed{};

    bool operator==(const ChangeToken& other) const;
};

// Another program may have the same file open. Every operation takes an advisory lock on the
// file (shared to read, exclusive to write) and first checks that the path still names the
// file it holds open; when a rewrite has renamed a new file into place, it opens that one.
// Rewrites build the new file under a name of their own beside the database and rename it
// into place, so the database is never missing or torn and two rewrites never meet.
class TitleDatabase {  // OpenDatabase = the constructor (creates the file)
  public:
    enum class Access { ReadWrite, ReadOnly };

    // ReadWrite creates a missing file. ReadOnly never creates or writes anything: a missing
    // file throws, and every write throws. A path that names anything but a regular file (a
    // FIFO, a directory, a device) throws at once, without waiting on it. For ReadWrite, a
    // symbolic link is followed only when it is the user's own and leads to a file in its own
    // directory; every write and rewrite then goes to that file (a rewrite replaces the
    // target, the link stays). Any other link throws.
    explicit TitleDatabase(std::filesystem::path file);  // throws DatabaseError
    TitleDatabase(std::filesystem::path file, Access access);
    ~TitleDatabase();
    TitleDatabase(TitleDatabase&&) noexcept;
    TitleDatabase& operator=(TitleDatabase&&) noexcept;
    TitleDatabase(const TitleDatabase&) = delete;
    TitleDatabase& operator=(const TitleDatabase&) = delete;

    std::optional<DiscRecord> ReadRecord(std::int32_t n) const;  // nullopt past the end

    struct FindResult {
        bool found;
        std::int32_t recordNo;
        DiscRecord record;
    };
    FindResult FindDisc(std::int32_t length) const;  // on miss recordNo = append position

    // Writes at recordNo whatever it holds. Skips DiscLength <= 0; throws DatabaseError (also
    // for record numbers below 2). A record number held across a rewrite by another program
    // can name another disc by now: use WriteDiscByKey for those.
    void WriteDisc(const DiscRecord& record, std::int32_t recordNo);

    // A write guarded by the key, under one exclusive lock: when record recordNo still holds
    // record.DiscLength it is written there; otherwise at the first record that holds it;
    // when none does, the record is appended or nothing is written, as `whenGone` says.
    enum class WhenGone { kAppend, kReport };
    struct KeyedWrite {
        enum class Outcome { kInPlace, kMoved, kAppended, kGone } outcome;
        std::int32_t recordNo;  // where the record now is; 0 when gone
    };
    // A record with DiscLength <= 0 is no disc and is never written (kGone).
    KeyedWrite WriteDiscByKey(const DiscRecord& record, std::int32_t recordNo, WhenGone whenGone);

    // Appends a disc met for the first time, unless a record with its key is there by now (a
    // record saved meanwhile is neither overwritten nor doubled); look-up and append under
    // one exclusive lock.
    struct NewDisc {
        bool appended;
        std::int32_t recordNo;  // the appended record, or the one that already held the key
    };
    NewDisc AppendNewDisc(const DiscRecord& record);

    // Appends every disc with DiscLength > 0 after the last record, in one step: all of them
    // are written or, on failure (DatabaseError), none. No discs: the file is not touched.
    void AppendDiscs(std::span<const DiscRecord> discs);

    // Puts discs into the file under one exclusive lock. existing[i] is the record that held
    // discs[i]'s key beforehand (the first, as FindDisc finds it), 0 if none. Without
    // replaceExisting nothing is written when any key is present (written is false); with it
    // those records are overwritten in place and the rest appended, all in one atomic step:
    // a new file renamed into place, so a writer killed midway leaves the file as it was.
    // Throws DatabaseError, writing nothing, for a file that is not a title database (a size
    // that is no whole number of records, or a record 1 with a key).
    struct LoadResult {
        bool written = false;
        std::vector<std::int32_t> existing;
    };
    LoadResult LoadDiscs(std::span<const DiscRecord> discs, bool replaceExisting);

    // Atomic rewrite; throws DatabaseError and leaves the file unchanged on failure. Returns
    // how many records held the length.
    std::int32_t RemoveDisc(std::int32_t length);

    // Atomic rewrite to record 1 followed by exactly these records, in this order (Delete
    // and Reorder). Each is named by its number and key as the caller read them at `since`;
    // throws DatabaseChangedError, writing nothing, when the file changed since then or a
    // record no longer holds its key, and DatabaseError for a number past the end, below 2,
    // or given twice.
    struct KeptRecord {
        std::int32_t recordNo;
        std::int32_t DiscLength;
    };
    void RewriteKeeping(std::span<const KeptRecord> records, const ChangeToken& since);

    // Every record from 2 on, empty slots included (DiscLength <= 0), read and decoded in one
    // pass under one lock, with the token of the file it was read from.
    struct DiscList {
        ChangeToken token;
        std::vector<DiscTexts> discs;
    };
    DiscList ReadDiscTexts() const;

    // Calls visit(record, n) for every complete record n from 2 on, empty slots included, in
    // one pass under one shared lock, the bytes seen in place and gone after the call.
    // Returns the token of the file that was read.
    ChangeToken ScanDiscs(const std::function<void(const RecordView&, std::int32_t)>& visit) const;

    // Every complete record summarised (DiscSummary) in one pass under one shared lock, with
    // the token of the file it was read from: what a list of many discs, its checks and a
    // reorder by play count need, without the track texts.
    struct SummaryList {
        ChangeToken token;
        std::optional<DiscSummary> first;  // record 1; none in an empty file
        std::vector<DiscSummary> discs;    // records 2 on, empty slots included
    };
    SummaryList ReadSummaries() const;

    // Calls visit(n, record) for every complete record from 1 on, in one pass under one
    // shared lock. Returns the size of a trailing piece shorter than a record (0 if none).
    std::int64_t VisitRecords(
        const std::function<void(std::int32_t, const DiscRecord&)>& visit) const;

    ChangeToken Token() const;
    // True when the path names another file than the token's, or the file was written since.
    bool ChangedSince(const ChangeToken& token) const;

    std::int32_t RecordCount() const;  // complete records, record 1 included
    const std::filesystem::path& Path() const;

  private:
    class OpenFile;  // the descriptor and its lock
    void RequireWritable() const;
    std::filesystem::path path_;
    Access access_ = Access::ReadWrite;
    mutable std::unique_ptr<OpenFile> file_;
};

}  // namespace tavr
