#include "cdaudio/CdDevice.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "disc/DiscTime.h"
#include "disc/PhysicalDrive.h"

namespace tavr::cdaudio {

CdDevice::CdDevice(std::unique_ptr<Sink> sink, std::function<void()> wake, std::string programDir,
                   bool loadImagesInBackground)
    : programDir_(std::move(programDir)),
      imageLoading_{loadImagesInBackground, loadImagesInBackground ? wake : nullptr},
      audio_(std::move(sink), std::move(wake)) {}

CdDevice::~CdDevice() {
    audio_.Halt();
}

std::int16_t CdDevice::Open(const std::string& driveSetting) {
    std::string source = ResolveDrive(driveSetting, programDir_);
    if (drive_ && drive_->Source() == source) return 0;
    // A disc that plays on after its player ended is the next player's, as on a drive of one
    // tray, also when its last run put in another disc by hand than the setting names.
    if (drive_ && Mode() == kModePlay) return 0;
    Poll();
    CutShort();
    DropTrayCommand();
    drive_.reset();
    knownToc_ = {};
    try {
        drive_ = OpenDrive(source, programDir_, imageLoading_);
    } catch (const CdioError&) {
        return kErrorCannotLoadDriver;
    }
    Sync();
    return 0;
}

std::int16_t CdDevice::LoadImage(const std::string& path) {
    if (path.empty() || path.front() != '/') return kErrorInvalidFile;
    if (path.rfind("/dev/", 0) == 0 || CdioDisc::IsDevicePath(path)) {
        // A drive named by the user: only a block device is taken; anything else (no such
        // device, a FIFO, a terminal) leaves the drive in use.
        if (drive_ && drive_->Source() == path) return 0;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return kErrorInvalidFile;
        std::unique_ptr<DiscDrive> drive;
        try {
            drive = std::make_unique<PhysicalDrive>(path, DriveTiming{}, imageLoading_.loaded);
        } catch (const CdioError&) {
            return kErrorInvalidFile;
        }
        // The drive's own watcher reads its disc: waiting here for a drive that spins up would
        // hold every client, so the drive is taken as it is and shows its disc when read.
        SwitchTo(std::move(drive));
        return 0;
    }
    // Loaded beside the drive in use, which plays on meanwhile: a file that makes no disc
    // leaves it untouched.
    auto image = std::make_unique<ImageDrive>(path, imageLoading_);
    if (image->State() == DriveState::kLoading) {
        loadingImage_ = std::move(image);  // a load asked for later replaces an earlier one
        return kLoadStarted;
    }
    if (image->State() != DriveState::kLoaded) return kErrorInvalidFile;
    SwitchTo(std::move(image));
    return 0;
}

bool CdDevice::LoadingImage() {
    if (!loadingImage_) return false;
    loadingImage_->Refresh();
    return loadingImage_->State() == DriveState::kLoading;
}

std::int16_t CdDevice::TakeImageLoad() {
    std::unique_ptr<DiscDrive> image = std::move(loadingImage_);
    if (!image) return kErrorInvalidFile;
    image->Refresh();
    if (image->State() != DriveState::kLoaded) return kErrorInvalidFile;
    SwitchTo(std::move(image));
    return 0;
}

void CdDevice::DropTrayCommand() {
    if (!std::exchange(trayPending_, false)) return;
    trayResult_ = kErrorHardware;
    Finish(trayResult_, std::exchange(trayNotify_, false));
}

void CdDevice::SwitchTo(std::unique_ptr<DiscDrive> drive) {
    Poll();
    CutShort();
    DropTrayCommand();
    drive_ = std::move(drive);
    knownToc_ = {};
    Sync();
}

void CdDevice::SetNotifier(Notifier notifier) {
    notifier_ = std::move(notifier);
    if (!notifier_) pending_ = false;
}

void CdDevice::Notify(std::int32_t code) {
    if (notifier_) notifier_(code);
}

void CdDevice::Poll() {
    if (trayPending_ && !drive_->TrayMoving()) {
        trayResult_ = drive_->TrayMoved() ? 0 : kErrorHardware;
        trayPending_ = false;
        Sync();
        Finish(trayResult_, std::exchange(trayNotify_, false));
    }
    switch (audio_.TakeOutcome()) {
        case AudioThread::Outcome::kNone:
            return;
        case AudioThread::Outcome::kReachedEnd:
            position_ = audio_.HeardFrame();
            if (std::exchange(pending_, false)) Notify(kNotifySuccessful);
            return;
        case AudioThread::Outcome::kReadFailed:
            position_ = audio_.HeardFrame();
            if (std::exchange(pending_, false)) Notify(kNotifyFailure);
            return;
    }
}

bool CdDevice::Playing() {
    Poll();
    return audio_.Playing();
}

bool CdDevice::Loading() {
    Poll();
    Sync();
    return drive_ && drive_->State() == DriveState::kLoading;
}

void CdDevice::CutShort() {
    if (!audio_.Playing()) return;
    position_ = audio_.Halt();
    // A play that ended while the command was on its way has already succeeded.
    Poll();
    if (std::exchange(pending_, false)) Notify(kNotifyAborted);
}

std::int16_t CdDevice::Finish(std::int16_t error, bool notify) {
    if (notify) {
        if (std::exchange(pending_, false)) Notify(kNotifySuperseded);
        Notify(error == 0 ? kNotifySuccessful : kNotifyFailure);
    }
    return error;
}

// A disc that differs from the one seen before starts stopped at its first track.
void CdDevice::Sync() {
    if (!drive_ || audio_.Playing()) return;
    drive_->Refresh();
    const DiscToc& toc = drive_->Toc();
    bool same = toc.leadOutFrame == knownToc_.leadOutFrame &&
                toc.tracks.size() == knownToc_.tracks.size() &&
                std::equal(toc.tracks.begin(), toc.tracks.end(), knownToc_.tracks.begin(),
                           [](const TocTrack& a, const TocTrack& b) {
                               return a.number == b.number && a.startFrame == b.startFrame &&
                                      a.audio == b.audio;
                           });
    if (same) return;
    knownToc_ = toc;
    position_ = toc.empty() ? 0 : toc.tracks.front().startFrame;
}

bool CdDevice::Loaded() {
    Poll();
    Sync();
    return drive_ && drive_->State() == DriveState::kLoaded;
}

std::int16_t CdDevice::Play(std::int32_t fromMs, std::int32_t toMs, bool notify) {
    if (!Loaded()) return Finish(kErrorDeviceNotReady, notify);
    const DiscToc& toc = drive_->Toc();
    std::int64_t from = std::max(MsToFrame(fromMs), toc.tracks.front().startFrame);
    std::int64_t to = std::min(MsToFrame(toMs), toc.leadOutFrame);
    if (from >= toc.leadOutFrame || to <= from) return Finish(kErrorOutOfRange, notify);
    DiscToc::Range range = toc.AudioRange(from, to);
    // Data tracks are not played: a range without audio leaves the drive as it was.
    if (range.begin == range.end) return Finish(kErrorHardware, notify);
    CutShort();
    audio_.Start(drive_, range.begin, range.end);
    pending_ = notify;
    return 0;
}

std::int16_t CdDevice::Stop(bool notify) {
    Poll();
    CutShort();
    return Finish(0, notify);
}

// A paused drive reports 525 and stands at the frame that was heard, like a stopped one.
std::int16_t CdDevice::Pause(bool notify) {
    return Stop(notify);
}

std::int16_t CdDevice::Seek(std::int32_t toMs, bool notify) {
    if (!Loaded()) return Finish(kErrorDeviceNotReady, notify);
    const DiscToc& toc = drive_->Toc();
    std::int64_t target = std::max(MsToFrame(toMs), toc.tracks.front().startFrame);
    if (target > toc.leadOutFrame) return Finish(kErrorOutOfRange, notify);
    CutShort();
    position_ = target;
    return Finish(0, notify);
}

std::int16_t CdDevice::Eject(bool notify) {
    Poll();
    if (!drive_) return Finish(kErrorDeviceNotReady, notify);
    if (trayPending_) return Finish(kErrorHardware, notify);
    Sync();
    if (drive_->State() == DriveState::kLoaded) {
        CutShort();
        // A drive that refuses (a data session mounted, a locked tray) keeps its disc.
        if (!drive_->TryOpenTray()) return Finish(kErrorHardware, notify);
    } else {
        drive_->CloseTray();
    }
    return Follow(notify);
}

std::int16_t CdDevice::Follow(bool notify) {
    trayPending_ = true;
    trayNotify_ = notify;
    Poll();
    return trayPending_ ? kTrayStarted : trayResult_;
}

void CdDevice::CloseDoor() {
    Poll();
    if (!drive_ || trayPending_) return;
    Sync();
    if (drive_->State() == DriveState::kLoaded) return;
    drive_->CloseTray();
    Follow(false);
}

void CdDevice::ForceDoorOpen() {
    Poll();
    if (!drive_ || trayPending_) return;
    CutShort();
    drive_->OpenTray();
    Follow(false);
}

bool CdDevice::TrayMoving() {
    Poll();
    return trayPending_;
}

std::int32_t CdDevice::Mode() {
    Poll();
    if (audio_.Playing()) return kModePlay;
    if (!drive_) return kModeNotReady;
    Sync();
    switch (drive_->State()) {
        case DriveState::kOpen:
            return kModeOpen;
        case DriveState::kNotReady:
        case DriveState::kLoading:
            return kModeNotReady;
        case DriveState::kLoaded:
            return kModeStop;
    }
    return kModeNotReady;
}

std::int32_t CdDevice::Position() {
    if (Playing()) return FramesToMs(audio_.HeardFrame());
    return Loaded() ? FramesToMs(position_) : 0;
}

std::int32_t CdDevice::Length() {
    return Loaded() || Playing() ? drive_->Toc().LengthMs() : 0;
}

std::int32_t CdDevice::Tracks() {
    return Loaded() || Playing() ? drive_->Toc().TrackCount() : 0;
}

std::int32_t CdDevice::TrackPosition(int track) {
    return Loaded() || Playing() ? drive_->Toc().TrackPositionMs(track) : 0;
}

std::int32_t CdDevice::TrackLength(int track) {
    return Loaded() || Playing() ? drive_->Toc().TrackLengthMs(track) : 0;
}

DiscText CdDevice::CdText() {
    return Loaded() || Playing() ? drive_->CdText() : DiscText{};
}

DiscToc CdDevice::Toc() {
    return Loaded() || Playing() ? drive_->Toc() : DiscToc{};
}

std::string CdDevice::DiscSource() {
    return Loaded() || Playing() ? drive_->Source() : std::string();
}

void CdDevice::SetGain(std::uint16_t left, std::uint16_t right) {
    gainLeft_ = left;
    gainRight_ = right;
    audio_.SetGain(left, right);
}

}  // namespace tavr::cdaudio
