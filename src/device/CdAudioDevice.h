// The CD audio device as the engine sees it: the properties, commands and events of a
// media-control-interface CD audio device. Each operation the engine performs is a sequence
// of property writes followed by a Command write, exactly as on the original platform, so the
// implementations (the client of the device service, the scripted drive of the tests) must
// honour the order: From and To keep their values between commands, and writing Command runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavr {

// Device modes as the drive reports them.
enum DeviceMode : std::int32_t {
    kModeNotReady = 524,  // no readable disc, or the disc is spinning up
    kModeStop = 525,      // stopped with a disc; also what a paused drive reports
    kModePlay = 526,
    kModeRecord = 527,
    kModeSeek = 528,
    kModePause = 529,
    kModeOpen = 530,  // tray open, no disc
};

// The argument of the Done event.
enum NotifyCode : std::int32_t {
    kNotifySuccessful = 1,
    kNotifySuperseded = 2,  // a pending notification replaced by a later notified command
    kNotifyAborted = 4,     // a notified play cut short by stop, pause, seek or another play
    kNotifyFailure = 8,
};

// The time format the engine sets: positions and lengths in milliseconds.
constexpr std::int16_t kTimeFormatMilliseconds = 0;

// Error numbers read after "open".
constexpr std::int16_t kErrorCannotLoadDriver = 266;
constexpr std::int16_t kErrorMustUseShareable = 291;

// Error numbers of a disc image that is not taken: the device holds no images, or the file is
// none it can load.
constexpr std::int16_t kErrorUnsupportedFunction = 274;
constexpr std::int16_t kErrorInvalidFile = 296;

// Titles a disc carries itself (CD-Text), UTF-8. Track entries are numbered from track 1 at
// index 0; a disc without CD-Text gives an empty object.
struct DiscText {
    std::string title;
    std::string performer;
    std::vector<std::string> trackTitles;
    std::vector<std::string> trackPerformers;

    bool empty() const { return title.empty() && performer.empty() && trackTitles.empty(); }
};

// The disc's own table of contents as the drive reads it: every track with its start on the
// frame scale (75 a second, the first track of a pressed disc at 150) and whether it holds
// audio, and the lead-out. Unlike the millisecond readings it tells data tracks apart and has
// no limit on tracks, so the disc's public identity can be worked out from it exactly. Empty
// with no disc, or from a device that cannot tell.
struct DiscLayout {
    struct Track {
        int number = 0;
        std::int64_t startFrame = 0;
        bool audio = true;
    };
    std::vector<Track> tracks;
    std::int64_t leadOutFrame = 0;

    bool empty() const { return tracks.empty(); }
};

// Receives the two events. They are delivered from the owner's event loop between handlers,
// never from inside a property access or command.
class CdAudioEvents {
  public:
    virtual ~CdAudioEvents() = default;
    virtual void Done(std::int32_t notifyCode) = 0;
    virtual void StatusUpdate() = 0;
};

class CdAudioDevice {
  public:
    virtual ~CdAudioDevice() = default;

    virtual void SetEvents(CdAudioEvents* events) = 0;

    // Set before "open".
    virtual void SetDeviceType(std::string_view type) = 0;
    virtual void SetShareable(bool shareable) = 0;

    // Writing a command runs it: "open", "play", "stop", "pause", "seek", "eject". Reading
    // gives the most recent command written; the Done handler relies on that.
    virtual void SetCommand(std::string_view command) = 0;
    virtual std::string Command() const = 0;

    virtual void SetNotify(bool notify) = 0;
    virtual void SetWait(bool wait) = 0;

    // Milliseconds on the disc's position scale.
    virtual void SetFrom(std::int32_t ms) = 0;
    virtual std::int32_t From() const = 0;
    virtual void SetTo(std::int32_t ms) = 0;
    virtual std::int32_t To() const = 0;

    virtual std::int32_t Mode() = 0;
    virtual std::int32_t Position() = 0;
    virtual std::int32_t Length() = 0;  // 0 with no disc
    virtual std::int32_t Tracks() = 0;

    // Track selects the track for the TrackPosition and TrackLength reads that follow.
    virtual void SetTrack(std::int16_t track) = 0;
    virtual std::int32_t TrackPosition() = 0;
    virtual std::int32_t TrackLength() = 0;

    virtual void SetTimeFormat(std::int16_t format) = 0;

    // Period of StatusUpdate in ms; reads back what was written.
    virtual void SetUpdateInterval(std::int16_t ms) = 0;
    virtual std::int16_t UpdateInterval() const = 0;

    // Error number of the last command; 0 when it succeeded.
    virtual std::int16_t Error() const = 0;

    // The two door commands that bypass the control. CloseDoor returns once the tray is
    // closed; ForceDoorOpen returns at once.
    virtual void CloseDoor() = 0;
    virtual void ForceDoorOpen() = 0;

    // Beyond the original device: the CD-Text of the disc in the drive, if any.
    virtual DiscText CdText() { return {}; }
    // Beyond the original device: the table of contents of the disc in the drive.
    virtual DiscLayout TableOfContents() { return {}; }

    // Beyond the original device: puts the disc of an image file (an absolute path) into the
    // drive in place of the one it holds, as a user changing discs would, and cuts a running
    // play short. Returns 0, or an error number with the drive left as it was.
    virtual std::int16_t LoadDiscImage(const std::string& /*path*/) {
        return kErrorUnsupportedFunction;
    }
    // The gain the device applies to the CD audio it plays, 0..65535 per channel (65535
    // leaves the samples as they are): the first auxiliary audio device of the mixer. A
    // device without one answers nullopt and refuses a change.
    struct Gain {
        std::uint16_t left = 0xFFFF;
        std::uint16_t right = 0xFFFF;
    };
    virtual std::optional<Gain> OutputGain() { return std::nullopt; }
    virtual bool SetOutputGain(Gain) { return false; }
    // Beyond the original device: why the sound goes nowhere although a play runs on (no
    // sound device could be opened); empty when it is heard, or when silence was asked for.
    virtual std::string SilentOutput() { return {}; }
    // Beyond the original device: what the disc in the drive is read from (the drive's device
    // path or the disc image's file), so that another program can read the same disc; empty
    // with no disc, or when the device cannot tell.
    virtual std::string DiscSource() { return {}; }
};

}  // namespace tavr
