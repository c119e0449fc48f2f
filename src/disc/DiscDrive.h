// The drive the service holds: a physical CD drive, or a disc image behind a virtual tray.
// Reads come from the audio thread's reader only while a play runs. The device halts the play
// before it touches the tray or looks for media changes; a drive that does not say it
// ReadsAlongside is then left alone by the reader, so the two threads never share its handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "disc/CdioDisc.h"
#include "disc/DiscToc.h"
#include "disc/SheetDisc.h"

namespace tavr::disc {

enum class DriveState {
    kOpen,      // tray open, or no disc image to load
    kNotReady,  // tray closed, no readable disc
    kLoading,   // tray closed, the image still being opened (a disc spinning up)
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
    // Opens the tray and tells whether it did; a drive that refuses keeps its state.
    virtual bool TryOpenTray() {
        OpenTray();
        return true;
    }
    // A drive whose tray takes its time moves it on a thread of its own: TryOpenTray then
    // refuses at once only what it can tell without the drive, and otherwise starts the move,
    // as CloseTray does. TrayMoving() holds until the move has ended, the state staying as
    // it was meanwhile; TrayMoved() then tells whether the drive did as asked.
    virtual bool TrayMoving() { return false; }
    virtual bool TrayMoved() { return true; }
    // True when the other calls may come while a Read runs on another thread (the drive
    // guards its own handle), so that a play is halted without waiting for the drive.
    virtual bool ReadsAlongside() const { return false; }
    // Reads count frames starting at an absolute frame into out (count * 1176 samples).
    virtual bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) = 0;
    // Identifies the source, so a client asking for the same drive keeps it.
    virtual const std::string& Source() const = 0;
};

// How an image drive opens its files. On the caller's thread by default; in the background
// the drive is kLoading until a thread of its own has opened the image and read its table, so
// a file on a hung network mount, or one another process holds a lease on, never holds the
// caller. loaded is then called from that thread when Refresh has a result to take in; it
// is not called once the drive is gone.
struct ImageLoading {
    bool background = false;
    std::function<void()> loaded;
};

// A .cue/.bin, .toc or .nrg image. Cue sheets and tables of contents (and a .bin through the
// sheet beside it) are read by SheetDisc, .nrg images by libcdio. Eject opens the virtual
// tray; closing it loads the file again, so a file changed meanwhile is a new disc. A missing
// file is an empty drive; an image that makes no disc a drive that is not ready (a line on
// stderr says why). Loads in the background give the same disc as loads on the caller's
// thread.
class ImageDrive : public DiscDrive {
  public:
    explicit ImageDrive(std::string path, ImageLoading loading = {});
    ~ImageDrive() override;
    ImageDrive(const ImageDrive&) = delete;
    ImageDrive& operator=(const ImageDrive&) = delete;
    DriveState State() const override { return state_; }
    // Takes in a background load that has finished.
    void Refresh() override;
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    void OpenTray() override;
    // Loads the file again; a tray that is closed and loading stays as it is.
    void CloseTray() override;
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) override;
    const std::string& Source() const override { return path_; }

    // What a load found: the state it leaves the drive in, and the disc when there is one.
    struct Image {
        DriveState state = DriveState::kOpen;
        std::optional<CdioDisc> disc;
        std::optional<SheetDisc> sheet;
        DiscToc toc;
        DiscText text;
    };

  private:
    struct Job;  // a background load, shared with its thread

    void Load();
    void StartJob();
    void Take(Image image);

    std::string path_;
    ImageLoading loading_;
    std::shared_ptr<Job> job_;  // the background load that runs, wanted or not
    bool jobWanted_ = false;    // its result is the disc: the tray stayed closed since
    bool loadQueued_ = false;   // a load to start as soon as one can
    std::optional<CdioDisc> disc_;
    std::optional<SheetDisc> sheet_;
    DiscToc toc_;
    DiscText text_;
    DriveState state_ = DriveState::kOpen;
};

// A device node that is no drive: nothing can be read from it, and it is never opened.
class NoDiscDrive : public DiscDrive {
  public:
    explicit NoDiscDrive(std::string source) : source_(std::move(source)) {}
    DriveState State() const override { return state_; }
    void Refresh() override {}
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return {}; }
    void OpenTray() override { state_ = DriveState::kOpen; }
    void CloseTray() override { state_ = DriveState::kNotReady; }
    bool Read(std::int64_t, int, std::span<std::int16_t>) override { return false; }
    const std::string& Source() const override { return source_; }

  private:
    std::string source_;
    DiscToc toc_;
    DriveState state_ = DriveState::kNotReady;
};

// The drive a Drive setting names: a device path, an image file, or, when empty, the first CD
// drive of the machine, else the demo disc next to the program. A relative path names a file in
// the program directory. Throws CdioError when a named device cannot be opened at all (a
// line on stderr names it and the reason). An image is loaded as loading says; a physical
// drive calls loading.loaded when it has found something new.
std::unique_ptr<DiscDrive> OpenDrive(const std::string& setting, const std::string& programDir,
                                     ImageLoading loading = {});
std::string ResolveDrive(const std::string& setting, const std::string& programDir);

}  // namespace tavr::disc
