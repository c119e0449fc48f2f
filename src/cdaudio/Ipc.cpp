/*
 * Connects a player to the service over a Unix stream socket in a per-user private directory,
 * starting the service when nothing answers, and carries requests as lines of space-separated
 * words. ServiceDir chooses and checks the directory. ConnectToService tries the socket, then
 * tries again under start.lock, spawns the service and polls until its socket answers.
 * UnixListener is the service's side: it binds and listens. Words escape spaces, control bytes and
 * % as %XX, and an empty word as a lone %; TakeLine cuts whole lines from a receive buffer, and
 * ParseRequest takes the first word as the verb.
 */
#include "cdaudio/Ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace tavr::cdaudio {

namespace {

constexpr char kServiceName[] = "tavr-cdaudio";

// Starts the service detached from the player (its own session, stdio on /dev/null), so it
// outlives the player and holds none of the player's descriptors or its terminal.
bool SpawnService(const std::filesystem::path& exe) {
    // The path is copied before fork, so the child's argv points at memory that is already there
    // and the child never allocates.
    std::string path = exe.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls from here to exec: the player has other threads.
        setsid();
        // The middle child exits at once, so the waitpid below returns quickly and no zombie is
        // left in the player. The grandchild runs the service; after setsid it is not a session
        // leader.
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);  // raw: a child of a threaded process
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // Closes every inherited descriptor above stdio, whatever number it has.
        close_range(3, ~0U, 0);
        // Holding the player's working directory would keep its file system busy.
        if (chdir("/") != 0) _exit(127);
        execv(path.c_str(), argv);
        _exit(127);
    }
    // Only the short-lived middle child is waited for. A true result means the fork worked;
    // whether exec worked shows only when the socket answers.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Makes dir (mode 0700) or checks that an existing one is ours alone: a directory that
// another user could create or enter would let them stand in for the service.
void MakePrivateDir(const std::filesystem::path& dir) {
    // EEXIST is accepted, and then lstat checks what is really there. A symlink is not S_ISDIR
    // under lstat, so a link planted at the name is refused.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw IpcError(Errno("cannot create " + dir.string()));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) throw IpcError(Errno("cannot inspect " + dir.string()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw IpcError(dir.string() + " does not belong to this user");
    // Group or other permission bits on an existing directory are removed, leaving 0700.
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        throw IpcError(Errno("cannot make " + dir.string() + " private"));
}

sockaddr_un Address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // sun_path must also hold the terminating NUL, so with Linux's 108 bytes the longest path is
    // 107 characters.
    if (s.size() >= sizeof(addr.sun_path)) throw IpcError("socket path too long: " + s);
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

}  // namespace

std::filesystem::path ServiceDir() {
    std::filesystem::path dir;
    // Empty variables are skipped. Without either variable, euid 1000 and /tmp as the temp
    // directory, the result is /tmp/tavr-cdaudio-1000.
    if (const char* own = std::getenv("TAVR_CDAUDIO_DIR"); own && *own) {
        dir = own;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = std::filesystem::path(runtime) / "tavr-cdaudio";
    } else {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        dir = tmp / ("tavr-cdaudio-" + std::to_string(geteuid()));
    }
    MakePrivateDir(dir);
    return dir;
}

std::optional<UnixSocket> UnixSocket::Connect(const std::filesystem::path& path) {
    sockaddr_un addr = Address(path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    int rc;
    // Only EINTR is retried. A missing socket file or a refused connection gives nullopt, which
    // ConnectToService takes as no running service.
    do {
        rc = connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    return UnixSocket(std::move(fd));
}

// Partial sends are looped over. When the buffer is full, it waits up to one second for room; on a
// timeout it returns false, and part of the text may already have gone.
bool UnixSocket::Send(std::string_view text) {
    while (!text.empty()) {
        std::optional<std::size_t> n = SendSome(text);
        if (!n) return false;
        if (*n == 0) {
            pollfd p{fd_.Get(), POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return false;
            continue;
        }
        text.remove_prefix(*n);
    }
    return true;
}

std::optional<std::size_t> UnixSocket::SendSome(std::string_view text) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT matters for
        // client sockets, which Connect leaves blocking.
        ssize_t n = send(fd_.Get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return std::nullopt;
    }
}

// Returns true with nothing appended on a timeout, and false on a poll error, an orderly close or
// a recv error. It takes at most 4096 bytes per call, so callers loop and use TakeLine.
bool UnixSocket::Receive(std::string& buffer, std::chrono::milliseconds timeout) {
    pollfd p{fd_.Get(), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return false;
    if (ready == 0) return true;
    char chunk[4096];
    ssize_t n;
    do {
        n = recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Readiness that has vanished by the time of recv counts as a timeout, not a failure.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<uid_t> UnixSocket::PeerUid() const {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the uid of the process that connected.
    if (getsockopt(fd_.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

UnixListener::UnixListener(std::filesystem::path path) : path_(std::move(path)) {
    sockaddr_un addr = Address(path_);
    // Nonblocking, so Accept returns at once when no client is waiting.
    fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_) throw IpcError(Errno("cannot create a socket"));
    // A socket file left by a service that died is in the way; the caller holds the service
    // lock, so no live service owns it.
    unlink(path_.c_str());
    if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_.Get(), 16) != 0)
        throw IpcError(Errno("cannot listen on " + path_.string()));
}

UnixListener::~UnixListener() {
    unlink(path_.c_str());
}

// nullopt with error 0 means nothing to accept; a nonzero errno is a real failure.
std::optional<UnixSocket> UnixListener::Accept(int& error) {
    int fd;
    do {
        fd = accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        error = 0;
        return UnixSocket(UniqueFd(fd));
    }
    // A client that gave up while waiting in the queue is no failure of the listener.
    error = errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ? 0 : errno;
    return std::nullopt;
}

UniqueFd OpenLockFile(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symlink placed at the lock path.
    UniqueFd fd = UniqueFd::Open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!fd) throw IpcError(Errno("cannot open lock file " + path.string()));
    return fd;
}

std::optional<UnixSocket> ConnectToService(const std::filesystem::path& programDir,
                                           const std::filesystem::path& dir) {
    std::filesystem::path socketPath = SocketPath(dir);
    if (auto socket = UnixSocket::Connect(socketPath)) return socket;
    std::filesystem::path exe = programDir / kServiceName;
    // With no executable service beside the player, it gives up without taking the lock.
    if (access(exe.c_str(), X_OK) != 0) return std::nullopt;
    // Two players starting at once: the second waits here and then finds the first one's
    // service instead of starting its own.
    UniqueFd lockFile = OpenLockFile(dir / "start.lock");
    FileLock lock;
    try {
        lock = FileLock::Wait(lockFile, FileLock::Kind::kExclusive);
    } catch (const std::system_error& e) {
        throw IpcError(e.what());
    }
    // Checked again under the lock, so a service another player started during the wait is used.
    if (auto socket = UnixSocket::Connect(socketPath)) return socket;
    if (!SpawnService(exe)) return std::nullopt;
    // 500 tries 10 ms apart give the new service about five seconds to bind. The lock stays held,
    // so a second player waits rather than spawning again.
    for (int i = 0; i < 500; ++i) {
        if (auto socket = UnixSocket::Connect(socketPath)) return socket;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Bytes up to 0x20, % and DEL become %XX, so a word never contains a space or newline. For example
// "a b%" becomes "a%20b%25". Bytes of 0x80 and above pass unchanged.
std::string EscapeWord(std::string_view text) {
    if (text.empty()) return "%";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == '%' || b == 0x7f) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeWord(std::string_view word) {
    // A % not followed by two hex digits is kept as it is. Lowercase hex is also accepted, so
    // "%41" and "%4a" decode.
    if (word == "%") return {};
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size() && hex(word[i + 1]) >= 0 &&
            hex(word[i + 2]) >= 0) {
            out += static_cast<char>(hex(word[i + 1]) * 16 + hex(word[i + 2]));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    // Runs of spaces count as one separator, and leading or trailing spaces make no empty words;
    // tabs are not separators.
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

Request ParseRequest(std::string_view line) {
    Request request;
    request.args = SplitWords(line);
    // An empty or all-space line gives an empty verb and no arguments.
    if (!request.args.empty()) {
        request.verb = std::move(request.args.front());
        request.args.erase(request.args.begin());
    }
    return request;
}

std::string Request::Word(std::size_t i) const {
    return i < args.size() ? args[i] : std::string();
}

std::string Request::Text(std::size_t i) const {
    return i < args.size() ? UnescapeWord(args[i]) : std::string();
}

std::int32_t Request::Number(std::size_t i, std::int32_t fallback) const {
    if (i >= args.size()) return fallback;
    const std::string& word = args[i];
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The fallback is used for a word that is not wholly a decimal int32: "12x", "+5" and
    // "99999999999" all give it.
    if (word.empty() || error != std::errc() || end != word.data() + word.size()) return fallback;
    return value;
}

// Returns nullopt until a newline arrives, leaving the partial line in the buffer. The newline is
// dropped, but a preceding '\r' stays in the line.
std::optional<std::string> TakeLine(std::string& buffer) {
    std::size_t nl = buffer.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string line = buffer.substr(0, nl);
    buffer.erase(0, nl + 1);
    return line;
}

}  // namespace tavr::cdaudio
