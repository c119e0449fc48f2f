// The pieces the player's client and the device service share: the private runtime
// directory, the Unix socket, and the text form of the requests.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/PosixFile.h"

namespace tavr::cdaudio {

class IpcError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// The service's directory: $TAVR_CDAUDIO_DIR, else tavr-cdaudio under $XDG_RUNTIME_DIR, else
// a private directory under the system's temporary directory. Created with mode 0700; throws
// IpcError when it exists but belongs to another user or is open to others.
std::filesystem::path ServiceDir();
inline std::filesystem::path SocketPath(const std::filesystem::path& dir) {
    return dir / "cdaudio.sock";
}

// A connected stream socket.
class UnixSocket {
  public:
    explicit UnixSocket(UniqueFd fd) : fd_(std::move(fd)) {}

    // nullopt when nobody listens at path.
    static std::optional<UnixSocket> Connect(const std::filesystem::path& path);

    int Fd() const { return fd_.Get(); }
    // Sends all of text, waiting for room; false when the peer has gone or takes nothing for
    // a second.
    bool Send(std::string_view text);
    // Sends what fits without waiting: the number of bytes taken, or nullopt when the peer
    // has gone.
    std::optional<std::size_t> SendSome(std::string_view text);
    // Appends what is available to buffer, waiting up to timeout; false on end of stream or
    // error, true otherwise (also when the wait ran out).
    bool Receive(std::string& buffer, std::chrono::milliseconds timeout);
    // The user id of the process at the other end.
    std::optional<uid_t> PeerUid() const;

  private:
    UniqueFd fd_;
};

// A listening socket bound to a path; unlinks the path when destroyed.
class UnixListener {
  public:
    explicit UnixListener(std::filesystem::path path);  // throws IpcError
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;
    int Fd() const { return fd_.Get(); }
    // The next waiting connection, non-blocking. nullopt when none is waiting (error 0) or
    // accept failed (error holds errno, e.g. EMFILE).
    std::optional<UnixSocket> Accept(int& error);

  private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

// Opens (creating it) the lock file at path for an flock lock; throws IpcError.
UniqueFd OpenLockFile(const std::filesystem::path& path);

// A connection to the service of dir; when none listens, starts programDir/tavr-cdaudio and
// waits for it. Two callers racing start one service: they take turns on a lock file, and
// the second finds the first one's service. nullopt when no service can be reached.
std::optional<UnixSocket> ConnectToService(const std::filesystem::path& programDir,
                                           const std::filesystem::path& dir);

// Requests and notifications are lines of blank-separated words. Texts travel as words with
// the bytes below 0x21, '%' and 0x7f written as %XX; the empty text is a lone "%".
std::string EscapeWord(std::string_view text);
std::string UnescapeWord(std::string_view word);
std::vector<std::string> SplitWords(std::string_view line);

// One request line as the service reads it: the verb and the words after it.
struct Request {
    std::string verb;               // "" for a line without words
    std::vector<std::string> args;  // as sent, still escaped

    std::string Word(std::size_t i) const;  // argument i from 0, as sent; "" when missing
    std::string Text(std::size_t i) const;  // argument i unescaped; "" when missing
    // Argument i as a whole decimal number; fallback when it is missing, is anything but
    // digits after an optional '-', or does not fit 32 bits (a number that wrapped would
    // name another position).
    std::int32_t Number(std::size_t i, std::int32_t fallback = 0) const;
};
Request ParseRequest(std::string_view line);
// Takes the first complete line out of buffer (without its newline).
std::optional<std::string> TakeLine(std::string& buffer);

}  // namespace tavr::cdaudio
