/*
 * Wraps POSIX descriptors, flock locks and rename-based file replacement. UniqueFd owns a
 * descriptor and closes it on Reset or destruction. FileLock keeps only the descriptor number of a
 * UniqueFd, so that UniqueFd must stay open while the lock is held. AtomicReplace creates a
 * temporary file that callers write through File(); Commit then fsyncs it, renames it over the
 * target and fsyncs the directory, and ReplaceFileContent runs that sequence for one string.
 * Failures throw std::system_error through ThrowErrno, except in the write helpers, which return
 * an error number.
 */
#include "common/PosixFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tavr {

namespace {

// The path is appended only when it is non-empty; Status and ReadAt pass {}, so their message
// carries only `what`.
[[noreturn]] void ThrowErrno(int error, std::string_view what, const std::filesystem::path& path) {
    std::string message(what);
    if (!path.empty()) message += " " + path.string();
    throw std::system_error(error, std::system_category(), message);
}

}  // namespace

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Moving into an object that already owns a descriptor closes the old one through Reset.
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
}

UniqueFd UniqueFd::Open(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        // O_CLOEXEC is always added, so descriptors are not inherited by programs started with
        // exec.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// The caller takes over the descriptor; this object will no longer close it.
int UniqueFd::Release() {
    return std::exchange(fd_, -1);
}

void UniqueFd::Reset(int fd) {
    // close(2) releases the descriptor even when it reports EINTR; retrying would close a
    // descriptor another thread may have opened meanwhile.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

struct stat UniqueFd::Status(std::string_view what) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ThrowErrno(errno, what, {});
    return st;
}

// pread leaves the file offset alone, so ReadAt calls do not disturb the position that WriteAll
// writes at. The loop refills until the span is full and stops short only when pread returns 0 at
// the end of the file.
std::size_t UniqueFd::ReadAt(std::span<std::uint8_t> data, std::int64_t offset) const {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(fd_, data.data() + done, data.size() - done,
                                  offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowErrno(errno, "read", {});
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

int UniqueFd::WriteAt(std::span<const std::uint8_t> data, std::int64_t offset) const {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                   offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that reports 0 bytes is returned as ENOSPC, so the loop cannot spin forever.
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int UniqueFd::WriteAll(std::span<const std::uint8_t> data) const {
    std::size_t done = 0;
    while (done < data.size()) {
        // Unlike WriteAt, write uses and advances the descriptor's own offset.
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int UniqueFd::WriteAll(std::string_view text) const {
    return WriteAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Unlock later calls flock on this same number, so the UniqueFd must outlive the lock. Otherwise a
// reused number would be unlocked.
FileLock FileLock::Wait(const UniqueFd& fd, Kind kind) {
    const int operation = kind == Kind::kShared ? LOCK_SH : LOCK_EX;
    int result;
    do {
        result = ::flock(fd.Get(), operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) ThrowErrno(errno, "lock", {});
    return FileLock(fd.Get());
}

FileLock FileLock::Try(const UniqueFd& fd, Kind kind) {
    const int operation = (kind == Kind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int result;
    do {
        result = ::flock(fd.Get(), operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return FileLock(fd.Get());
    // A lock held elsewhere gives a default FileLock, whose Held() is false.
    if (errno == EWOULDBLOCK) return FileLock();
    ThrowErrno(errno, "lock", {});
}

void FileLock::Unlock() {
    // The number is cleared first, so a second Unlock or the destructor does nothing.
    if (fd_ >= 0) ::flock(std::exchange(fd_, -1), LOCK_UN);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

AtomicReplace::AtomicReplace(std::filesystem::path target, mode_t mode)
    : target_(std::move(target)) {
    // A dot name keeps the temporary file out of listings; the random part keeps two
    // replacements in one directory apart.
    std::filesystem::path pattern = target_;
    // For example, "/data/a.db" becomes "/data/.a.db.XXXXXX", and mkostemp replaces the six X
    // characters.
    pattern.replace_filename("." + target_.filename().string() + ".XXXXXX");
    std::string name = pattern.string();
    // mkostemp rewrites its argument in place, so it needs a writable, NUL-terminated copy; temp_
    // is then read back from it.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "Cannot create a temporary file beside", target_);
    fd_.Reset(fd);
    temp_ = buffer.data();
    // mkostemp makes the file private; the replacement keeps the target's permissions.
    struct stat st {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits. With no existing
    // target, the mode passed in is used.
    if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);
}

AtomicReplace::~AtomicReplace() {
    // Once Commit has renamed the file, temp_ no longer names a temporary file, so committed_
    // guards the unlink.
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicReplace::Commit() {
    // Flushing before the rename means that after a crash the target name never points at
    // unwritten data.
    if (::fsync(fd_.Get()) != 0) ThrowErrno(errno, "Cannot write", temp_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) ThrowErrno(errno, "Cannot replace", target_);
    committed_ = true;
    fd_.Reset();
    // Make the rename itself durable; the new file is in place whatever this reports.
    std::filesystem::path dir = target_.parent_path();
    // A bare target name such as "a.db" makes the current directory the one that is flushed.
    if (dir.empty()) dir = ".";
    if (UniqueFd dirFd = UniqueFd::Open(dir, O_RDONLY | O_DIRECTORY)) ::fsync(dirFd.Get());
}

void ReplaceFileContent(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    AtomicReplace replace(path, mode);
    // A failed write throws before Commit, so the destructor removes the temporary file and the
    // target keeps its old content.
    if (const int error = replace.File().WriteAll(content)) ThrowErrno(error, "Cannot write", path);
    replace.Commit();
}

}  // namespace tavr
