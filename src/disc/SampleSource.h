// Where the samples of a disc image come from. A sheet lays pieces of these end to end on the
// disc: a raw file of sectors (as ripped, or byte-swapped), a sound file decoded by libsndfile,
// or silence for a gap the sheet asks for. Each source counts in whole disc frames of 588
// sample pairs and reads host-order 16-bit samples, left then right.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "common/PosixFile.h"

struct sf_private_tag;

namespace tavr::disc {

// Why an image cannot be a disc, in words that name the file at fault.
class ImageError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// Opens a file an image names for reading, without ever waiting on it: a FIFO, a device node
// or a directory is refused at once, and only a regular file comes back, in blocking mode
// again. A file another process holds a lease on is waited for as long as the system lets
// such a holder keep it. Throws ImageError naming the file.
UniqueFd OpenImageFile(const std::filesystem::path& path);

class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Length in disc frames; a last partial frame counts whole and reads as silence after its
    // end.
    virtual std::int64_t Frames() const = 0;
    // Reads count frames from frame first into out (count * 1176 samples). Frames beyond the
    // end read as silence; false only when the file cannot be read.
    virtual bool Read(std::int64_t first, std::int64_t count, std::span<std::int16_t> out) = 0;
};

class Silence : public SampleSource {
  public:
    std::int64_t Frames() const override { return INT64_MAX; }
    bool Read(std::int64_t first, std::int64_t count, std::span<std::int16_t> out) override;
};

// Sectors of sectorBytes each from byte offset start of a file; audio in 2352-byte sectors of
// little-endian samples, or big-endian ones when byteSwapped.
class RawSectors : public SampleSource {
  public:
    RawSectors(UniqueFd file, std::int64_t start, int sectorBytes, bool bigEndian);
    std::int64_t Frames() const override { return frames_; }
    bool Read(std::int64_t first, std::int64_t count, std::span<std::int16_t> out) override;

  private:
    UniqueFd file_;
    std::int64_t start_;
    int sectorBytes_;
    bool bigEndian_;
    std::int64_t frames_;
};

// A sound file (WAV, FLAC, AIFF...) through libsndfile, which reads from a descriptor opened
// by OpenImageFile. Only what a disc can hold is accepted: 16-bit samples, 44.1 kHz, stereo.
class SoundFile {
  public:
    // Throws ImageError with the reason, naming the file by name.
    SoundFile(UniqueFd file, const std::string& name);
    ~SoundFile();
    SoundFile(SoundFile&& other) noexcept;
    SoundFile& operator=(SoundFile&& other) noexcept;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    std::int64_t SamplePairs() const { return pairs_; }
    // Reads up to out.size() / 2 sample pairs from pair `at`; the number read.
    std::int64_t ReadAt(std::int64_t at, std::span<std::int16_t> out);

  private:
    void Close();
    UniqueFd fd_;
    sf_private_tag* file_ = nullptr;
    std::int64_t pairs_ = 0;
    std::int64_t position_ = 0;  // where the decoder is, so that a play in order never seeks
};

class SoundFileSamples : public SampleSource {
  public:
    explicit SoundFileSamples(SoundFile file) : file_(std::move(file)) {}
    std::int64_t Frames() const override;
    bool Read(std::int64_t first, std::int64_t count, std::span<std::int16_t> out) override;

  private:
    SoundFile file_;
};

}  // namespace tavr::disc
