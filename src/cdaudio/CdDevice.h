// The CD audio device the service offers: modes, positions in the device's milliseconds, the
// transport and its notifications. Called from the service's control thread only.
//
// Notifications form a queue of one: a notified play that is still running holds the slot.
// When a stop, pause, seek, eject or another play cuts that play short it is answered with
// Done 4; when a later notified command leaves it running (a command that failed), it is
// answered with Done 2 and the newer command's notification takes its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cdaudio/AudioThread.h"
#include "cdaudio/Sink.h"
#include "device/CdAudioDevice.h"
#include "disc/DiscDrive.h"

namespace tavr::cdaudio {

// The service plays the discs of the disc library and speaks of them in its words.
using namespace tavr::disc;

// Error numbers of failed commands (the numbers the original device uses).
constexpr std::int16_t kErrorHardware = 262;        // no audio to play (a data disc)
constexpr std::int16_t kErrorDeviceNotReady = 276;  // no disc
constexpr std::int16_t kErrorOutOfRange = 282;      // a position outside the disc

class CdDevice {
  public:
    using Notifier = std::function<void(std::int32_t notifyCode)>;

    // wake is called from the audio thread when a play has ended, and, with images loaded in
    // the background, from the loading thread when a load has ended; the owner then calls
    // Poll() on the control thread. Images are loaded in the background when the owner has a
    // loop that must not wait for them; the drive is not ready meanwhile (Loading()).
    CdDevice(std::unique_ptr<Sink> sink, std::function<void()> wake, std::string programDir,
             bool loadImagesInBackground = false);
    ~CdDevice();

    // Opens the drive a Drive setting names; keeps the drive held (and a play running) when it
    // names the same one. Returns 0, or 266 when the drive cannot be opened at all.
    std::int16_t Open(const std::string& driveSetting);
    // Puts the disc of an image file in place of the drive's, which is let go: a running play
    // is cut short, and the disc stands stopped at its first track. Only an absolute path to
    // an image that loads is taken, never a device; otherwise returns kErrorInvalidFile and
    // keeps the drive as it was. With images loaded in the background it only starts the load
    // and returns kLoadStarted: the drive keeps its disc, and its play, until TakeImageLoad().
    std::int16_t LoadImage(const std::string& path);
    static constexpr std::int16_t kLoadStarted = -1;
    // An image LoadImage started is still loading.
    bool LoadingImage();
    // Ends the started load: 0 when its disc is now in the drive, kErrorInvalidFile when it
    // made no disc or is still loading (its file keeps the open waiting: a hung mount, another
    // program's lease), in which case it is given up and the drive keeps its disc.
    std::int16_t TakeImageLoad();
    // The controlling client's receiver of Done; an empty one drops the pending notification,
    // whose client has gone.
    void SetNotifier(Notifier notifier);

    std::int16_t Play(std::int32_t fromMs, std::int32_t toMs, bool notify);
    std::int16_t Stop(bool notify);
    std::int16_t Pause(bool notify);
    std::int16_t Seek(std::int32_t toMs, bool notify);
    // A drive whose tray moves on a thread of its own answers kTrayStarted: the tray command
    // ends later (TrayMoving() meanwhile), its outcome is TrayResult(), and its notification
    // comes then. Every other command is answered meanwhile. A tray command that has already
    // ended when Eject answers is answered with its outcome.
    std::int16_t Eject(bool notify);
    static constexpr std::int16_t kTrayStarted = -2;
    void CloseDoor();
    void ForceDoorOpen();
    bool TrayMoving();
    // How the last tray command that was started ended: 0, or kErrorHardware when the drive
    // refused (the state then stays as it was).
    std::int16_t TrayResult() const { return trayResult_; }

    std::int32_t Mode();
    std::int32_t Position();
    std::int32_t Length();
    std::int32_t Tracks();
    std::int32_t TrackPosition(int track);
    std::int32_t TrackLength(int track);
    DiscText CdText();
    // The table of contents of the disc in the drive; empty with none.
    DiscToc Toc();
    // The drive's device or the image's file; empty with no disc in the drive.
    std::string DiscSource();

    void SetGain(std::uint16_t left, std::uint16_t right);
    std::uint16_t GainLeft() const { return gainLeft_; }
    std::uint16_t GainRight() const { return gainRight_; }

    // Takes in how a play ended; sends its Done.
    void Poll();
    bool Playing();
    // An image being opened in the background: the drive reports not ready until it is done.
    bool Loading();
    std::string SinkName() const { return audio_.SinkName(); }
    std::string SilentOutput() const { return audio_.SilentOutput(); }

  private:
    bool Loaded();
    void Sync();
    // The drive in use is let go for another, which holds a disc.
    void SwitchTo(std::unique_ptr<DiscDrive> drive);
    // Halts a running play; a pending notification is answered with code 4.
    void CutShort();
    void Notify(std::int32_t code);
    // A notified command's own notification arrives after the pending one was superseded.
    std::int16_t Finish(std::int16_t error, bool notify);
    // A tray command the drive runs alongside is followed until it ends.
    std::int16_t Follow(bool notify);
    // The drive is let go before its tray command ended: the command failed.
    void DropTrayCommand();

    std::string programDir_;
    ImageLoading imageLoading_;
    // Shared with the audio thread's reader, which may still be inside an abandoned read.
    std::shared_ptr<DiscDrive> drive_;
    std::unique_ptr<DiscDrive> loadingImage_;  // started by LoadImage, not yet taken
    AudioThread audio_;
    Notifier notifier_;
    bool pending_ = false;  // the running play was notified
    DiscToc knownToc_;
    std::int64_t position_ = 0;  // frame where the stopped drive stands
    std::uint16_t gainLeft_ = 0xFFFF, gainRight_ = 0xFFFF;
    bool trayPending_ = false;  // a tray command of drive_ has not ended yet
    bool trayNotify_ = false;
    std::int16_t trayResult_ = 0;
};

}  // namespace tavr::cdaudio
