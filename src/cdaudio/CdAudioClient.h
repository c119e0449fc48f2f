// The player's CD audio device: the client of the device service (tavr-cdaudio), which it
// starts on demand from the program directory. Done and StatusUpdate are raised on the
// player's event loop.
//
// Notify and Wait apply to the next command only, as with the original device control: each
// command written clears them again.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdaudio/Ipc.h"
#include "device/CdAudioDevice.h"

namespace tavr::cdaudio {

// Error number of a command written before "open" succeeded.
constexpr std::int16_t kErrorInvalidDeviceId = 257;
// Error number of a command the device does not know.
constexpr std::int16_t kErrorUnrecognizedCommand = 261;

class CdAudioClient : public QObject, public CdAudioDevice {
    Q_OBJECT

  public:
    // serviceDir is where the service's program lies (it is started from there); drive is the
    // Drive setting: a device path, an image file, or empty for the default. A relative path
    // names a file in the player's program directory, playerDir; it is sent to the service
    // made absolute, as the service runs elsewhere (its working directory is "/").
    CdAudioClient(std::filesystem::path serviceDir, const std::filesystem::path& playerDir,
                  const std::string& drive, QObject* parent = nullptr);
    ~CdAudioClient() override;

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
    std::string SilentOutput() override;
    std::string DiscSource() override;
    // The image becomes the client's drive: a service started anew opens it again.
    std::int16_t LoadDiscImage(const std::string& path) override;

    // The output gain of the CD audio, 0..65535 per channel; false or nullopt when the service
    // is out of reach.
    bool SetOutputGain(Gain gain) override;
    std::optional<Gain> OutputGain() override;

    // How long a query waits for its reply before the connection is given up (commands wait
    // three times as long).
    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }

  private:
    std::int16_t OpenDevice();
    // Sends one request and returns the words of its reply (after "="); nullopt when the
    // service cannot be reached. The timeout is replyTimeout_ times slow.
    std::optional<std::vector<std::string>> Request(const std::string& line, int slow = 1);
    // One request on the present connection; lost tells that the connection broke.
    std::optional<std::vector<std::string>> Exchange(const std::string& line,
                                                     std::chrono::milliseconds timeout, bool& lost);
    std::int32_t Query(const std::string& line);
    // The error number of a command the service ran; nullopt when it cannot be reached.
    std::optional<std::int16_t> RunCommand(const std::string& line);
    void Attach(UnixSocket socket);
    void Detach();
    void TakeNotifications(std::string_view line);
    void ScheduleDelivery();
    void DeliverPending();
    void OnReadable();
    void OnTick();

    std::filesystem::path serviceDir_;
    std::string drive_;
    // Names this player to the service, so that after a lost connection it gets its control
    // and the Done of its play back.
    std::string session_;
    std::chrono::milliseconds replyTimeout_{10000};
    // The gain this player set, given again to a service that was started anew.
    std::optional<Gain> gain_;
    CdAudioEvents* events_ = nullptr;

    std::string deviceType_;
    bool shareable_ = false;
    std::string command_;
    bool notify_ = false, wait_ = false;
    std::int32_t from_ = 0, to_ = 0;
    std::int16_t track_ = 0, timeFormat_ = 0, updateInterval_ = 0, error_ = 0;

    bool opened_ = false;
    std::optional<UnixSocket> socket_;
    std::string input_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer statusTimer_;
    std::deque<std::int32_t> pendingDone_;
    bool deliveryScheduled_ = false;
};

}  // namespace tavr::cdaudio
