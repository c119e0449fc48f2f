// A CD drive for tests: discs given by their table of contents, a tray, and a virtual clock
// that only moves when the test moves it. It honours the device rules the engine relies on:
// a notified play ends at To with Done 1, a notified play cut short by stop, pause, seek,
// eject or another play ends with Done 4, a pending notification replaced by a later notified
// command with Done 2, a command that fails with Done 8; "eject" with Wait returns when the
// tray has moved; Length reads 0 without a disc.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/CdAudioDevice.h"

namespace tavr {

struct ScriptedDisc {
    std::vector<std::int32_t> trackStarts;  // ms on the disc's scale, track 1 first
    std::int32_t length = 0;  // the whole disc, ms; it ends at trackStarts[0] + length
    bool audio = true;        // false: a data disc, nothing on it plays
    DiscText text;
    DiscLayout layout;  // what TableOfContents reads; empty: the drive cannot tell

    // Tracks of the given lengths laid end to end from firstStart.
    static ScriptedDisc FromLengths(const std::vector<std::int32_t>& lengths,
                                    std::int32_t firstStart = 2001);
    std::int32_t Start() const { return trackStarts.empty() ? 0 : trackStarts.front(); }
    std::int32_t End() const { return Start() + length; }
    std::int32_t TrackStart(int track) const;  // 1-based; the end of the disc after the last
};

class ScriptedDrive : public CdAudioDevice {
  public:
    struct Options {
        std::int32_t pauseMode = kModeStop;  // what a paused drive reports: 525 or 529
        std::int32_t trayMoveMs = 1000;      // time an eject with Wait blocks the caller
        std::int32_t spinUpMs = 0;           // not ready this long after a disc was loaded
        std::int16_t openError = 0;          // error number "open" reports
    };

    ScriptedDrive();
    explicit ScriptedDrive(Options options);

    // --- CdAudioDevice ------------------------------------------------------------------------
    void SetEvents(CdAudioEvents* events) override { events_ = events; }
    void SetDeviceType(std::string_view type) override { deviceType_ = type; }
    void SetShareable(bool shareable) override { shareable_ = shareable; }
    void SetCommand(std::string_view command) override;
    std::string Command() const override { return command_; }
    void SetNotify(bool notify) override { notify_ = notify; }
    void SetWait(bool wait) override { wait_ = wait; }
    void SetFrom(std::int32_t ms) override { from_ = ms; }
    std::int32_t From() const override { return from_; }
    void SetTo(std::int32_t ms) override { to_ = ms; }
    std::int32_t To() const override { return to_; }
    std::int32_t Mode() override;
    std::int32_t Position() override;
    std::int32_t Length() override;
    std::int32_t Tracks() override;
    void SetTrack(std::int16_t track) override { track_ = track; }
    std::int32_t TrackPosition() override;
    std::int32_t TrackLength() override;
    void SetTimeFormat(std::int16_t format) override { timeFormat_ = format; }
    void SetUpdateInterval(std::int16_t ms) override;
    std::int16_t UpdateInterval() const override { return updateInterval_; }
    std::int16_t Error() const override { return error_; }
    void CloseDoor() override;
    void ForceDoorOpen() override;
    DiscText CdText() override;
    DiscLayout TableOfContents() override;
    // Loads an image the test has put in place with AddImage; any other path is no image.
    std::int16_t LoadDiscImage(const std::string& path) override;

    // --- The world around the drive ------------------------------------------------------------
    // The user pushes a disc in: the tray closes with it (an open tray first drops its disc).
    void InsertDisc(const ScriptedDisc& disc);
    // The drive's own button; an open tray keeps its disc until TakeDisc.
    void OpenTray();
    void CloseTray();
    void TakeDisc();
    // The disc was playing before the player started (no notification pending).
    void StartPlaying(std::int32_t from, std::int32_t to);
    // A disc image file that LoadDiscImage can load.
    void AddImage(const std::string& path, const ScriptedDisc& disc);

    // --- The clock and the events --------------------------------------------------------------
    std::int64_t Now() const { return now_; }
    // Moves the clock on, ending plays and firing StatusUpdate as their moments come; each
    // event is delivered between handlers, Done events before a StatusUpdate due at once.
    void Advance(std::int64_t ms);
    // Runs the clock to the next StatusUpdate and delivers it (at once when the period is 0).
    void Tick();
    // Delivers the Done events that commands have queued.
    void DeliverPending();

    // --- What happened --------------------------------------------------------------------------
    const std::vector<std::string>& Commands() const { return commands_; }
    const std::vector<std::int32_t>& DeliveredDone() const { return deliveredDone_; }
    bool TrayOpen() const { return trayOpen_; }
    bool HasDisc() const { return disc_.has_value(); }
    std::int64_t StatusUpdates() const { return statusUpdates_; }

  private:
    bool Ready() const;
    bool Playing() const { return playing_; }
    std::int64_t PlayEndsAt() const { return playStartedAt_ + (playTo_ - playFrom_); }
    void Settle();  // ends a play whose end point has passed
    void StopPlay();
    void Queue(std::int32_t code) { queued_.push_back(code); }
    void MoveTray(bool open);
    void Run(const std::string& command, bool notify);

    Options options_;
    CdAudioEvents* events_ = nullptr;
    std::string deviceType_;
    bool shareable_ = true;
    std::string command_;
    bool notify_ = false;
    bool wait_ = false;
    std::int32_t from_ = 0;
    std::int32_t to_ = 0;
    std::int16_t track_ = 0;
    std::int16_t timeFormat_ = 0;
    std::int16_t updateInterval_ = 0;
    std::int16_t error_ = 0;

    std::optional<ScriptedDisc> disc_;
    std::map<std::string, ScriptedDisc> images_;
    bool trayOpen_ = false;
    std::int64_t readyAt_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    std::int32_t position_ = 0;  // while not playing
    std::int32_t playFrom_ = 0;
    std::int32_t playTo_ = 0;
    std::int64_t playStartedAt_ = 0;
    bool playPending_ = false;  // a notified play waits for its Done

    std::int64_t now_ = 0;
    std::int64_t nextStatusAt_ = 0;
    std::deque<std::int32_t> queued_;
    bool delivering_ = false;

    std::vector<std::string> commands_;
    std::vector<std::int32_t> deliveredDone_;
    std::int64_t statusUpdates_ = 0;
};

}  // namespace tavr
