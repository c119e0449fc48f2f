// Small disc images and scratch directories for the device tests.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mkdisc/DiscImage.h"

namespace tavr::cdaudio::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Writes disc as dir/name.cue (+ .bin) and returns the sheet's path.
std::filesystem::path WriteDisc(const mkdisc::DiscSpec& disc, const std::filesystem::path& dir,
                                const std::string& name = "disc");

// The image's bytes for absolute frames [from, to) (frame 150 is the first sector).
std::vector<std::uint8_t> DiscBytes(const mkdisc::DiscSpec& disc, std::int64_t from,
                                    std::int64_t to);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);

// A write lease of this process on a file, as a file server holds the files its clients have
// open: another open of it waits until the holder lets go (the system makes it within its
// lease-break time, 45 s by default). The holder learns of that open with SIGIO.
class FileLease {
  public:
    explicit FileLease(const std::filesystem::path& file);
    ~FileLease();
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;
    // False where the system gives no leases; Error() tells why.
    bool Held() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    // Waits until an open has asked the holder to let go; false when none did in time.
    bool WaitForBreak(std::chrono::seconds limit = std::chrono::seconds(30)) const;
    void LetGo();

  private:
    int fd_ = -1;
    std::string error_;
    struct sigaction previous_ {};
};

}  // namespace tavr::cdaudio::testing
