/*
 * Implements the one-player guard and its request channel. The constructor opens the lock file and
 * tries an exclusive lock. The running player listens on a non-blocking Unix socket, accepts only
 * peers with its own effective user id, and reads exactly one newline-ended request per
 * connection, which DecodeInstanceRequest must accept. A second start connects, checks the
 * listener's user the same way, sends the encoded line, and waits until one deadline for "ok\n" or
 * "refused\n". EINTR is retried at every system call.
 */
#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavr {

SingleInstance::SingleInstance(const std::filesystem::path& lockFile)
    : file_(UniqueFd::Open(lockFile, O_RDWR | O_CREAT, 0600)) {
    // An unopened file leaves lock_ default-made, which the header's rule counts as a player
    // already running.
    if (!file_) return;
    try {
        lock_ = FileLock::Try(file_, FileLock::Kind::kExclusive);
    } catch (const std::system_error&) {
        // Not lockable at all: treated as another player running, as the header says.
    }
}

namespace {

constexpr std::string_view kRaise = "raise";
constexpr std::string_view kOpen = "open ";

// Copies the path's native bytes with their terminating NUL. A path of sizeof(sun_path) bytes or
// more (108 on Linux) gives nullopt rather than a cut name that would bind or reach another
// socket.
std::optional<sockaddr_un> Address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof(addr.sun_path)) return std::nullopt;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
std::system_error Failure(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Recomputes the time left on each pass, so an EINTR retry cannot extend the wait past the
// deadline. Returns 0 on timeout, negative on other poll errors, and positive when ready. The time
// left is truncated to whole milliseconds, so less than 1 ms counts as expired.
int WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        return ready;
    }
}

}  // namespace

std::string EncodeInstanceRequest(const InstanceRequest& request) {
    if (request.disc.empty()) return std::string(kRaise) + "\n";
    return std::string(kOpen) + request.disc + "\n";
}

std::optional<InstanceRequest> DecodeInstanceRequest(std::string_view line) {
    // The limit includes the line end that was stripped off: with kMaxInstanceRequest at 4104, a
    // 4103-byte line passes and a 4104-byte line is refused.
    if (line.size() + 1 > kMaxInstanceRequest) return std::nullopt;
    if (line == kRaise) return InstanceRequest{};
    // The prefix includes the space, so "open" alone or "opener" is refused here.
    if (line.substr(0, kOpen.size()) != kOpen) return std::nullopt;
    const std::string_view path = line.substr(kOpen.size());
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Rejects bytes 0x00 to 0x1F and DEL. Bytes of 0x80 and above pass, so UTF-8 file names arrive
    // intact.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    return InstanceRequest{std::string(path)};
}

InstanceListener::InstanceListener(std::filesystem::path socketPath)
    : path_(std::move(socketPath)) {
    const auto addr = Address(path_);
    if (!addr) throw std::system_error(ENAMETOOLONG, std::generic_category(), path_.string());
    // Non-blocking, so Accept returns at once when the queue is empty instead of stalling the
    // window thread.
    fd_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_) throw Failure("cannot create a socket");
    ::unlink(path_.c_str());
    // The runtime directory is 0700 already; the socket itself is for this user alone too.
    const mode_t old = ::umask(0077);
    // umask 0077 is set only around bind, so the socket file is created owner-only; the old mask
    // is restored before anything else is created.
    const int bound = ::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd_.Get(), 8) != 0)
        throw Failure("cannot listen on " + path_.string());
}

// Removing the socket file makes a later connect fail at once, which the sender reports as
// kNoPlayer.
InstanceListener::~InstanceListener() {
    ::unlink(path_.c_str());
}

UniqueFd InstanceListener::Accept() {
    for (;;) {
        int fd;
        do {
            fd = ::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        // Any failure but EINTR, including EAGAIN on an empty queue, ends the search with an
        // unopened descriptor.
        if (fd < 0) return {};
        UniqueFd peer(fd);
        ucred cred{};
        socklen_t len = sizeof cred;
        // A failed getsockopt also drops the peer, as does a uid mismatch.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid())
            return peer;
        // Another user's process: closed unanswered, and the next one in the queue is looked at.
    }
}

namespace {

// Peeks one byte without consuming it. Only a byte waiting right now gives true; end of stream and
// EAGAIN both give false.
bool MoreWaiting(int fd) {
    char next;
    ssize_t n;
    do {
        n = ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

// buffer_ collects bytes across calls until the line end. For example, "rai" then "se\n" gives
// kMore, then kDone.
InstanceRequestReader::Status InstanceRequestReader::ReadFrom(int fd) {
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Status::kMore;
        // n == 0 means the peer closed its end.
        if (n <= 0) return Status::kRefused;  // gone before the line end
        buffer_.append(chunk, static_cast<std::size_t>(n));
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            // One request per connection: anything after its line is no part of it, also
            // when the line happened to end where a chunk did and the rest waits unread.
            if (end + 1 != buffer_.size() || MoreWaiting(fd)) return Status::kRefused;
            const auto request = DecodeInstanceRequest(std::string_view(buffer_).substr(0, end));
            if (!request) return Status::kRefused;
            request_ = *request;
            return Status::kDone;
        }
        // Checked only when no line end has arrived yet. A line end found in an oversized buffer
        // is refused by DecodeInstanceRequest's size check instead.
        if (buffer_.size() >= kMaxInstanceRequest) return Status::kRefused;
    }
}

// A single send, with a short write not retried; the answers are only a few bytes. MSG_NOSIGNAL
// keeps a vanished peer from raising SIGPIPE.
void AnswerInstanceRequest(int fd, std::string_view answer) {
    ssize_t n;
    do {
        n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
}

InstanceSend SendToRunningPlayer(const std::filesystem::path& socketPath,
                                 const InstanceRequest& request, std::chrono::milliseconds wait) {
    const auto addr = Address(socketPath);
    if (!addr) return InstanceSend::kNoPlayer;
    // The socket is blocking, so connect waits; the sends and receives below avoid blocking with
    // MSG_DONTWAIT and poll.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return InstanceSend::kNoPlayer;
    int rc;
    do {
        rc = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    } while (rc != 0 && errno == EINTR);
    // No socket file, or nobody listening on it, is kNoPlayer, which the caller retries.
    if (rc != 0) return InstanceSend::kNoPlayer;
    // The player is ours only when its process runs as this user.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid())
        return InstanceSend::kNoPlayer;

    // One deadline covers both the sending and the answer, so the exchange after connect lasts at
    // most wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string_view text;
    const std::string line = EncodeInstanceRequest(request);
    text = line;
    while (!text.empty()) {
        const ssize_t n = ::send(fd.Get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitFor(fd.Get(), POLLOUT, deadline) <= 0) return InstanceSend::kNoAnswer;
            continue;
        }
        return InstanceSend::kNoAnswer;
    }
    std::string answer;
    // Stops at a line end or 64 bytes. The whole answer is compared, so "ok\n" followed by
    // anything else is kNoAnswer.
    while (answer.find('\n') == std::string::npos && answer.size() < 64) {
        if (WaitFor(fd.Get(), POLLIN, deadline) <= 0) return InstanceSend::kNoAnswer;
        char chunk[64];
        const ssize_t n = ::recv(fd.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        // poll can report readiness and recv still find nothing; the loop polls again under the
        // same deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of stream or an error: judge what has arrived so far.
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    if (answer == kInstanceAccepted) return InstanceSend::kAccepted;
    if (answer == kInstanceRefused) return InstanceSend::kRefused;
    return InstanceSend::kNoAnswer;
}

}  // namespace tavr
