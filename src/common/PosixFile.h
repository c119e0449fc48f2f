// The few POSIX file pieces every layer needs, each owning what it opens: a file descriptor,
// an advisory lock on it, and the atomic replacement of a file. Errors come back as
// std::system_error with the failing step and the path in the message, so callers wrap
// them in their own error type without losing the cause.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace tavr {

// Owns one open file descriptor; movable, not copyable.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // open(2) with O_CLOEXEC, retried on EINTR. Returns an unopened descriptor on failure;
    // errno tells why.
    static UniqueFd Open(const std::filesystem::path& path, int flags, mode_t mode = 0);

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return IsOpen(); }
    int Release();
    void Reset(int fd = -1);

    // Throws std::system_error naming `what`.
    struct stat Status(std::string_view what = "stat") const;

    // Reads up to data.size() bytes at offset; fewer only at the end of the file. Throws.
    std::size_t ReadAt(std::span<std::uint8_t> data, std::int64_t offset) const;
    // Writes everything at offset; returns 0, or the error number (ENOSPC for a write that
    // makes no progress).
    int WriteAt(std::span<const std::uint8_t> data, std::int64_t offset) const;
    // Writes everything at the current offset; returns 0 or the error number.
    int WriteAll(std::span<const std::uint8_t> data) const;
    int WriteAll(std::string_view text) const;

  private:
    int fd_ = -1;
};

// Holds an flock(2) lock on an open file description. flock rather than fcntl locks: fcntl
// locks belong to the process, so two objects of one program would not exclude each other,
// and closing any descriptor of the file would drop the lock.
class FileLock {
  public:
    enum class Kind { kShared, kExclusive };

    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits for the lock (retrying on EINTR); throws std::system_error on failure.
    static FileLock Wait(const UniqueFd& fd, Kind kind);
    // Takes the lock when it is free; an unheld lock when another holder has it. Throws on
    // any other failure.
    static FileLock Try(const UniqueFd& fd, Kind kind);

    bool Held() const { return fd_ >= 0; }
    explicit operator bool() const { return Held(); }
    void Unlock();

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// True when both name the same file (device and inode).
bool SameFile(const struct stat& a, const struct stat& b);

// Replaces target with new content in one step: a uniquely named temporary file beside the
// target is written, flushed and renamed over it, then the directory is flushed. Readers and
// a crash see the old file or the new one, never a torn one, and two replacements in one
// directory never share a temporary file.
class AtomicReplace {
  public:
    // Creates the temporary file (mode & ~umask); throws std::system_error.
    explicit AtomicReplace(std::filesystem::path target, mode_t mode = 0644);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicReplace();
    AtomicReplace(const AtomicReplace&) = delete;
    AtomicReplace& operator=(const AtomicReplace&) = delete;

    const UniqueFd& File() const { return fd_; }
    const std::filesystem::path& TempPath() const { return temp_; }
    const std::filesystem::path& Target() const { return target_; }

    // fsync, rename over the target, fsync the directory. Throws std::system_error; the
    // target is untouched unless the rename happened.
    void Commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    UniqueFd fd_;
    bool committed_ = false;
};

// Writes content to path atomically (AtomicReplace); throws std::system_error.
void ReplaceFileContent(const std::filesystem::path& path, std::string_view content,
                        mode_t mode = 0644);

}  // namespace tavr
