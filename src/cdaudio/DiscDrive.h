// The drive the service holds: a physical CD drive, or a disc image behind a virtual tray.
// Reads come from the audio thread only while a play runs; the device halts the play before
// it touches the tray or looks for media changes, so the two threads never share the handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cdaudio/CdioDisc.h"
#include "cdaudio/DiscToc.h"

namespace tavr::cdaudio {

enum class DriveState {
    kOpen,      // tray open, or no disc image to load
    kNotReady,  // tray closed, no readable disc
    kLoaded,
};

class DiscDrive {
  public:
    virtual ~DiscDrive() = default;
    virtual DriveState State() const = 0;
    // Looks for tray and media changes (physical drives); cheap to call often.
    virtual void Refresh() = 0;
    virtual const DiscToc& Toc() const = 0;
    // Read with the table of contents, so a play never shares the drive with a CD-Text read.
    virtual DiscText CdText() const = 0;
    virtual void OpenTray() = 0;
    virtual void CloseTray() = 0;
    // Reads count frames starting at an absolute frame into out (count * 1176 samples).
    virtual bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) = 0;
    // Identifies the source, so a client asking for the same drive keeps it.
    virtual const std::string& Source() const = 0;
};

// A .cue/.bin, .toc or .nrg image. Eject opens the virtual tray; closing it loads the file
// again, so a file changed meanwhile is a new disc. A missing file is an empty drive.
class ImageDrive : public DiscDrive {
  public:
    explicit ImageDrive(std::string path);
    DriveState State() const override { return state_; }
    void Refresh() override {}
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    void OpenTray() override;
    void CloseTray() override;
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) override;
    const std::string& Source() const override { return path_; }

  private:
    void Load();

    std::string path_;
    std::optional<CdioDisc> disc_;
    DiscToc toc_;
    DiscText text_;
    DriveState state_ = DriveState::kOpen;
};

// A physical drive; audio comes through the error-correcting reader.
class PhysicalDrive : public DiscDrive {
  public:
    explicit PhysicalDrive(std::string device);  // throws CdioError when the drive cannot open
    ~PhysicalDrive() override;
    DriveState State() const override { return state_; }
    void Refresh() override;
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    void OpenTray() override;
    void CloseTray() override;
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) override;
    const std::string& Source() const override { return device_; }

  private:
    void Reopen();

    std::string device_;
    std::optional<CdioDisc> disc_;
    std::unique_ptr<ParanoiaReader> reader_;
    std::int64_t nextFrame_ = -1;
    DiscToc toc_;
    DiscText text_;
    DriveState state_ = DriveState::kNotReady;
    std::chrono::steady_clock::time_point lastRefresh_{};
};

// The drive a Drive setting names: a device path, an image file, or, when empty, the first CD
// drive libcdio finds, else the demo disc next to the program. A relative path names a file in
// the program directory. Throws CdioError when a named
// device cannot be opened at all.
std::unique_ptr<DiscDrive> OpenDrive(const std::string& setting, const std::string& programDir);
std::string ResolveDrive(const std::string& setting, const std::string& programDir);

}  // namespace tavr::cdaudio
