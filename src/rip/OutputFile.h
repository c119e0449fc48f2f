// A file of a rip that appears under its name only when whole: it is written under a hidden
// name of its own beside the target, flushed to the disk and renamed into place; one that is
// dropped (a cancel, a full disk) leaves nothing behind.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavr::rip {

// A failure in words for the user, naming the file and the system's reason.
class RipError : public std::runtime_error {
    using runtime_error::runtime_error;
};

class OutputFile {
  public:
    // Throws RipError when the temporary file cannot be made.
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throw RipError: a full disk, a file larger than the system allows.
    void Write(std::span<const unsigned char> bytes);
    void Write(std::string_view text);
    void Seek(std::uint64_t offset);
    std::uint64_t Tell() const;
    // Flushes, and renames the file to its target; never over an existing file.
    void Commit();
    void Drop();

    const std::filesystem::path& Target() const { return target_; }
    // Why the file failed, in words for the user.
    std::string Failure(const std::string& doing, int error) const;

  private:
    std::filesystem::path target_, temporary_;
    int fd_ = -1;
};

}  // namespace tavr::rip
