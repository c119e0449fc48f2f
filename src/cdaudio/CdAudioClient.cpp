/*
 * Drives the player's CD audio device through a line protocol on a Unix socket to the device
 * service. Each request is one line, and its reply is the line that starts with "=". Lines
 * starting with "!" are notifications; "! done" codes wait in pendingDone_ and reach the events
 * object later, through a queued call. Request reconnects and reopens the drive when the
 * connection was lost, and Exchange carries out one send-and-wait on the present socket.
 * SetCommand turns the player's commands into service requests, and answers here the commands that
 * never reach the service.
 */
#include "cdaudio/CdAudioClient.h"

#include <cstdlib>
#include <random>

namespace tavr::cdaudio {

namespace {

// Each 32-bit word from random_device becomes eight hex digits, lowest nibble first, giving 32 in
// all; for example 0x1234abcd gives "dcba4321".
std::string NewSession() {
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    std::string session;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = random();
        for (int j = 0; j < 8; ++j, word >>= 4)
            session += kHex[word & 15];
    }
    return session;
}

// An empty setting (the default drive) and an absolute path pass unchanged; "img/disc.cue" with
// playerDir "/opt/p" becomes "/opt/p/img/disc.cue".
std::string AbsoluteDrive(const std::string& drive, const std::filesystem::path& playerDir) {
    if (drive.empty() || drive.front() == '/') return drive;
    return (playerDir / drive).lexically_normal().string();
}

// Only a word parsed to its end counts: "12" gives 12, while "12x" or "" gives the fallback.
long Number(const std::string& word, long fallback = 0) {
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    return end != word.c_str() && *end == 0 ? v : fallback;
}

}  // namespace

CdAudioClient::CdAudioClient(std::filesystem::path serviceDir,
                             const std::filesystem::path& playerDir, const std::string& drive,
                             QObject* parent)
    : QObject(parent),
      serviceDir_(std::move(serviceDir)),
      drive_(AbsoluteDrive(drive, playerDir)),
      session_(NewSession()) {
    // The timer only runs once an open has succeeded; it is started in SetCommand.
    statusTimer_.setInterval(1000);
    connect(&statusTimer_, &QTimer::timeout, this, &CdAudioClient::OnTick);
}

CdAudioClient::~CdAudioClient() {
    Detach();
}

void CdAudioClient::SetUpdateInterval(std::int16_t ms) {
    updateInterval_ = ms;
    // An interval of 0 or less would be a busy loop; the status still comes once a second.
    statusTimer_.setInterval(ms > 0 ? ms : 1000);
}

void CdAudioClient::OnTick() {
    if (events_) events_->StatusUpdate();
}

// Every Request made here finds opened_ false, so it never reconnects and never re-enters
// OpenDevice.
std::int16_t CdAudioClient::OpenDevice() {
    std::filesystem::path dir;
    try {
        dir = ServiceDir();
    } catch (const IpcError&) {
        return kErrorCannotLoadDriver;
    }
    // A service that is just ending its idle time may close the connection before it
    // answers; a new one is then started.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<UnixSocket> socket;
        try {
            socket = ConnectToService(serviceDir_, dir);
        } catch (const IpcError&) {
            return kErrorCannotLoadDriver;
        }
        if (!socket) return kErrorCannotLoadDriver;
        Attach(std::move(*socket));
        auto reply = Request("open " + EscapeWord(drive_) + " " + session_);
        // A reply of nullopt means this connection failed or timed out, so the next attempt
        // connects anew.
        if (!reply) continue;
        // An empty or unreadable reply counts as -1, and any negative number becomes
        // kErrorCannotLoadDriver; a positive error from the service is passed through after the
        // connection is dropped.
        auto error = static_cast<std::int16_t>(reply->empty() ? -1 : Number((*reply)[0], -1));
        if (error != 0) {
            Detach();
            return error < 0 ? kErrorCannotLoadDriver : error;
        }
        // A service started anew knows nothing of the gain this player set.
        if (gain_)
            Request("gain " + std::to_string(gain_->left) + " " + std::to_string(gain_->right));
        return 0;
    }
    return kErrorCannotLoadDriver;
}

// Any earlier notifier and socket are dropped first. input_ is cleared so a partial line from an
// earlier connection cannot join the new stream.
void CdAudioClient::Attach(UnixSocket socket) {
    Detach();
    socket_ = std::move(socket);
    input_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(socket_->Fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &CdAudioClient::OnReadable);
}

void CdAudioClient::Detach() {
    notifier_.reset();
    socket_.reset();
    input_.clear();
}

// A failed read only detaches and leaves opened_ as it is, so the next Request reconnects and
// reopens the drive.
void CdAudioClient::OnReadable() {
    if (!socket_) return;
    if (!socket_->Receive(input_, std::chrono::milliseconds(0))) {
        Detach();
        return;
    }
    while (auto line = TakeLine(input_))
        TakeNotifications(*line);
}

// Only lines of exactly three words, "! done <code>", are taken; a code that is not a number is
// delivered as 0.
void CdAudioClient::TakeNotifications(std::string_view line) {
    std::vector<std::string> words = SplitWords(line);
    if (words.size() == 3 && words[0] == "!" && words[1] == "done") {
        pendingDone_.push_back(static_cast<std::int32_t>(Number(words[2])));
        ScheduleDelivery();
    }
}

// Done reaches the player between its handlers, never from inside the property access or
// command that read the notification off the socket.
void CdAudioClient::ScheduleDelivery() {
    // One queued call carries every code pushed before it runs.
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(this, &CdAudioClient::DeliverPending, Qt::QueuedConnection);
}

void CdAudioClient::DeliverPending() {
    // The flag is cleared first, so a code pushed by a Done handler schedules another call. This
    // loop delivers that code too, and the later call then finds the queue empty.
    deliveryScheduled_ = false;
    while (!pendingDone_.empty()) {
        std::int32_t code = pendingDone_.front();
        pendingDone_.pop_front();
        if (events_) events_->Done(code);
    }
}

std::optional<std::vector<std::string>> CdAudioClient::Request(const std::string& line, int slow) {
    // With the default 10000 ms and slow 3, a command waits 30 s.
    std::chrono::milliseconds timeout = replyTimeout_ * slow;
    // A service that has gone (killed, or crashed) is started again and the drive taken back;
    // the request then goes to the new one. A service that does not answer in time is not.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // opened_ is false while reopening, so the requests made inside OpenDevice do not come
        // back here. If the reopen fails, it stays false, and later commands get
        // kErrorInvalidDeviceId.
        if (!socket_ && opened_) {
            opened_ = false;
            if (OpenDevice() != 0) return std::nullopt;
            opened_ = true;
        }
        if (!socket_) return std::nullopt;
        bool lost = false;
        auto reply = Exchange(line, timeout, lost);
        // A timeout is not lost, so it is not retried; the connection was detached, and the next
        // Request reopens it.
        if (reply || !lost) return reply;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> CdAudioClient::Exchange(const std::string& line,
                                                                std::chrono::milliseconds timeout,
                                                                bool& lost) {
    // A failed send is a lost connection and is retried once by Request.
    if (!socket_->Send(line + "\n")) {
        Detach();
        lost = true;
        return std::nullopt;
    }
    // The deadline is fixed at sending, so notifications read while waiting do not extend it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (auto reply = TakeLine(input_)) {
            std::vector<std::string> words = SplitWords(*reply);
            if (!words.empty() && words[0] == "=")
                return std::vector(words.begin() + 1, words.end());
            // Notification lines read before the reply are handled on the way.
            TakeNotifications(*reply);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Dropping the connection here means a reply that comes late is never taken as the
            // answer to a later request.
            Detach();
            return std::nullopt;
        }
        if (!socket_->Receive(input_, left)) {
            Detach();
            lost = true;
            return std::nullopt;
        }
    }
}

// Gives 0 both when the service is out of reach and when the reply is not a number.
std::int32_t CdAudioClient::Query(const std::string& line) {
    auto reply = Request(line);
    return reply && !reply->empty() ? static_cast<std::int32_t>(Number((*reply)[0])) : 0;
}

std::optional<std::int16_t> CdAudioClient::RunCommand(const std::string& line) {
    auto reply = Request(line, 3);
    if (!reply || reply->empty()) return std::nullopt;
    // A first word that is not a number reads as kErrorCannotLoadDriver.
    return static_cast<std::int16_t>(Number((*reply)[0], kErrorCannotLoadDriver));
}

void CdAudioClient::SetCommand(std::string_view command) {
    command_ = command;
    // Notify and Wait are taken and cleared before anything else, so they hold for this command
    // alone, even one that fails at once; wait_ is not sent on.
    bool notify = notify_;
    std::string n = notify ? " 1" : " 0";
    notify_ = wait_ = false;
    // The service notifies the commands it runs; the ones that never reach it are answered here.
    auto local = [&](std::int16_t error) {
        error_ = error;
        if (notify) {
            pendingDone_.push_back(error == 0 ? kNotifySuccessful : kNotifyFailure);
            ScheduleDelivery();
        }
    };
    if (command == "open") {
        if (!opened_) {
            local(OpenDevice());
            opened_ = error_ == 0;
            if (opened_) statusTimer_.start();
        } else {
            // A second open reuses the connection and succeeds.
            local(0);
        }
        return;
    }
    if (!opened_) return local(kErrorInvalidDeviceId);
    std::optional<std::int16_t> error;
    if (command == "play") {
        error = RunCommand("play " + std::to_string(from_) + " " + std::to_string(to_) + n);
    } else if (command == "stop" || command == "pause" || command == "eject") {
        error = RunCommand(std::string(command) + n);
    } else if (command == "seek") {
        error = RunCommand("seek " + std::to_string(to_) + n);
    } else {
        return local(kErrorUnrecognizedCommand);
    }
    // A reply carries the service's own error, and the service notifies it itself; no reply is
    // reported here as kErrorCannotLoadDriver.
    if (error)
        error_ = *error;
    else
        local(kErrorCannotLoadDriver);
}

std::int32_t CdAudioClient::Mode() {
    if (!opened_) return kModeNotReady;
    auto reply = Request("mode");
    return reply && !reply->empty() ? static_cast<std::int32_t>(Number((*reply)[0], kModeNotReady))
                                    : kModeNotReady;
}

std::int32_t CdAudioClient::Position() {
    return opened_ ? Query("position") : 0;
}
std::int32_t CdAudioClient::Length() {
    return opened_ ? Query("length") : 0;
}
std::int32_t CdAudioClient::Tracks() {
    return opened_ ? Query("tracks") : 0;
}

std::int32_t CdAudioClient::TrackPosition() {
    return opened_ ? Query("trackpos " + std::to_string(track_)) : 0;
}

std::int32_t CdAudioClient::TrackLength() {
    return opened_ ? Query("tracklen " + std::to_string(track_)) : 0;
}

void CdAudioClient::CloseDoor() {
    if (opened_) Request("closedoor", 3);
}

void CdAudioClient::ForceDoorOpen() {
    if (opened_) Request("opendoor", 3);
}

std::string CdAudioClient::SilentOutput() {
    if (!opened_) return {};
    auto reply = Request("silent");
    // A service older than the request answers -1: it cannot tell.
    if (!reply || reply->empty() || (*reply)[0] == "-1") return {};
    return UnescapeWord((*reply)[0]);
}

std::string CdAudioClient::DiscSource() {
    if (!opened_) return {};
    auto reply = Request("source");
    // A service older than the request answers -1: it cannot tell.
    if (!reply || reply->empty() || (*reply)[0] == "-1") return {};
    return UnescapeWord((*reply)[0]);
}

// The reply words are title, performer, count, then one title-performer pair per track; a count of
// 2 needs 7 words, and a cut-short list stops at the last whole pair.
DiscText CdAudioClient::CdText() {
    DiscText text;
    if (!opened_) return text;
    auto reply = Request("cdtext");
    if (!reply || reply->size() < 3) return text;
    const std::vector<std::string>& w = *reply;
    text.title = UnescapeWord(w[0]);
    text.performer = UnescapeWord(w[1]);
    long count = Number(w[2]);
    for (long i = 0; i < count; ++i) {
        std::size_t at = 3 + 2 * static_cast<std::size_t>(i);
        if (at + 1 >= w.size()) break;
        text.trackTitles.push_back(UnescapeWord(w[at]));
        text.trackPerformers.push_back(UnescapeWord(w[at + 1]));
    }
    return text;
}

// The reply words are lead-out frame, count, then number, start frame and audio flag for each
// track. Two tracks need exactly 8 words, and any other size gives an empty layout.
DiscLayout CdAudioClient::TableOfContents() {
    DiscLayout layout;
    if (!opened_) return layout;
    auto reply = Request("toc");
    // A service older than the request answers -1, which is no table.
    if (!reply || reply->size() < 2) return layout;
    const std::vector<std::string>& w = *reply;
    const long count = Number(w[1], -1);
    if (count < 0 || w.size() != 2 + 3 * static_cast<std::size_t>(count)) return layout;
    layout.leadOutFrame = Number(w[0]);
    for (std::size_t at = 2; at + 2 < w.size(); at += 3)
        layout.tracks.push_back(
            {static_cast<int>(Number(w[at])), Number(w[at + 1]), w[at + 2] != "0"});
    return layout;
}

std::int16_t CdAudioClient::LoadDiscImage(const std::string& path) {
    if (!opened_) return kErrorInvalidDeviceId;
    auto reply = Request("load " + EscapeWord(path), 3);
    if (!reply || reply->empty()) return kErrorCannotLoadDriver;
    const auto error = static_cast<std::int16_t>(Number((*reply)[0], kErrorInvalidFile));
    // drive_ changes only on success, so a failed load leaves the setting that a reopen uses.
    if (error == 0) drive_ = path;
    return error;
}

bool CdAudioClient::SetOutputGain(Gain gain) {
    if (!opened_) return false;
    // The gain is kept before sending, so a service that is out of reach now still gets it when
    // OpenDevice reopens the drive.
    gain_ = gain;
    auto reply = Request("gain " + std::to_string(gain.left) + " " + std::to_string(gain.right));
    // Success needs a reply of exactly two words.
    return reply && reply->size() == 2;
}

std::optional<CdAudioDevice::Gain> CdAudioClient::OutputGain() {
    if (!opened_) return std::nullopt;
    auto reply = Request("gain");
    if (!reply || reply->size() != 2) return std::nullopt;
    return Gain{static_cast<std::uint16_t>(Number((*reply)[0])),
                static_cast<std::uint16_t>(Number((*reply)[1]))};
}

}  // namespace tavr::cdaudio
