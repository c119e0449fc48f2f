// Owning wrappers of libcdio: a disc source (physical drive or image file) and the
// error-correcting paranoia reader used for physical drives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "device/CdAudioDevice.h"
#include "disc/DiscToc.h"

struct _CdIo;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace tavr::disc {

class CdioError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// Tray state of a physical drive.
enum class TrayState { kClosed, kOpen, kUnknown };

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
    bool MediaChanged() const;
    TrayState Tray() const;
    void Eject() const;

  private:
    friend class ParanoiaReader;
    _CdIo* cdio_ = nullptr;
    std::string source_;
};

// Error-correcting sector reads from a physical drive.
class ParanoiaReader {
  public:
    explicit ParanoiaReader(const CdioDisc& disc);  // throws CdioError
    ~ParanoiaReader();
    ParanoiaReader(const ParanoiaReader&) = delete;
    ParanoiaReader& operator=(const ParanoiaReader&) = delete;

    void Seek(std::int32_t lsn);
    // The next sector, 588 sample pairs in host byte order; empty on a read failure.
    std::span<const std::int16_t> ReadSector();

  private:
    cdrom_drive_s* drive_ = nullptr;
    cdrom_paranoia_s* paranoia_ = nullptr;
};

}  // namespace tavr::disc
