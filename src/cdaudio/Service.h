// The device service: one process that holds the drive and its sound output and serves the
// player's client over a Unix socket. One client controls the device at a time; the play
// goes on when that client leaves, and the service ends after a while with neither a client
// nor a play.
//
// The protocol: the client sends one request per line and reads one reply line starting with
// "=" for each; the service may send notification lines starting with "!" at any time, those
// of a command before its reply.
//   open DRIVE [SESSION]  = 0 | 266 | 291   (the first client to open controls the device; a
//                                            client that comes back with its SESSION takes
//                                            the control and the pending Done back)
//   load IMAGE            = 0 | 296         (another disc: an image file by its absolute path)
//   play FROM TO N        = error           (milliseconds; N: 1 to be notified)
//   stop N | pause N | eject N | seek TO N  = error
//   closedoor | opendoor  = 0
//   mode | position | length | tracks | trackpos T | tracklen T  = value
//   gain [LEFT RIGHT]     = LEFT RIGHT      (0..65535)
//   cdtext                = TITLE PERFORMER COUNT (TRACKTITLE TRACKPERFORMER)*
//   toc                   = LEADOUT COUNT (NUMBER START AUDIO)*   (frames; AUDIO 1 or 0)
//   sink | pid            = name | process id
//   silent                = REASON              (why no sound device opened, the sound going
//                                                nowhere; an empty word when it is heard)
//   ! done CODE           (notification to the controlling client)
//   ! busy                (sent to a connection over the limit of clients, which is closed)
// Texts are words escaped by EscapeWord.
//
// No client can make the service wait: sockets are non-blocking, replies wait in a bounded
// queue per client, and a client that lets its queue overflow (it sends without reading) is
// dropped; one reply of any size is delivered. Nor can idle connections lock the others out:
// a connection that neither sends nor reads for a while is closed, and when all places are
// taken a newcomer takes the place of the connection idle longest. The controlling client
// is never closed or displaced for either reason. Nor can a disc image: it is opened in the
// background, the drive not ready meanwhile. The reply to a command that loads one (open, eject
// closing the tray, closedoor) waits for the load, up to kLoadReplyWait, so that a player sees the
// disc at once as it would with a drive that had it ready; the other clients are served meanwhile.
// Nor can a drive's tray: eject and closedoor on a physical drive move it on the drive's own
// thread, and their replies (a refused eject an error) wait until it has moved.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdaudio/CdDevice.h"
#include "cdaudio/Ipc.h"

namespace tavr::cdaudio {

// Most clients served at once: players of one user, a few at a time.
constexpr std::size_t kMaxClients = 32;
// Most reply text waiting for one client before another reply is queued; a client that reads
// nothing overflows it quickly. A single reply may be longer (the CD-Text of a long sheet).
constexpr std::size_t kMaxQueuedOutput = 64 * 1024;
// A connection other than the controlling one that neither sends nor reads for this long is
// closed; its player connects again with its next request.
constexpr std::chrono::milliseconds kClientIdle{20000};
// When every place is taken, a connection idle at least this long gives its place to a
// newcomer: a burst of fresh connections is still refused.
constexpr std::chrono::milliseconds kDisplaceableIdle{1000};
// Longest wait of a loading command's reply for the load: well within the client's patience.
constexpr std::chrono::milliseconds kLoadReplyWait{2000};

struct ServiceOptions {
    std::filesystem::path dir;         // the private runtime directory
    std::filesystem::path programDir;  // where the demo disc lies
    std::string sink;                  // "", "alsa", "null", "file:PATH"
    double clockRate = 1.0;            // pace of the clock-driven sinks (tests)
    std::chrono::milliseconds idleExit{60000};
    // How long a connection other than the controlling one may neither send nor read.
    std::chrono::milliseconds clientIdle{kClientIdle};
};

// Reads the service's test options from the environment: TAVR_CDAUDIO_SINK,
// TAVR_CDAUDIO_CLOCK_RATE, TAVR_CDAUDIO_IDLE_MS, TAVR_CDAUDIO_CLIENT_IDLE_MS.
ServiceOptions OptionsFromEnvironment(std::filesystem::path dir, std::filesystem::path programDir);

class Service {
  public:
    explicit Service(ServiceOptions options);  // throws IpcError
    ~Service();
    // Serves until the idle time has run out; returns the process exit code. Returns 0 at
    // once when another service already holds the directory.
    int Run();

  private:
    struct Client {
        UnixSocket socket;
        std::string input;
        std::string output;  // replies the client has not taken yet
        std::string session;
        bool gone = false;  // dropped at the end of the loop's round
        // The reply of a command whose disc is still loading; the client's next requests
        // wait behind it.
        std::optional<std::string> heldReply;
        bool heldImageLoad = false;  // the held reply is the outcome of a "load"
        // The held reply waits for the drive's tray to move; an empty one is the outcome.
        bool heldTray = false;
        std::chrono::steady_clock::time_point heldUntil{};
        // The last time it sent something or took some of its replies.
        std::chrono::steady_clock::time_point lastActive = std::chrono::steady_clock::now();
    };

    void Accept();
    // Closes one waiting connection when the process has no descriptor left for it, so the
    // listening socket does not stay readable and spin the loop.
    void RefuseOneConnection();
    void Serve(Client& client);
    // Answers the complete request lines the client has sent, up to one whose reply is held.
    void HandleInput(Client& client);
    // An empty reply is held: the command loads a disc.
    std::string Handle(Client& client, const Request& request);
    // Holds a loading command's reply while the disc loads; returns it when it has loaded.
    std::string AfterLoad(Client& client, std::string reply);
    // Holds a tray command's reply (empty: its outcome) until the tray has moved, and then
    // while the disc loads.
    std::string AfterTray(Client& client, std::string reply);
    // Gives the held replies whose load has ended or which have waited long enough.
    void ReleaseHeldReplies();
    // Queues text for client and sends what the socket takes now.
    void Queue(Client& client, std::string_view text);
    void Flush(Client& client);
    void DropGoneClients();
    // Closes the connections idle too long; returns when the next one would be, if any.
    std::optional<std::chrono::steady_clock::time_point> CloseIdleClients();
    // The connection that has been idle longest, when it may give its place; never the
    // controlling client.
    Client* DisplaceableClient();
    // Where the device's Done goes: the controlling client, or, while its session has no
    // connection, held for it.
    void DeliverDone(std::int32_t code);

    ServiceOptions options_;
    UniqueFd wakeFd_;
    UniqueFd lockFile_;
    FileLock lock_;
    UniqueFd spareFd_;  // given up to accept and close a connection when descriptors run out
    std::unique_ptr<UnixListener> listener_;
    std::unique_ptr<CdDevice> device_;
    std::vector<std::unique_ptr<Client>> clients_;
    Client* controller_ = nullptr;
    // The session of the last controlling client while it has no connection, and the Done
    // codes of its play that came meanwhile.
    std::string absentSession_;
    std::vector<std::int32_t> heldDone_;
    std::chrono::steady_clock::time_point acceptPausedUntil_{};
};

}  // namespace tavr::cdaudio
