// The device service: one process that holds the drive and its sound output and serves the
// player's client over a Unix socket. One client controls the device at a time; the play
// goes on when that client leaves, and the service ends after a while with neither a client
// nor a play.
//
// The protocol: the client sends one request per line and reads one reply line starting with
// "=" for each; the service may send notification lines starting with "!" at any time, those
// of a command before its reply.
//   open DRIVE            = 0 | 266 | 291   (the first client to open controls the device)
//   play FROM TO N        = error           (milliseconds; N: 1 to be notified)
//   stop N | pause N | eject N | seek TO N  = error
//   closedoor | opendoor  = 0
//   mode | position | length | tracks | trackpos T | tracklen T  = value
//   gain [LEFT RIGHT]     = LEFT RIGHT      (0..65535)
//   cdtext                = TITLE PERFORMER COUNT (TRACKTITLE TRACKPERFORMER)*
//   sink | pid            = name | process id
//   ! done CODE           (notification to the controlling client)
// Texts are words escaped by EscapeWord.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdaudio/CdDevice.h"
#include "cdaudio/Ipc.h"

namespace tavr::cdaudio {

struct ServiceOptions {
    std::filesystem::path dir;         // the private runtime directory
    std::filesystem::path programDir;  // where the demo disc lies
    std::string sink;                  // "", "alsa", "null", "file:PATH"
    double clockRate = 1.0;            // pace of the clock-driven sinks (tests)
    std::chrono::milliseconds idleExit{60000};
};

// Reads the service's test options from the environment: TAVR_CDAUDIO_SINK,
// TAVR_CDAUDIO_CLOCK_RATE, TAVR_CDAUDIO_IDLE_MS.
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
        bool controller = false;
    };

    void Accept();
    bool Serve(Client& client);  // false: drop the client
    std::string Handle(Client& client, const std::vector<std::string>& words);
    void DropClient(std::size_t index);

    ServiceOptions options_;
    int wakeFd_ = -1;
    std::unique_ptr<FileLock> lock_;
    std::unique_ptr<UnixListener> listener_;
    std::unique_ptr<CdDevice> device_;
    std::vector<std::unique_ptr<Client>> clients_;
    Client* controller_ = nullptr;
};

}  // namespace tavr::cdaudio
