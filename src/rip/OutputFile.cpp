/*
 * Writes a rip's file under a hidden temporary name beside its target, and gives it the target's
 * name only on Commit. The constructor creates the temporary with mkostemp, and Write, Seek and
 * Tell work on its descriptor. Commit syncs the file and renames it without replacing anything.
 * Drop, also run by the destructor, closes and deletes the temporary unless Commit has already
 * cleared the descriptor. Errors become RipErrors worded by Failure.
 */
#include "rip/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavr::rip {

namespace {

// Two errors get wording a user can act on; any other takes the system's own message.
std::string Reason(int error) {
    if (error == EFBIG) return "the file is larger than the system allows (File too large)";
    if (error == ENOSPC) return "the disk is full (No space left on device)";
    return std::strerror(error);
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    std::string pattern =
        (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
    // mkostemp rewrites the X's in place, so it needs a writable copy of the pattern ending in a
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw RipError(Failure("cannot be written", errno));
    temporary_ = name.data();
    // mkostemp makes the file private; a rip is the user's music, made as any other file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
    Drop();
}

void OutputFile::Drop() {
    // Acting only while the descriptor is open makes a second Drop, or one after Commit, do
    // nothing.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
}

std::string OutputFile::Failure(const std::string& doing, int error) const {
    return target_.string() + " " + doing + ": " + Reason(error);
}

void OutputFile::Write(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        // write may take only part of the span; the loop resumes after the bytes taken, retries on
        // EINTR, and treats a zero-byte write as a full disk.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw RipError(Failure("cannot be written", errno));
        }
        if (n == 0) throw RipError(Failure("cannot be written", ENOSPC));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void OutputFile::Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void OutputFile::Seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        throw RipError(Failure("cannot be written", errno));
}

std::uint64_t OutputFile::Tell() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    // A failing lseek reports position 0 rather than throwing.
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

void OutputFile::Commit() {
    // EINVAL, a file that cannot be synced, is passed over; any other sync error fails the commit
    // before the name is taken.
    if (::fsync(fd_) != 0 && errno != EINVAL) throw RipError(Failure("cannot be written", errno));
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) !=
        0) {
        int error = errno;
        // A file system that cannot promise not to replace: a link fails on an existing name.
        if (error == EINVAL && ::link(temporary_.c_str(), target_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
        } else {
            // An existing target (EEXIST) lands here too; the temporary then stays until Drop.
            throw RipError(Failure("cannot be named", error));
        }
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tavr::rip
