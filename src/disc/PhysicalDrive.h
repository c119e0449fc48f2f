// A physical CD drive behind the DiscDrive interface.
//
// Everything that waits on the drive runs on a watcher thread of the drive's own: opening it,
// the table of contents, CD-Text, the tray and media-change checks, and moving the tray. A
// drive spinning up makes the kernel retry for up to 20 s, and a tray takes seconds to move;
// the caller's Refresh only takes in what the watcher last found. Audio reads come from the
// player's reader thread; the handle is shared between the two under a lock, and neither holds it
// for long: reads are bounded.
//
// A drive that is gone (unplugged, reset: ENODEV, ENXIO, or no medium and no new handle) has
// its handle closed at once, and is opened again once a device node of that name answers, so
// a drive plugged back in is found; a different device number behind the name is a different
// drive, also opened anew. A call that fails otherwise tells nothing: a tray that does not
// answer is not taken for closed, nor media that do not for unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "disc/CdioDisc.h"
#include "disc/DiscDrive.h"

namespace tavr::disc {

// How often the watcher looks at the drive, and how a read is bounded (tests make them short
// and read on a virtual clock).
struct DriveTiming {
    std::chrono::milliseconds poll{500};
    // Not ready (spinning up, no disc, drive gone): asked again after a wait that doubles up
    // to this.
    std::chrono::milliseconds longestBackoff{4000};
    ReadLimits reads;
    // The mounts of the process, looked through before an eject.
    std::string mountTable = "/proc/self/mountinfo";
};

class PhysicalDrive : public DiscDrive {
  public:
    // Throws CdioError, naming the device and the reason, when the user may not open it.
    // changed is called from the watcher when Refresh has something new to take in, or a tray
    // move has ended; never once the drive is destroyed.
    explicit PhysicalDrive(std::string device, DriveTiming timing = {},
                           std::function<void()> changed = {});
    // Never waits for the drive: a watcher inside a long command (a disc spinning up) is left
    // to end it on its own, and then ends.
    ~PhysicalDrive() override;
    PhysicalDrive(const PhysicalDrive&) = delete;
    PhysicalDrive& operator=(const PhysicalDrive&) = delete;
    DriveState State() const override { return state_; }
    // Takes in what the watcher found last; never waits on the drive.
    void Refresh() override;
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    void OpenTray() override { TryOpenTray(); }
    // A disc whose data session is mounted is refused at once (and reported); otherwise the
    // watcher ejects it. A drive that refuses (a locked tray, another program holding it)
    // leaves the state as it was.
    bool TryOpenTray() override;
    // The watcher closes the tray and reads the disc; the drive is loading meanwhile.
    void CloseTray() override;
    bool TrayMoving() override;
    bool TrayMoved() override;
    // Fails when the disc the caller last took in by Refresh is no longer in the drive.
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) override;
    bool ReadsAlongside() const override { return true; }
    const std::string& Source() const override { return device_; }

    // Sectors played as silence since the drive was opened.
    long SkippedSectors() const;

  private:
    // What the watcher and the reads share; the watcher keeps it alive for as long as it runs.
    struct Core;

    std::string device_;
    std::shared_ptr<Core> core_;

    // Read by the caller's thread only; taken from what the watcher found by Refresh.
    DiscToc toc_;
    DiscText text_;
    DriveState state_ = DriveState::kLoading;
    std::uint64_t disc_ = 0;
};

}  // namespace tavr::disc
