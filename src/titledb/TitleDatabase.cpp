#include "titledb/TitleDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tavr {

namespace {

// The temporary copy that RemoveDisc builds beside the database.
constexpr const char* kTempName = "TAVR.TMP";

// Records per block when the file is scanned or copied: about a megabyte, large enough that
// the scan costs little more than the copy out of the page cache.
constexpr std::int64_t kBlockRecords = 256;

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw DatabaseError(what + " " + path.string() + ": " + ErrorText(error));
}

// Owns one open file descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    // Returns an unopened descriptor when open() fails; errno tells why.
    static FileDescriptor Open(const std::filesystem::path& path, int flags, mode_t mode = 0) {
        int fd;
        do {
            fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        return FileDescriptor(fd);
    }

    struct stat Status(const std::filesystem::path& path) const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) Fail("Cannot examine the title database", path, errno);
        return st;
    }

    std::int64_t Size(const std::filesystem::path& path) const { return Status(path).st_size; }

    // Reads up to size bytes at offset; fewer only at the end of the file.
    std::size_t ReadAt(std::uint8_t* data, std::size_t size, std::int64_t offset,
                       const std::filesystem::path& path) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, data + done, size - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("Cannot read the title database", path, errno);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // Returns 0 on success, else the error number.
    int WriteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return ENOSPC;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

  private:
    int fd_ = -1;
};

// Holds an advisory lock on an open file description. flock() rather than fcntl() locks,
// because fcntl() locks belong to the process: two database objects of one program would
// not exclude each other, and closing any descriptor of the file would drop the lock.
class FileLock {
  public:
    enum class Kind { Shared, Exclusive };

    FileLock(const FileDescriptor& file, Kind kind, const std::filesystem::path& path)
        : fd_(file.Get()) {
        const int operation = kind == Kind::Shared ? LOCK_SH : LOCK_EX;
        int result;
        do {
            result = ::flock(fd_, operation);
        } while (result != 0 && errno == EINTR);
        if (result != 0) Fail("Cannot lock the title database", path, errno);
    }
    ~FileLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

std::int64_t OffsetOf(std::int64_t recordNo) {
    return (recordNo - 1) * kRecordLength;
}

std::int32_t KeyAt(const std::uint8_t* record) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(record[0]) |
                                     (static_cast<std::uint32_t>(record[1]) << 8) |
                                     (static_cast<std::uint32_t>(record[2]) << 16) |
                                     (static_cast<std::uint32_t>(record[3]) << 24));
}

DiscRecord DecodeAt(const std::uint8_t* record) {
    return DecodeRecord(std::span<const std::uint8_t, kRecordLength>(record, kRecordLength));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes whole records from record recordNo on, chunk by chunk as `next` fills them, and
// makes them durable. On failure the file gets its old length back, so an append leaves no
// part of a record behind, and DatabaseError is thrown.
template <typename NextChunk>
void WriteRecordsAt(const FileDescriptor& fd, const std::filesystem::path& path,
                    std::int64_t recordNo, NextChunk next) {
    const std::int64_t oldSize = fd.Size(path);
    const std::int64_t completeEnd = oldSize / kRecordLength * kRecordLength;
    std::int64_t offset = OffsetOf(recordNo);
    const bool appending = offset >= completeEnd;

    const auto failWith = [&](int error) {
        if (appending && ::ftruncate(fd.Get(), oldSize) != 0) {
            // Nothing more can be done; the message below names the first failure.
        }
        Fail("Cannot write to the title database", path, error);
    };

    // Records between the last complete one and the first new one become zero bytes: in a
    // new file that is record 1, and a trailing piece shorter than a record is not kept.
    if (offset > completeEnd) {
        if (::ftruncate(fd.Get(), completeEnd) != 0 || ::ftruncate(fd.Get(), offset) != 0)
            failWith(errno);
    }
    std::vector<std::uint8_t> chunk;
    bool wrote = false;
    while (next(chunk)) {
        if (const int error = fd.WriteAt(chunk.data(), chunk.size(), offset)) failWith(error);
        offset += static_cast<std::int64_t>(chunk.size());
        wrote = true;
    }
    if (!wrote && offset > completeEnd && ::ftruncate(fd.Get(), oldSize) != 0) failWith(errno);
    // Some file systems report a full disk or a failing device only when the data reach it.
    if (wrote && ::fdatasync(fd.Get()) != 0) failWith(errno);
}

// Unlinks a temporary file unless it was handed over.
class TempFileGuard {
  public:
    explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void Release() { path_.clear(); }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

  private:
    std::filesystem::path path_;
};

}  // namespace

class TitleDatabase::OpenFile {
  public:
    OpenFile(FileDescriptor fd, const std::filesystem::path& path)
        : fd_(std::move(fd)), identity_(fd_.Status(path)) {
        if (!S_ISREG(identity_.st_mode))
            throw DatabaseError("The title database " + path.string() + " is not a regular file.");
    }

    static std::unique_ptr<OpenFile> Open(const std::filesystem::path& path, Access access) {
        FileDescriptor fd = access == Access::ReadWrite
                                ? FileDescriptor::Open(path, O_RDWR | O_CREAT, 0666)
                                : FileDescriptor::Open(path, O_RDONLY);
        if (!fd.IsOpen()) Fail("Cannot open the title database", path, errno);
        return std::make_unique<OpenFile>(std::move(fd), path);
    }

    const FileDescriptor& Fd() const { return fd_; }
    const struct stat& Identity() const { return identity_; }

    // Locks the file that the path names now. When another program has renamed a new file
    // into place since the last operation, the old descriptor is dropped and the new file
    // opened, so that nothing is read from or written into a file that is no longer the
    // database.
    static FileLock LockCurrent(const std::filesystem::path& path, Access access,
                                std::unique_ptr<OpenFile>& file, FileLock::Kind kind);

  private:
    FileDescriptor fd_;
    struct stat identity_;
};

FileLock TitleDatabase::OpenFile::LockCurrent(const std::filesystem::path& path, Access access,
                                              std::unique_ptr<OpenFile>& file,
                                              FileLock::Kind kind) {
    // A rewrite can replace the file between our check and our lock, so check again once
    // the lock is held; a few rounds are plenty unless something rewrites without pause.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!file) file = Open(path, access);
        {
            FileLock lock(file->Fd(), kind, path);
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
    : path_(std::move(file)), access_(access), file_(OpenFile::Open(path_, access_)) {}

TitleDatabase::~TitleDatabase() = default;
TitleDatabase::TitleDatabase(TitleDatabase&&) noexcept = default;
TitleDatabase& TitleDatabase::operator=(TitleDatabase&&) noexcept = default;

const std::filesystem::path& TitleDatabase::Path() const {
    return path_;
}

std::int32_t TitleDatabase::RecordCount() const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::Shared);
    const std::int64_t records = file_->Fd().Size(path_) / kRecordLength;
    return static_cast<std::int32_t>(std::min<std::int64_t>(records, INT32_MAX));
}

std::optional<DiscRecord> TitleDatabase::ReadRecord(std::int32_t n) const {
    if (n < 1) return std::nullopt;
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::Shared);
    std::array<std::uint8_t, kRecordLength> bytes;
    if (file_->Fd().ReadAt(bytes.data(), bytes.size(), OffsetOf(n), path_) < bytes.size())
        return std::nullopt;
    return DecodeRecord(bytes);
}

TitleDatabase::FindResult TitleDatabase::FindDisc(std::int32_t length) const {
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::Shared);
    const FileDescriptor& fd = file_->Fd();
    const std::int64_t records = fd.Size(path_) / kRecordLength;
    // One past the last record; a file without disc records appends at 2.
    const auto appendAt = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(records, 1) + 1, INT32_MAX));
    // Empty slots carry keys of 0 or less; no disc is ever found under such a key.
    if (length <= 0) return {false, appendAt, {}};

    // Only the key of each record is compared; the whole record is decoded only for a match.
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::int64_t blockRecords = std::min<std::int64_t>(kBlockRecords, records);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockRecords * kRecordLength));
    for (std::int64_t first = 2; first <= records; first += blockRecords) {
        const std::int64_t want = std::min<std::int64_t>(blockRecords, records - first + 1);
        const std::size_t got = fd.ReadAt(
            block.data(), static_cast<std::size_t>(want * kRecordLength), OffsetOf(first), path_);
        const std::int64_t complete = static_cast<std::int64_t>(got) / kRecordLength;
        for (std::int64_t i = 0; i < complete; ++i) {
            const std::uint8_t* record = block.data() + i * kRecordLength;
            if (KeyAt(record) == length)
                return {true, static_cast<std::int32_t>(first + i), DecodeAt(record)};
        }
        if (complete < want) break;  // the file shrank under a writer that ignores locks
    }
    return {false, appendAt, {}};
}

void TitleDatabase::WriteDisc(const DiscRecord& record, std::int32_t recordNo) {
    // An empty record is never written.
    if (record.DiscLength <= 0) return;
    if (access_ == Access::ReadOnly)
        throw DatabaseError("The title database " + path_.string() + " is open for reading only.");
    if (recordNo < 2)
        throw DatabaseError("Record " + std::to_string(recordNo) +
                            " cannot hold a disc; disc records start at record 2.");

    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::Exclusive);
    bool done = false;
    WriteRecordsAt(file_->Fd(), path_, recordNo, [&](std::vector<std::uint8_t>& chunk) {
        if (std::exchange(done, true)) return false;
        const auto bytes = EncodeRecord(record);
        chunk.assign(bytes.begin(), bytes.end());
        return true;
    });
}

void TitleDatabase::AppendDiscs(std::span<const DiscRecord> discs) {
    if (access_ == Access::ReadOnly)
        throw DatabaseError("The title database " + path_.string() + " is open for reading only.");
    const FileLock lock = OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::Exclusive);
    const std::int64_t records = file_->Fd().Size(path_) / kRecordLength;
    std::size_t next = 0;
    WriteRecordsAt(file_->Fd(), path_, std::max<std::int64_t>(records, 1) + 1,
                   [&](std::vector<std::uint8_t>& chunk) {
                       chunk.clear();
                       while (next < discs.size() && chunk.size() < kBlockRecords * kRecordLength) {
                           const DiscRecord& disc = discs[next++];
                           if (disc.DiscLength <= 0) continue;
                           const auto bytes = EncodeRecord(disc);
                           chunk.insert(chunk.end(), bytes.begin(), bytes.end());
                       }
                       return !chunk.empty();
                   });
}

void TitleDatabase::RemoveDisc(std::int32_t length) {
    if (access_ == Access::ReadOnly)
        throw DatabaseError("The title database " + path_.string() + " is open for reading only.");

    std::unique_ptr<OpenFile> replacement;
    {
        const FileLock lock =
            OpenFile::LockCurrent(path_, access_, file_, FileLock::Kind::Exclusive);
        const FileDescriptor& source = file_->Fd();
        const struct stat sourceStatus = source.Status(path_);
        const std::filesystem::path tempPath = path_.parent_path() / kTempName;

        // A database that is itself named TAVR.TMP cannot be rewritten through that name.
        struct stat tempStatus {};
        if (::stat(tempPath.c_str(), &tempStatus) == 0 && SameFile(tempStatus, sourceStatus))
            throw DatabaseError("Cannot rewrite the title database " + path_.string() +
                                ": it has the name of its own temporary copy.");

        if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT)
            Fail("Cannot replace the temporary file", tempPath, errno);
        FileDescriptor temp =
            FileDescriptor::Open(tempPath, O_RDWR | O_CREAT | O_EXCL, sourceStatus.st_mode & 0666);
        if (!temp.IsOpen()) Fail("Cannot create the temporary file", tempPath, errno);
        TempFileGuard guard(tempPath);

        // Record 1 stays as it is; disc records keep their order; the removed disc and every
        // empty slot go. Records are copied as bytes, so what is kept is kept exactly.
        const std::int64_t records = source.Size(path_) / kRecordLength;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(kBlockRecords * kRecordLength));
        std::vector<std::uint8_t> out;
        out.reserve(in.size());
        std::int64_t written = 0;
        for (std::int64_t first = 1; first <= records; first += kBlockRecords) {
            const std::int64_t want = std::min<std::int64_t>(kBlockRecords, records - first + 1);
            const std::size_t got = source.ReadAt(
                in.data(), static_cast<std::size_t>(want * kRecordLength), OffsetOf(first), path_);
            const std::int64_t complete = static_cast<std::int64_t>(got) / kRecordLength;
            out.clear();
            for (std::int64_t i = 0; i < complete; ++i) {
                const std::uint8_t* record = in.data() + i * kRecordLength;
                const std::int32_t key = KeyAt(record);
                if (first + i == 1 || (key > 0 && key != length))
                    out.insert(out.end(), record, record + kRecordLength);
            }
            if (const int error = temp.WriteAt(out.data(), out.size(), written))
                Fail("Cannot write the temporary file", tempPath, error);
            written += static_cast<std::int64_t>(out.size());
            if (complete < want) break;
        }
        if (::fsync(temp.Get()) != 0) Fail("Cannot write the temporary file", tempPath, errno);

        // The rename replaces the database in one step: a reader sees the old file or the
        // new one, never a missing or partial one.
        if (::rename(tempPath.c_str(), path_.c_str()) != 0)
            Fail("Cannot replace the title database with", tempPath, errno);
        guard.Release();
        // Make the rename itself durable; it has happened either way.
        const std::filesystem::path dir =
            path_.parent_path().empty() ? std::filesystem::path(".") : path_.parent_path();
        if (FileDescriptor dirFd = FileDescriptor::Open(dir, O_RDONLY | O_DIRECTORY);
            dirFd.IsOpen())
            ::fsync(dirFd.Get());
        replacement = std::make_unique<OpenFile>(std::move(temp), path_);
    }
    // The lock on the old file is gone before its descriptor closes here; a program waiting
    // for it then finds the new file under the path.
    file_ = std::move(replacement);
}

}  // namespace tavr
