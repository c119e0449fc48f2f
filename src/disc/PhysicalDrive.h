// A physical CD drive behind the DiscDrive interface.
//
// Everything that waits on the drive runs on a watcher thread of the drive's own: opening it,
// the table of contents, CD-Text, the tray and media-change checks and closing the tray. A
// drive spinning up makes the kernel retry for up to 20 s; the caller's Refresh only takes in
// what the watcher last found. Audio reads come from the player's reader thread; the handle
// is shared between the two under a lock, and neither holds it for long: reads are bounded.
//
// A drive that stops answering (unplugged, reset) is gone: its handle is closed and it is
// opened again once a device node of that name answers, so a drive plugged back in is
// found; a different device number behind the name is a different drive, also opened anew.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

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
};

class PhysicalDrive : public DiscDrive {
  public:
    // Throws CdioError, naming the device and the reason, when the user may not open it.
    // changed is called from the watcher when Refresh has something new to take in.
    explicit PhysicalDrive(std::string device, DriveTiming timing = {},
                           std::function<void()> changed = {});
    ~PhysicalDrive() override;
    PhysicalDrive(const PhysicalDrive&) = delete;
    PhysicalDrive& operator=(const PhysicalDrive&) = delete;
    DriveState State() const override { return state_; }
    // Takes in what the watcher found last; never waits on the drive.
    void Refresh() override;
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    void OpenTray() override { TryOpenTray(); }
    // A refused eject (a mounted data session, a locked tray) leaves the state as it was.
    bool TryOpenTray() override;
    // The watcher closes the tray and reads the disc; the drive is loading meanwhile.
    void CloseTray() override;
    // Fails when the disc the caller last took in by Refresh is no longer in the drive.
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) override;
    bool ReadsAlongside() const override { return true; }
    const std::string& Source() const override { return device_; }

    // Sectors played as silence since the drive was opened.
    long SkippedSectors() const { return skipped_.load(); }

  private:
    struct Found {
        DriveState state = DriveState::kNotReady;
        DiscToc toc;
        DiscText text;
        std::uint64_t disc = 0;  // changes with every disc the watcher finds or loses
    };

    void Watch();
    // On the watcher: one look at the drive; returns how long to wait before the next.
    std::chrono::milliseconds Look();
    void Publish(DriveState state, DiscToc toc = {}, DiscText text = {});
    // Under ioMutex_: the handle is let go, so that a drive that returns is opened anew.
    void LoseHandle();
    std::optional<std::string> MountedAt() const;

    std::string device_;
    DriveTiming timing_;
    std::function<void()> changed_;

    // Read by the caller's thread only; taken from found_ by Refresh.
    DiscToc toc_;
    DiscText text_;
    DriveState state_ = DriveState::kLoading;
    std::uint64_t disc_ = 0;

    std::mutex foundMutex_;
    Found found_;  // guarded by foundMutex_
    std::atomic<std::uint64_t> currentDisc_{0};

    // The handle and the reader over it, shared by the watcher and the player's reads.
    std::mutex ioMutex_;
    std::optional<CdioDisc> handle_;
    dev_t handleDevice_ = 0;
    std::unique_ptr<ParanoiaReader> reader_;
    std::uint64_t readerDisc_ = 0;
    std::int64_t nextFrame_ = -1;
    bool stale_ = false;  // a read found the media changed: the next look reads the disc anew
    std::atomic<long> skipped_{0};
    // The disc the caller took in last (0: none loaded): reads are for it alone.
    std::atomic<std::uint64_t> takenDisc_{0};

    // Guarded by wakeMutex_: requests to the watcher.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool closeTray_ = false;
    bool look_ = false;
    std::thread watcher_;
};

}  // namespace tavr::disc
