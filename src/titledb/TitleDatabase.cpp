#include "titledb/TitleDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/PosixFile.h"

namespace tavr {

namespace {

// Records per block when the file is scanned or copied: about a megabyte, large enough that
// the scan costs little more than the copy out of the page cache.
constexpr std::int64_t kBlockRecords = 256;

using RecordBytes = std::span<const std::uint8_t, kRecordLength>;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw DatabaseError(what + " " + path.string() + ": " + std::system_category().message(error));
}

// The toolkit's errors already name the step and the file.
[[noreturn]] void Fail(const std::system_error& error) {
    throw DatabaseError(error.what());
}

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

[[noreturn]] void FailNotRegular(const std::filesystem::path& path, mode_t mode) {
    throw DatabaseError("The title database " + path.string() + " is " + KindOfFile(mode) +
                        ", not a file of records.");
}

// The file a writer may change when the path is a symbolic link: a link of the user's own
// that stays in its directory leads to its target, and every write and rewrite goes there,
// so a rewrite replaces the target and the link stays a link. A link of someone else's, or
// one that leads elsewhere, could make a write land in a file the user never named: refused.
std::filesystem::path WritableTarget(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    const auto refuse = [&](const std::string& why) {
        return DatabaseError("The title database " + path.string() + " is a symbolic link " + why +
                             "; nothing is written through it.");
    };
    // Followed link by link: a link to a file not made yet must name that file, which no
    // resolution of existing paths gives.
    std::filesystem::path target = path;
    for (int links = 0; ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++links) {
        if (st.st_uid != ::geteuid()) throw refuse("of another user");
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error || links == 40) throw refuse("that cannot be followed");
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code targetError, dirError;
    target = std::filesystem::weakly_canonical(target, targetError);
    const std::filesystem::path home = std::filesystem::canonical(dir, dirError);
    if (targetError || dirError || target.parent_path() != home)
        throw refuse("that leads out of its directory");
    return target;
}

std::int64_t OffsetOf(std::int64_t recordNo) {
    return (recordNo - 1) * kRecordLength;
}

std::int64_t SizeOf(const UniqueFd& fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail("Cannot examine the title database", path, errno);
    return st.st_size;
}

std::int64_t CompleteRecords(const UniqueFd& fd, const std::filesystem::path& path) {
    return SizeOf(fd, path) / kRecordLength;
}

// One past the last record; a file without disc records appends at 2.
std::int64_t AppendPosition(std::int64_t records) {
    return std::max<std::int64_t>(records, 1) + 1;
}

std::int32_t ClampedRecordNo(std::int64_t n) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}

std::size_t ReadAt(const UniqueFd& fd, const std::filesystem::path& path,
                   std::span<std::uint8_t> data, std::int64_t offset) {
    try {
        return fd.ReadAt(data, offset);
    } catch (const std::system_error& e) {
        Fail("Cannot read the title database", path, e.code().value());
    }
}

// Reads the complete records from `first` to `last` block by block and hands each to
// `visit`(record number, bytes) until it returns false.
template <typename Visit>
void ScanRecords(const UniqueFd& fd, const std::filesystem::path& path, std::int64_t first,
                 std::int64_t last, Visit visit) {
    if (first > last) return;
    ::posix_fadvise(fd.Get(), OffsetOf(first), 0, POSIX_FADV_SEQUENTIAL);
    const std::int64_t blockRecords = std::min<std::int64_t>(kBlockRecords, last - first + 1);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockRecords * kRecordLength));
    for (std::int64_t start = first; start <= last; start += blockRecords) {
        const std::int64_t want = std::min<std::int64_t>(blockRecords, last - start + 1);
        const std::size_t got = ReadAt(
            fd, path, std::span(block.data(), static_cast<std::size_t>(want * kRecordLength)),
            OffsetOf(start));
        const std::int64_t complete = static_cast<std::int64_t>(got) / kRecordLength;
        for (std::int64_t i = 0; i < complete; ++i) {
            if (!visit(start + i, RecordBytes(block.data() + i * kRecordLength, kRecordLength)))
                return;
        }
        if (complete < want) return;  // the file shrank under a writer that ignores locks
    }
}

// The first disc record (from 2 on) holding the key, or 0. Keys of 0 or less mark empty
// slots: no disc is ever found under such a key.
std::int64_t FindKey(const UniqueFd& fd, const std::filesystem::path& path, std::int64_t records,
                     std::int32_t key) {
    std::int64_t found = 0;
    if (key <= 0) return found;
    ScanRecords(fd, path, 2, records, [&](std::int64_t n, RecordBytes bytes) {
        if (DecodeDiscLength(bytes) != key) return true;
        found = n;
        return false;
    });
    return found;
}

// The key of record n, or nullopt when there is no complete record n.
std::optional<std::int32_t> KeyOf(const UniqueFd& fd, const std::filesystem::path& path,
                                  std::int64_t n) {
    std::array<std::uint8_t, kRecordLength> bytes;
    if (n < 1 || ReadAt(fd, path, bytes, OffsetOf(n)) < bytes.size()) return std::nullopt;
    return DecodeDiscLength(bytes);
}

// File times tick coarsely (a few milliseconds on many file systems), so a write in place
// soon after another can leave the modification time as it was, and a window's change token
// would miss it. The time is then moved on by a nanosecond. Only the owner may set it; for
// anyone else the write stands as it is.
void MarkWritten(const UniqueFd& fd, const struct stat& before) {
    struct stat after {};
    if (::fstat(fd.Get(), &after) != 0) return;
    if (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return;
    std::timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    if (++times[1].tv_nsec == 1000000000) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    ::futimens(fd.Get(), times);
}

// Writes whole records from record recordNo on, chunk by chunk as `next` fills them, and
// makes them durable. On failure the file gets its old length back, so an append leaves no
// part of a record behind, and DatabaseError is thrown. With nothing to write the file is
// not touched.
template <typename NextChunk>
void WriteRecordsAt(const UniqueFd& fd, const std::filesystem::path& path, std::int64_t recordNo,
                    NextChunk next) {
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0) Fail("Cannot examine the title database", path, errno);
    const std::int64_t oldSize = before.st_size;
    const std::int64_t completeEnd = oldSize / kRecordLength * kRecordLength;
    std::int64_t offset = OffsetOf(recordNo);
    const bool appending = offset >= completeEnd;

    const auto failWith = [&](int error) {
        if (appending && ::ftruncate(fd.Get(), oldSize) != 0) {
            // Nothing more can be done; the message below names the first failure.
        }
        Fail("Cannot write to the title database", path, error);
    };

    std::vector<std::uint8_t> chunk;
    bool wrote = false;
    while (next(chunk)) {
        // Records between the last complete one and the first new one become zero bytes: in
        // a new file that is record 1, and a trailing piece shorter than a record is not kept.
        if (!wrote && offset > completeEnd) {
            if (::ftruncate(fd.Get(), completeEnd) != 0 || ::ftruncate(fd.Get(), offset) != 0)
                failWith(errno);
        }
        if (const int error = fd.WriteAt(chunk, offset)) failWith(error);
        offset += static_cast<std::int64_t>(chunk.size());
        wrote = true;
    }
    if (!wrote) return;
    // Some file systems report a full disk or a failing device only when the data reach it.
    if (::fdatasync(fd.Get()) != 0) failWith(errno);
    MarkWritten(fd, before);
}

void WriteOneRecord(const UniqueFd& fd, const std::filesystem::path& path, std::int64_t recordNo,
                    const DiscRecord& record) {
    bool done = false;
    WriteRecordsAt(fd, path, recordNo, [&](std::vector<std::uint8_t>& chunk) {
        if (std::exchange(done, true)) return false;
        const auto bytes = EncodeRecord(record);
        chunk.assign(bytes.begin(), bytes.end());
        return true;
    });
}

template <typename Discs>
void AppendRecords(const UniqueFd& fd, const std::filesystem::path& path, std::int64_t records,
                   const Discs& discs) {
    auto next = discs.begin();
    WriteRecordsAt(fd, path, AppendPosition(records), [&](std::vector<std::uint8_t>& chunk) {
        chunk.clear();
        while (next != discs.end() && chunk.size() < kBlockRecords * kRecordLength) {
            const DiscRecord& disc = *next++;
            if (disc.DiscLength <= 0) continue;
            const auto bytes = EncodeRecord(disc);
            chunk.insert(chunk.end(), bytes.begin(), bytes.end());
        }
        return !chunk.empty();
    });
}

ChangeToken TokenOf(const struct stat& st) {
    ChangeToken token;
    token.device = st.st_dev;
    token.inode = st.st_ino;
    token.size = st.st_size;
    token.modified = st.st_mtim;
    token.changed = st.st_ctim;
    return token;
}

// A rewrite killed before its rename leaves its temporary file behind. Only a rewrite of
// this database makes names of this pattern, and rewrites of it exclude each other by the
// exclusive lock that the caller holds, so whatever matches is left over.
void RemoveLeftoverCopies(const std::filesystem::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        ::unlink(it->path().c_str());
    }
}

// The new content of a database, built beside it and renamed over it by Commit; a rewrite
// that does not reach Commit leaves the database as it was and removes its copy.
class Rewrite {
  public:
    explicit Rewrite(const std::filesystem::path& target) : replace_(Start(target)) {
        buffer_.reserve(static_cast<std::size_t>(kBlockRecords * kRecordLength));
    }

    void Add(RecordBytes record) {
        buffer_.insert(buffer_.end(), record.begin(), record.end());
        if (buffer_.size() >= static_cast<std::size_t>(kBlockRecords * kRecordLength)) Flush();
    }
    void Add(const DiscRecord& record) { Add(RecordBytes(EncodeRecord(record))); }

    void Commit() {
        Flush();
        try {
            replace_.Commit();
        } catch (const std::system_error& e) {
            Fail(e);
        }
    }

  private:
    static AtomicReplace Start(const std::filesystem::path& target) {
        RemoveLeftoverCopies(target);
        try {
            return AtomicReplace(target);
        } catch (const std::system_error& e) {
            Fail(e);
        }
    }

    void Flush() {
        if (const int error = replace_.File().WriteAll(buffer_))
            Fail("Cannot write the new title database", replace_.TempPath(), error);
        buffer_.clear();
    }

    AtomicReplace replace_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

bool ChangeToken::operator==(const ChangeToken& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

class TitleDatabase::OpenFile {
  public:
    OpenFile(UniqueFd fd, const struct stat& identity) : fd_(std::move(fd)), identity_(identity) {}

    // Opens without waiting: a FIFO would block open() and every read until a writer came,
    // and a device may do anything on open. What is no regular file is refused before it is
    // opened, and again after, in case the path changed in between.
    static std::unique_ptr<OpenFile> Open(const std::filesystem::path& path, Access access) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            FailNotRegular(path, st.st_mode);
        const int flags =
            (access == Access::ReadWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_NOCTTY;
        UniqueFd fd = UniqueFd::Open(path, flags, 0666);
        if (!fd) Fail("Cannot open the title database", path, errno);
        if (::fstat(fd.Get(), &st) != 0) Fail("Cannot examine the title database", path, errno);
        if (!S_ISREG(st.st_mode)) FailNotRegular(path, st.st_mode);
        // Regular files do not wait anyway; the flag is cleared so that stays so.
        const int status = ::fcntl(fd.Get(), F_GETFL);
        if (status == -1 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) == -1)
            Fail("Cannot open the title database", path, errno);
        return std::make_unique<OpenFile>(std::move(fd), st);
    }

    const UniqueFd& Fd() const { return fd_; }
    const struct stat& Identity() const { return identity_; }

    // Locks the file that the path names now. When another program has renamed a new file
    // into place since the last operation, the old descriptor is dropped and the new file
    // opened, so that nothing is read from or written into a file that is no longer the
    // database.
    static FileLock LockCurrent(const std::filesystem::path& path, Access access,
                                std::unique_ptr<OpenFile>& file, FileLock::Kind kind);

  private:
    UniqueFd fd_;
    struct stat identity_;
};

FileLock TitleDatabase::OpenFile::LockCurrent(const std::filesystem::path& path, Access access,
                                              std::unique_ptr<OpenFile>& file,
                                              FileLock::Kind kind) {
    // A rewrite can replace the file between our check and our lock, so check again once
    // the lock is held. Another program rewriting back to back can win many rounds in a row
    // (a lock on the new file is no promise of the next turn), so give up only after a while,
    // not after a count that a fast rewriter uses up in a blink.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int attempt = 0; attempt < 100 || std::chrono::steady_clock::now() < giveUp; ++attempt) {
        if (!file) file = Open(path, access);
        {
            FileLock lock;
            try {
                lock = FileLock::Wait(file->Fd(), kind);
            } catch (const std::system_error& e) {
                Fail("Cannot lock the title database", path, e.code().value());
            }
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0) {
                if (SameFile(now, file->Identity())) return lock;
            } else if (errno != ENOENT) {
                Fail("Cannot examine the title database", path, errno);
            } else if (access == Access::ReadOnly) {
                throw DatabaseError("The title database " + path.string() + " no longer exists.");
            }
        }
        file.reset();
    }
    throw DatabaseError("The title database " + path.string() +
                        " keeps being replaced; try again later.");
}

TitleDatabase::TitleDatabase(std::filesystem::path file)
    : TitleDatabase(std::move(file), Access::ReadWrite) {}

TitleDatabase::TitleDatabase(std::filesystem::path file, Access access)
    : path_(access == Access::ReadWrite ? WritableTarget(file) : std::move(file)),
      access_(access),
      file_(OpenFile::Open(path_, access_)) {}

TitleDatabase::~TitleDatabase() = default;
TitleDatabase::TitleDatabase(TitleDatabase&&) noexcept = default;
TitleDatabase& TitleDatabase::operator=(TitleDatabase&&) noexcept = default;

const std::filesystem::path& TitleDatabase::Path() const {
    return path_;
}

void TitleDatabase::RequireWritable() const {
    if (access_ == Access::ReadOnly)
        throw DatabaseError("The title database " + path_.string() + " is open for reading only.");
}

std::int32_t TitleDatabase::RecordCount() const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    return ClampedRecordNo(CompleteRecords(file_->Fd(), path_));
}

ChangeToken TitleDatabase::Token() const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    struct stat st {};
    if (::fstat(file_->Fd().Get(), &st) != 0)
        Fail("Cannot examine the title database", path_, errno);
    return TokenOf(st);
}

bool TitleDatabase::ChangedSince(const ChangeToken& token) const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        Fail("Cannot examine the title database", path_, errno);
    }
    return !(Token() == token);
}

std::optional<DiscRecord> TitleDatabase::ReadRecord(std::int32_t n) const {
    if (n < 1) return std::nullopt;
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    std::array<std::uint8_t, kRecordLength> bytes;
    if (ReadAt(file_->Fd(), path_, bytes, OffsetOf(n)) < bytes.size()) return std::nullopt;
    return DecodeRecord(bytes);
}

TitleDatabase::FindResult TitleDatabase::FindDisc(std::int32_t length) const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    const UniqueFd& fd = file_->Fd();
    const std::int64_t records = CompleteRecords(fd, path_);
    const auto appendAt = ClampedRecordNo(AppendPosition(records));
    if (length <= 0) return {false, appendAt, {}};

    // Only the key of each record is compared; the whole record is decoded only for a match.
    FindResult result{false, appendAt, {}};
    ScanRecords(fd, path_, 2, records, [&](std::int64_t n, RecordBytes bytes) {
        if (DecodeDiscLength(bytes) != length) return true;
        result = {true, ClampedRecordNo(n), DecodeRecord(bytes)};
        return false;
    });
    return result;
}

void TitleDatabase::WriteDisc(const DiscRecord& record, std::int32_t recordNo) {
    // An empty record is never written.
    if (record.DiscLength <= 0) return;
    RequireWritable();
    if (recordNo < 2)
        throw DatabaseError("Record " + std::to_string(recordNo) +
                            " cannot hold a disc; disc records start at record 2.");
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
    WriteOneRecord(file_->Fd(), path_, recordNo, record);
}

TitleDatabase::KeyedWrite TitleDatabase::WriteDiscByKey(const DiscRecord& record,
                                                        std::int32_t recordNo, WhenGone whenGone) {
    using Outcome = KeyedWrite::Outcome;
    if (record.DiscLength <= 0) return {Outcome::kGone, 0};
    RequireWritable();
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
    const UniqueFd& fd = file_->Fd();
    if (recordNo >= 2 && KeyOf(fd, path_, recordNo) == record.DiscLength) {
        WriteOneRecord(fd, path_, recordNo, record);
        return {Outcome::kInPlace, recordNo};
    }
    const std::int64_t records = CompleteRecords(fd, path_);
    if (const std::int64_t found = FindKey(fd, path_, records, record.DiscLength); found > 0) {
        WriteOneRecord(fd, path_, found, record);
        return {Outcome::kMoved, ClampedRecordNo(found)};
    }
    if (whenGone == WhenGone::kReport) return {Outcome::kGone, 0};
    WriteOneRecord(fd, path_, AppendPosition(records), record);
    return {Outcome::kAppended, ClampedRecordNo(AppendPosition(records))};
}

TitleDatabase::NewDisc TitleDatabase::AppendNewDisc(const DiscRecord& record) {
    if (record.DiscLength <= 0) return {false, 0};
    RequireWritable();
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
    const UniqueFd& fd = file_->Fd();
    const std::int64_t records = CompleteRecords(fd, path_);
    if (const std::int64_t found = FindKey(fd, path_, records, record.DiscLength); found > 0)
        return {false, ClampedRecordNo(found)};
    WriteOneRecord(fd, path_, AppendPosition(records), record);
    return {true, ClampedRecordNo(AppendPosition(records))};
}

void TitleDatabase::AppendDiscs(std::span<const DiscRecord> discs) {
    RequireWritable();
    if (std::none_of(discs.begin(), discs.end(),
                     [](const DiscRecord& disc) { return disc.DiscLength > 0; }))
        return;
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
    AppendRecords(file_->Fd(), path_, CompleteRecords(file_->Fd(), path_), discs);
}

TitleDatabase::LoadResult TitleDatabase::LoadDiscs(std::span<const DiscRecord> discs,
                                                   bool replaceExisting) {
    RequireWritable();
    LoadResult result;
    result.existing.assign(discs.size(), 0);
    if (std::none_of(discs.begin(), discs.end(),
                     [](const DiscRecord& disc) { return disc.DiscLength > 0; })) {
        result.written = true;
        return result;
    }
    {
        const FileLock lock =
            OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
        const UniqueFd& fd = file_->Fd();
        const std::int64_t size = SizeOf(fd, path_);
        const std::int64_t records = size / kRecordLength;
        // Discs are added only to what is a title database already (or an empty file): the
        // records of any other file would be the bytes of something else, and loading into
        // it would damage it.
        if (size % kRecordLength != 0)
            throw DatabaseError("The file " + path_.string() + " is not a title database: its " +
                                std::to_string(size) + " bytes are no whole number of " +
                                std::to_string(kRecordLength) +
                                "-byte records. Nothing was loaded.");
        if (records > 0 && KeyOf(fd, path_, 1) != 0)
            throw DatabaseError("The file " + path_.string() +
                                " is not a title database: its first record is not the "
                                "reserved record. Nothing was loaded.");

        std::unordered_map<std::int32_t, std::vector<std::size_t>> byKey;
        for (std::size_t i = 0; i < discs.size(); ++i)
            if (discs[i].DiscLength > 0) byKey[discs[i].DiscLength].push_back(i);
        // The record that holds a key, by the number of that record.
        std::unordered_map<std::int64_t, std::size_t> holders;
        ScanRecords(fd, path_, 2, records, [&](std::int64_t n, RecordBytes bytes) {
            const auto it = byKey.find(DecodeDiscLength(bytes));
            if (it == byKey.end()) return true;
            for (std::size_t i : it->second)
                result.existing[i] = ClampedRecordNo(n);
            holders[n] = it->second.back();
            byKey.erase(it);  // the first record with the key is the one FindDisc finds
            return true;
        });
        if (!holders.empty() && !replaceExisting) return result;

        // Always a whole new file renamed into place, even for a plain append: a writer
        // killed midway (SIGKILL gives no chance to cut an append back) leaves the database
        // as it was, never with part of what was loaded.
        Rewrite rewrite(path_);
        if (records == 0) rewrite.Add(RecordBytes(std::array<std::uint8_t, kRecordLength>{}));
        ScanRecords(fd, path_, 1, records, [&](std::int64_t n, RecordBytes bytes) {
            if (const auto it = holders.find(n); it != holders.end())
                rewrite.Add(discs[it->second]);
            else
                rewrite.Add(bytes);
            return true;
        });
        for (std::size_t i = 0; i < discs.size(); ++i)
            if (discs[i].DiscLength > 0 && result.existing[i] == 0) rewrite.Add(discs[i]);
        rewrite.Commit();
        result.written = true;
    }
    // The lock on the old file is gone before its descriptor closes here; the next operation
    // opens the new file under the path.
    file_.reset();
    return result;
}

std::int32_t TitleDatabase::RemoveDisc(std::int32_t length) {
    RequireWritable();
    std::int32_t removed = 0;
    {
        const FileLock lock =
            OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
        const UniqueFd& fd = file_->Fd();
        // Record 1 stays as it is; disc records keep their order; the removed disc and every
        // empty slot go. Records are copied as bytes, so what is kept is kept exactly.
        Rewrite rewrite(path_);
        ScanRecords(fd, path_, 1, CompleteRecords(fd, path_),
                    [&](std::int64_t n, RecordBytes bytes) {
                        const std::int32_t key = DecodeDiscLength(bytes);
                        if (n == 1 || (key > 0 && key != length))
                            rewrite.Add(bytes);
                        else if (key == length)
                            ++removed;
                        return true;
                    });
        rewrite.Commit();
    }
    file_.reset();
    return removed;
}

void TitleDatabase::RewriteKeeping(std::span<const KeptRecord> kept, const ChangeToken& since) {
    RequireWritable();
    {
        const FileLock lock =
            OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kExclusive);
        const UniqueFd& fd = file_->Fd();
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) Fail("Cannot examine the title database", path_, errno);
        const auto changed = [this] {
            return DatabaseChangedError("The title database " + path_.string() +
                                        " was changed by another program; nothing was written.");
        };
        if (!(TokenOf(st) == since)) throw changed();
        const std::int64_t records = st.st_size / kRecordLength;
        std::vector<bool> seen(static_cast<std::size_t>(std::max<std::int64_t>(records, 0) + 1));
        for (const KeptRecord& record : kept) {
            if (record.recordNo < 2 || record.recordNo > records)
                throw DatabaseError("Record " + std::to_string(record.recordNo) +
                                    " is not a disc record of " + path_.string() + ".");
            if (seen[static_cast<std::size_t>(record.recordNo)])
                throw DatabaseError("Record " + std::to_string(record.recordNo) +
                                    " cannot be kept twice.");
            seen[static_cast<std::size_t>(record.recordNo)] = true;
        }
        if (records == 0) return;  // nothing to keep, nothing to drop

        Rewrite rewrite(path_);
        std::array<std::uint8_t, kRecordLength> first;
        if (ReadAt(fd, path_, first, OffsetOf(1)) < first.size()) throw changed();
        rewrite.Add(RecordBytes(first));
        // Neighbours kept in file order (most of a Delete) are read as one run, a block at a
        // time, rather than record by record.
        std::vector<std::uint8_t> block;
        for (std::size_t i = 0; i < kept.size();) {
            std::size_t run = 1;
            while (i + run < kept.size() && run < static_cast<std::size_t>(kBlockRecords) &&
                   kept[i + run].recordNo == kept[i].recordNo + static_cast<std::int64_t>(run))
                ++run;
            block.resize(run * kRecordLength);
            if (ReadAt(fd, path_, block, OffsetOf(kept[i].recordNo)) < block.size())
                throw changed();
            for (std::size_t j = 0; j < run; ++j) {
                const RecordBytes bytes(block.data() + j * kRecordLength, kRecordLength);
                if (DecodeDiscLength(bytes) != kept[i + j].DiscLength) throw changed();
                rewrite.Add(bytes);
            }
            i += run;
        }
        rewrite.Commit();
    }
    file_.reset();
}

TitleDatabase::DiscList TitleDatabase::ReadDiscTexts() const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    const UniqueFd& fd = file_->Fd();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail("Cannot examine the title database", path_, errno);
    DiscList list;
    list.token = TokenOf(st);
    const std::int64_t records = st.st_size / kRecordLength;
    list.discs.reserve(static_cast<std::size_t>(std::max<std::int64_t>(records - 1, 0)));
    ScanRecords(fd, path_, 2, records, [&](std::int64_t n, RecordBytes bytes) {
        list.discs.push_back(DecodeTexts(bytes));
        list.discs.back().recordNo = ClampedRecordNo(n);
        return true;
    });
    return list;
}

ChangeToken TitleDatabase::ScanDiscs(
    const std::function<void(const RecordView&, std::int32_t)>& visit) const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    const UniqueFd& fd = file_->Fd();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail("Cannot examine the title database", path_, errno);
    ScanRecords(fd, path_, 2, st.st_size / kRecordLength, [&](std::int64_t n, RecordBytes bytes) {
        visit(RecordView(bytes), ClampedRecordNo(n));
        return true;
    });
    return TokenOf(st);
}

TitleDatabase::SummaryList TitleDatabase::ReadSummaries() const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    const UniqueFd& fd = file_->Fd();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail("Cannot examine the title database", path_, errno);
    SummaryList list;
    list.token = TokenOf(st);
    const std::int64_t records = st.st_size / kRecordLength;
    list.discs.reserve(static_cast<std::size_t>(std::max<std::int64_t>(records - 1, 0)));
    ScanRecords(fd, path_, 1, records, [&](std::int64_t n, RecordBytes bytes) {
        DiscSummary summary = DecodeSummary(bytes);
        summary.recordNo = ClampedRecordNo(n);
        if (n == 1)
            list.first = std::move(summary);
        else
            list.discs.push_back(std::move(summary));
        return true;
    });
    return list;
}

std::int64_t TitleDatabase::VisitRecords(
    const std::function<void(std::int32_t, const DiscRecord&)>& visit) const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::kShared);
    const UniqueFd& fd = file_->Fd();
    const std::int64_t size = SizeOf(fd, path_);
    ScanRecords(fd, path_, 1, size / kRecordLength, [&](std::int64_t n, RecordBytes bytes) {
        visit(ClampedRecordNo(n), DecodeRecord(bytes));
        return true;
    });
    return size % kRecordLength;
}

}  // namespace tavr
