// Small disc images and scratch directories for the device tests.
#pragma once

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

}  // namespace tavr::cdaudio::testing
