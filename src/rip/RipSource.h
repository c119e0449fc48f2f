// Where a rip reads its disc: a disc image, read exactly, or a drive, read through
// libcdio-paranoia in full paranoia mode (every sector read until two reads agree).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "device/CdAudioDevice.h"
#include "disc/DiscToc.h"

namespace tavr::rip {

// What reading cost: reads the drive refused, and sectors paranoia had to read again to
// verify or repair them. Images count none.
struct ReadCounts {
    long errors = 0;
    long rereads = 0;
    long skipped = 0;  // sectors paranoia gave up verifying after all its retries
};

class RipSource {
  public:
    virtual ~RipSource() = default;
    virtual const disc::DiscToc& Toc() const = 0;
    virtual DiscText CdText() const = 0;
    // The drive or the image, as the user named it.
    virtual const std::string& Name() const = 0;
    // How it is read, for the log.
    virtual std::string ReadMode() const = 0;
    // True for a drive: its read offset applies.
    virtual bool IsDrive() const = 0;
    // Reads count frames from an absolute frame within the disc into out (count * 1176
    // samples), adding what it cost to counts. False when the disc cannot be read.
    virtual bool Read(std::int64_t frame, int count, std::span<std::int16_t> out,
                      ReadCounts& counts) = 0;
};

// A drive (a block device under /dev) or a disc image the player plays. Throws RipError
// naming the source and saying why it holds no disc to rip.
std::unique_ptr<RipSource> OpenRipSource(const std::string& path);

}  // namespace tavr::rip
