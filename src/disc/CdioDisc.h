// Owning wrappers of libcdio: a disc source (physical drive or image file) and the
// error-correcting paranoia reader used for physical drives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "device/CdAudioDevice.h"
#include "disc/DiscTime.h"
#include "disc/DiscToc.h"

struct _CdIo;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace tavr::disc {

class CdioError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// Tray state of a physical drive; kUnknown when the drive did not answer.
enum class TrayState { kClosed, kOpen, kUnknown };
// What a drive says of its media since it was last asked; kError when it did not answer.
enum class MediaChange { kUnchanged, kChanged, kError };

class CdioDisc {
  public:
    // Opens a drive device or a .cue/.toc/.nrg image; throws CdioError.
    explicit CdioDisc(const std::string& source);
    ~CdioDisc();
    CdioDisc(CdioDisc&& other) noexcept;
    CdioDisc& operator=(CdioDisc&& other) noexcept;
    CdioDisc(const CdioDisc&) = delete;
    CdioDisc& operator=(const CdioDisc&) = delete;

    // The first CD drive of the machine, if libcdio finds one.
    static std::optional<std::string> FirstDrive();
    // True when the path names a device node rather than an image file.
    static bool IsDevicePath(const std::string& path);

    // Empty when no disc is readable, or when its table is unusable (DiscToc::Problem; a line
    // on stderr tells why).
    DiscToc ReadToc() const;
    DiscText ReadCdText() const;
    // Reads count raw audio sectors starting at lsn into out (count * 588 sample pairs).
    bool ReadAudio(std::int32_t lsn, int count, std::span<std::int16_t> out) const;
    // When the drive does not answer, error is set to the errno of the failure (EIO when the
    // kernel gave none): ENODEV and ENXIO say the drive is gone.
    MediaChange MediaChanged(int* error = nullptr) const;
    TrayState Tray(int* error = nullptr) const;

  private:
    friend class ParanoiaReader;
    _CdIo* cdio_ = nullptr;
    std::string source_;
};

// How long the reads of one stretch of disc may fail before it is given up, and the clock
// they are timed by (a virtual one in tests).
struct ReadLimits {
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::chrono::milliseconds failingFor{1500};
    // Asked after a failed read: true when the disc or the drive is gone, so that the play
    // ends instead of retrying. Whatever errno the kernel gave.
    std::function<bool()> gone = [] { return false; };
};

// Error-correcting sector reads from a physical drive. Retries are bounded: a sector that
// cannot be read is played as silence and counted; a disc that is gone fails the read.
class ParanoiaReader {
  public:
    ParanoiaReader(const CdioDisc& disc, ReadLimits limits);  // throws CdioError
    ~ParanoiaReader();
    ParanoiaReader(const ParanoiaReader&) = delete;
    ParanoiaReader& operator=(const ParanoiaReader&) = delete;

    void Seek(std::int32_t lsn);
    // The next sector, 588 sample pairs in host byte order; empty when the disc is gone or
    // the sector lies outside the disc's audio.
    std::span<const std::int16_t> ReadSector();
    // Skips paranoia made over sectors it could not read (heard as silence), and reads the
    // drive refused, so far.
    long Skipped() const { return skipped_; }
    long ReadErrors() const { return readErrors_; }

  private:
    static long GuardedRead(cdrom_drive_s* d, void* p, std::int32_t begin, long sectors);
    static void Report(long where, int what);

    cdrom_drive_s* drive_ = nullptr;
    cdrom_paranoia_s* paranoia_ = nullptr;
    ReadLimits limits_;
    long (*driveRead_)(cdrom_drive_s*, void*, std::int32_t, long) = nullptr;
    std::optional<std::chrono::steady_clock::time_point> failingSince_;
    std::vector<std::pair<std::int32_t, long>> givenUp_;  // [from, to) sectors
    std::int32_t firstSector_ = 0, lastSector_ = -1;      // the audio paranoia reads
    std::int32_t cursor_ = 0;
    bool stalled_ = false;  // this sector's time is up
    bool gone_ = false;
    long skipped_ = 0, readErrors_ = 0;
};

}  // namespace tavr::disc
