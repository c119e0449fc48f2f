/*
 * Plays out a drive's behaviour against a virtual clock. SetCommand runs a command using the From,
 * To, Notify and Wait values set before it, and puts any Done codes in queued_. Plays are not
 * stepped: Settle ends one whenever Mode, Position, SetCommand or Advance finds that its end
 * moment has passed. Queued codes reach the events object only through DeliverPending, which
 * Advance and Tick call between plays ending and status ticks, so the test decides when handlers
 * run. Each command, failed ones included, is appended to commands_ for the test to check.
 */
#include "playback/testing/ScriptedDrive.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace tavr {

namespace {

// Error numbers the drive reports for refused commands.
constexpr std::int16_t kErrorHardware = 262;      // no disc, tray open, not ready
constexpr std::int16_t kErrorOutOfRange = 282;    // a position off the disc or From >= To
constexpr std::int16_t kErrorUnrecognized = 274;  // a command the drive does not know
constexpr std::int16_t kErrorNotAudio = 294;      // nothing to play on a data disc

// Done events queued by one burst of commands; a loop that keeps feeding itself is a fault of
// the engine under test, and must fail the test instead of hanging it.
constexpr int kMaxEventsPerDelivery = 100000;

// Commands are matched case-insensitively; the cast to unsigned char keeps std::tolower defined
// for bytes above 127.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

ScriptedDisc ScriptedDisc::FromLengths(const std::vector<std::int32_t>& lengths,
                                       std::int32_t firstStart) {
    ScriptedDisc disc;
    // Example: lengths {1000, 2000} from 2001 give starts 2001 and 3001, length 3000 and End()
    // 5001; no lengths give an empty disc of length 0.
    std::int32_t at = firstStart;
    for (std::int32_t length : lengths) {
        disc.trackStarts.push_back(at);
        at += length;
    }
    disc.length = at - firstStart;
    return disc;
}

std::int32_t ScriptedDisc::TrackStart(int track) const {
    // Any track outside 1..count answers End(), so TrackStart(last + 1) is the disc's end and the
    // last track's TrackLength is End() minus its start.
    if (track >= 1 && track <= static_cast<int>(trackStarts.size())) return trackStarts[track - 1];
    return End();
}

ScriptedDrive::ScriptedDrive() : ScriptedDrive(Options{}) {}

ScriptedDrive::ScriptedDrive(Options options) : options_(options) {}

bool ScriptedDrive::Ready() const {
    // A closed tray with a disc is still not ready until spinUpMs after it closed.
    return disc_.has_value() && !trayOpen_ && now_ >= readyAt_;
}

void ScriptedDrive::Settle() {
    if (playing_ && now_ >= PlayEndsAt()) {
        playing_ = false;
        position_ = playTo_;
        // Done 1 is queued only for a notified play; an unnotified play just stops at To.
        if (playPending_) {
            playPending_ = false;
            Queue(kNotifySuccessful);
        }
    }
}

void ScriptedDrive::StopPlay() {
    if (!playing_) return;
    // Position must be read while playing_ is still true, so the stopped position is where the
    // play had reached.
    position_ = Position();
    playing_ = false;
}

std::int32_t ScriptedDrive::Mode() {
    Settle();
    // The open tray is tested before readiness, so it reads as open rather than not ready.
    if (trayOpen_) return kModeOpen;
    if (!Ready()) return kModeNotReady;
    if (playing_) return kModePlay;
    if (paused_) return options_.pauseMode;
    return kModeStop;
}

std::int32_t ScriptedDrive::Position() {
    Settle();
    if (!Ready()) return 0;
    if (playing_) {
        // The sum is done in 64 bits and capped at To, so a late read never runs past the end
        // point.
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(playFrom_ + (now_ - playStartedAt_), playTo_));
    }
    return position_;
}

std::int32_t ScriptedDrive::Length() {
    return Ready() ? disc_->length : 0;
}

std::int32_t ScriptedDrive::Tracks() {
    return Ready() ? static_cast<std::int32_t>(disc_->trackStarts.size()) : 0;
}

std::int32_t ScriptedDrive::TrackPosition() {
    if (!Ready() || track_ < 1 || track_ > Tracks()) {
        error_ = kErrorOutOfRange;
        return 0;
    }
    return disc_->TrackStart(track_);
}

std::int32_t ScriptedDrive::TrackLength() {
    if (!Ready() || track_ < 1 || track_ > Tracks()) {
        error_ = kErrorOutOfRange;
        return 0;
    }
    return disc_->TrackStart(track_ + 1) - disc_->TrackStart(track_);
}

void ScriptedDrive::SetUpdateInterval(std::int16_t ms) {
    updateInterval_ = ms;
    // The first StatusUpdate comes one period after the interval was set; a period of 0 turns them
    // off in Advance.
    nextStatusAt_ = now_ + ms;
}

DiscText ScriptedDrive::CdText() {
    return Ready() ? disc_->text : DiscText{};
}

DiscLayout ScriptedDrive::TableOfContents() {
    return Ready() ? disc_->layout : DiscLayout{};
}

void ScriptedDrive::SetCommand(std::string_view command) {
    // Notify and Wait apply to the one command that follows them.
    const bool notify = notify_;
    const bool wait = wait_;
    notify_ = false;
    wait_ = false;
    // Settling first lets a play that has already ended queue its Done 1 before this command could
    // abort it.
    Settle();
    command_ = std::string(command);
    const std::string c = Lower(command);
    error_ = 0;

    // A notified play that is still running ends with Done 4 when this command cuts it. Otherwise
    // a notified command replaces the pending notification with Done 2, and an unnotified command
    // that does not cut the play leaves it waiting.
    if (playPending_) {
        const bool cutsPlay =
            c == "play" || c == "stop" || c == "pause" || c == "seek" || c == "eject";
        if (playing_ && cutsPlay) {
            playPending_ = false;
            Queue(kNotifyAborted);
        } else if (notify) {
            playPending_ = false;
            Queue(kNotifySuperseded);
        }
    }

    std::string trace = c;
    bool ok = true;
    if (c == "open") {
        error_ = options_.openError;
        ok = error_ == 0;
    } else if (c == "play") {
        trace += " " + std::to_string(from_) + " " + std::to_string(to_);
        if (!Ready()) {
            error_ = kErrorHardware;
        } else if (!disc_->audio) {
            error_ = kErrorNotAudio;
        } else {
            // The lead-in before track 1 plays as the start of track 1.
            const std::int32_t from = std::max(from_, disc_->Start());
            const std::int32_t to = std::min(to_, disc_->End());
            // Example: From 9000 on a disc ending at 5001 gives To 5001, so From >= To and the
            // play fails out of range.
            if (from >= to) {
                error_ = kErrorOutOfRange;
            } else {
                playing_ = true;
                paused_ = false;
                playFrom_ = from;
                playTo_ = to;
                playStartedAt_ = now_;
                // Any earlier pending play was closed above, so this play now owns the
                // notification.
                playPending_ = notify;
            }
        }
        ok = error_ == 0;
        if (ok) {
            commands_.push_back(trace);
            return;  // its Done comes when the play ends or is cut short
        }
    } else if (c == "stop") {
        StopPlay();
        paused_ = false;
    } else if (c == "pause") {
        // Pausing a drive that is not playing changes nothing and still succeeds.
        if (playing_) {
            StopPlay();
            paused_ = true;
        }
    } else if (c == "seek") {
        trace += " " + std::to_string(to_);
        if (Ready()) {
            StopPlay();
            paused_ = false;
            // Seeking stops any play and clamps the target into the disc.
            position_ = std::clamp(to_, disc_->Start(), disc_->End());
        } else {
            error_ = kErrorHardware;
            ok = false;
        }
    } else if (c == "eject") {
        // Mode is read before the play stops: an open or not-ready drive closes its tray, and any
        // other drive opens it.
        const std::int32_t mode = Mode();
        StopPlay();
        MoveTray(!(mode == kModeOpen || mode == kModeNotReady));
        // With Wait the command returns once the tray has moved; no event runs meanwhile.
        if (wait) now_ += options_.trayMoveMs;
    } else {
        error_ = kErrorUnrecognized;
        ok = false;
    }
    // A failed play falls through to here, so it is recorded with its From and To and queues Done
    // 8 when notified.
    commands_.push_back(trace);
    if (notify) Queue(ok ? kNotifySuccessful : kNotifyFailure);
}

void ScriptedDrive::MoveTray(bool open) {
    // Only opening reports a cut play; closing stops a play without queuing anything.
    if (open && playing_ && playPending_) {
        playPending_ = false;
        Queue(kNotifyAborted);
    }
    playing_ = false;
    paused_ = false;
    trayOpen_ = open;
    if (!open && disc_) {
        // Closing on a disc restarts spin-up and puts the head at the disc's start; closing on no
        // disc leaves the drive never ready.
        readyAt_ = now_ + options_.spinUpMs;
        position_ = disc_->Start();
    }
}

void ScriptedDrive::CloseDoor() {
    commands_.push_back("close door");
    // The request is logged even when the tray is already closed, but only a real closing moves
    // the clock.
    if (!trayOpen_) return;
    MoveTray(false);
    now_ += options_.trayMoveMs;
}

void ScriptedDrive::ForceDoorOpen() {
    commands_.push_back("force door open");
    MoveTray(true);
}

void ScriptedDrive::InsertDisc(const ScriptedDisc& disc) {
    // Opening first aborts a notified play, and any disc in the tray is replaced.
    MoveTray(true);
    disc_ = disc;
    MoveTray(false);
}

void ScriptedDrive::AddImage(const std::string& path, const ScriptedDisc& disc) {
    images_[path] = disc;
}

std::int16_t ScriptedDrive::LoadDiscImage(const std::string& path) {
    commands_.push_back("load " + path);
    const auto image = images_.find(path);
    // An unknown path touches neither the tray nor the disc.
    if (image == images_.end()) return kErrorInvalidFile;
    // One move, as the service makes it: no status tick ever sees the tray open.
    MoveTray(true);
    disc_ = image->second;
    MoveTray(false);
    return 0;
}

void ScriptedDrive::OpenTray() {
    MoveTray(true);
}

void ScriptedDrive::CloseTray() {
    MoveTray(false);
}

void ScriptedDrive::TakeDisc() {
    // A closed tray keeps its disc.
    if (trayOpen_) disc_.reset();
}

void ScriptedDrive::StartPlaying(std::int32_t from, std::int32_t to) {
    if (!Ready()) return;
    playing_ = true;
    paused_ = false;
    playFrom_ = std::max(from, disc_->Start());
    playTo_ = std::min(to, disc_->End());
    playStartedAt_ = now_;
    playPending_ = false;
    // An empty range leaves the drive stopped at the clamped From.
    if (playFrom_ >= playTo_) {
        playing_ = false;
        position_ = playFrom_;
    }
}

void ScriptedDrive::DeliverPending() {
    if (delivering_) return;  // a handler's own commands are delivered after it returns
    delivering_ = true;
    int delivered = 0;
    // Codes that a handler queues join this queue and are taken by this same loop.
    while (!queued_.empty()) {
        const std::int32_t code = queued_.front();
        queued_.pop_front();
        deliveredDone_.push_back(code);
        if (++delivered > kMaxEventsPerDelivery) {
            // The guard is cleared before throwing, so a later delivery can still run.
            delivering_ = false;
            throw std::runtime_error("the Done events feed themselves without end");
        }
        if (events_) events_->Done(code);
    }
    delivering_ = false;
}

void ScriptedDrive::Advance(std::int64_t ms) {
    // A negative step counts as 0.
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    DeliverPending();
    for (;;) {
        const std::int64_t playEnd = playing_ ? PlayEndsAt() : kNever;
        const std::int64_t status = updateInterval_ > 0 ? nextStatusAt_ : kNever;
        const std::int64_t next = std::min(playEnd, status);
        // Events due exactly at the target still fire in this call.
        if (next > target) break;
        // max keeps the clock from going back, so a status moment left behind by a jump, such as
        // an eject with Wait, fires at once.
        now_ = std::max(now_, next);
        Settle();
        // Done codes from an ending play are delivered before a StatusUpdate due at the same
        // moment.
        DeliverPending();
        if (updateInterval_ > 0 && now_ >= nextStatusAt_) {
            // The next tick is counted from now, so periods skipped by a jump are not replayed.
            nextStatusAt_ = now_ + updateInterval_;
            ++statusUpdates_;
            if (events_) events_->StatusUpdate();
            DeliverPending();
        }
    }
    now_ = std::max(now_, target);
    Settle();
    DeliverPending();
}

void ScriptedDrive::Tick() {
    if (updateInterval_ > 0) {
        const std::int64_t before = statusUpdates_;
        // With a period, the clock runs to the next tick; only if no StatusUpdate fired during
        // that run is one fired below.
        Advance(std::max<std::int64_t>(nextStatusAt_ - now_, 0));
        if (statusUpdates_ != before) return;
    }
    // With a period of 0, pending Done codes are delivered and one StatusUpdate fires at once,
    // without moving the clock.
    DeliverPending();
    ++statusUpdates_;
    if (events_) events_->StatusUpdate();
    DeliverPending();
}

}  // namespace tavr
