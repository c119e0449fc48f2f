// Only one player runs per user: the first holds an exclusive lock on a file in the runtime
// directory. The kernel drops the lock when the process dies, so a crash leaves no stale state.
// A second start hands its wish to the first over a Unix socket beside the lock (bring the
// window to the front, perhaps with a disc to play) and ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/PosixFile.h"

namespace tavr {

class SingleInstance {
  public:
    explicit SingleInstance(const std::filesystem::path& lockFile);

    // False when another process holds the lock (or the lock file cannot be opened at all,
    // which is treated as "running" so a broken runtime directory never gives two players).
    bool IsFirst() const { return lock_.Held(); }

  private:
    UniqueFd file_;  // declared first: the lock goes before its file closes
    FileLock lock_;
};

// What a second start asks of the running player: one line, "raise" or "open PATH".
struct InstanceRequest {
    std::string disc;  // an absolute path to play; empty: only bring the player to the front
};

// A request is a line of at most this many bytes with its line end: any path the system can
// open (PATH_MAX) fits, and a peer cannot make the player hold more.
inline constexpr std::size_t kMaxInstanceRequest = 4096 + 8;

std::string EncodeInstanceRequest(const InstanceRequest& request);
// nullopt for anything but a well-formed request: an unknown word, a relative path, a control
// character in the path (it would reach the session log), an oversize line.
std::optional<InstanceRequest> DecodeInstanceRequest(std::string_view line);

// The running player's end of the channel: a socket bound in the (0700) runtime directory. Only
// the lock holder makes one, so a socket file found there is a dead player's and is replaced.
class InstanceListener {
  public:
    explicit InstanceListener(std::filesystem::path socketPath);  // throws std::system_error
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Readable when a second start waits to be accepted.
    int Fd() const { return fd_.Get(); }
    // The next waiting connection (non-blocking), or an unopened descriptor when none waits.
    // A peer of another user is closed at once.
    UniqueFd Accept();

  private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

// Reads one request from an accepted connection without ever waiting: the player's window
// thread calls it when the descriptor is readable.
class InstanceRequestReader {
  public:
    enum class Status { kMore, kDone, kRefused };
    Status ReadFrom(int fd);
    const InstanceRequest& Request() const { return request_; }

  private:
    std::string buffer_;
    InstanceRequest request_;
};

// The answer the player writes back before closing the connection.
inline constexpr std::string_view kInstanceAccepted = "ok\n";
inline constexpr std::string_view kInstanceRefused = "refused\n";
// Writes an answer without waiting; a peer that no longer reads misses it.
void AnswerInstanceRequest(int fd, std::string_view answer);

// The second start's end. kNoPlayer when nobody listens (the first player is still starting, or
// ending); kRefused when the player said no; kNoAnswer when it did not answer within wait.
enum class InstanceSend { kAccepted, kRefused, kNoPlayer, kNoAnswer };
InstanceSend SendToRunningPlayer(const std::filesystem::path& socketPath,
                                 const InstanceRequest& request, std::chrono::milliseconds wait);

}  // namespace tavr
