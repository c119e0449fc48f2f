// The pieces the player's client and the device service share: the private runtime
// directory, the Unix socket, the file lock, and the text form of the requests.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// A connected stream socket; owns the descriptor.
class UnixSocket {
  public:
    explicit UnixSocket(int fd) : fd_(fd) {}
    ~UnixSocket();
    UnixSocket(UnixSocket&& other) noexcept;
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    // nullopt when nobody listens at path.
    static std::optional<UnixSocket> Connect(const std::filesystem::path& path);

    int Fd() const { return fd_; }
    // Sends all of text; false when the peer has gone.
    bool Send(std::string_view text);
    // Appends what is available to buffer, waiting up to timeout; false on end of stream or
    // error, true otherwise (also when the wait ran out).
    bool Receive(std::string& buffer, std::chrono::milliseconds timeout);
    // The user id of the process at the other end.
    std::optional<uid_t> PeerUid() const;

  private:
    int fd_ = -1;
};

// A listening socket bound to a path; unlinks the path when destroyed.
class UnixListener {
  public:
    explicit UnixListener(std::filesystem::path path);  // throws IpcError
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;
    int Fd() const { return fd_; }
    std::optional<UnixSocket> Accept();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// An advisory lock on a file (flock); released when destroyed or when the process dies.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& path);  // throws IpcError
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool TryLock();
    void Lock();

  private:
    int fd_ = -1;
};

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
// Takes the first complete line out of buffer (without its newline).
std::optional<std::string> TakeLine(std::string& buffer);

}  // namespace tavr::cdaudio
