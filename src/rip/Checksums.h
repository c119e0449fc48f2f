// The checks a rip is verified by: the CRC32 of a track's audio (the bytes a WAV file of it
// would hold), and the AccurateRip checksums v1 and v2 that other people's rips of the same
// pressing are compared with.
#pragma once

#include <cstdint>
#include <span>

namespace tavr::rip {

class Crc32 {
  public:
    void Add(std::span<const std::int16_t> samples);
    std::uint32_t Value() const { return ~crc_; }

  private:
    std::uint32_t crc_ = 0xffffffffu;
};

// AccurateRip leaves out the first track's first five sectors but one sample, and the last
// track's last five sectors, which drives with different offsets cannot all read.
class AccurateRip {
  public:
    // pairs: the track's length in sample pairs.
    AccurateRip(std::int64_t pairs, bool firstTrack, bool lastTrack);
    // Sample pairs of the track, in order.
    void Add(std::span<const std::int16_t> samples);
    std::uint32_t V1() const { return v1_; }
    std::uint32_t V2() const { return static_cast<std::uint32_t>(v2Low_ + v2High_); }

  private:
    std::uint64_t from_, to_;  // 1-based positions taken in
    std::uint64_t position_ = 1;
    std::uint32_t v1_ = 0;
    std::uint32_t v2Low_ = 0, v2High_ = 0;
};

}  // namespace tavr::rip
