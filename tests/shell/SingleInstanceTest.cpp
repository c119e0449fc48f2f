// The single-instance channel between two real processes: a second start's request reaches the
// running player, and what is not a request (too long, malformed, another user's) is refused.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempDir.h"
#include "shell/SingleInstance.h"

namespace tavr {
namespace {

using namespace std::chrono_literals;
using Status = InstanceRequestReader::Status;

bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// The running player's side, as its window thread does it but waiting here: accept, read the
// line as it comes, answer.
Status Serve(InstanceListener& listener, InstanceRequest* got) {
    if (!Readable(listener.Fd(), 10000)) return Status::kMore;
    UniqueFd peer = listener.Accept();
    if (!peer) return Status::kMore;
    InstanceRequestReader reader;
    Status status = Status::kMore;
    while (status == Status::kMore && Readable(peer.Get(), 10000))
        status = reader.ReadFrom(peer.Get());
    AnswerInstanceRequest(peer.Get(),
                          status == Status::kDone ? kInstanceAccepted : kInstanceRefused);
    if (got != nullptr) *got = reader.Request();
    return status;
}

// A second start in a process of its own; its exit status is what it was told.
pid_t SecondStart(const std::filesystem::path& socket, const InstanceRequest& request) {
    const pid_t child = ::fork();
    if (child == 0) _exit(static_cast<int>(SendToRunningPlayer(socket, request, 10s)));
    return child;
}

int ExitStatusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

UniqueFd ConnectRaw(const std::filesystem::path& socket) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

TEST(InstanceChannel, ASecondProcessesRequestArrivesAndIsAnswered) {
    test::TempDir dir;
    const auto socket = dir.Path() / "tavr.sock";
    InstanceListener listener(socket);
    const struct {
        InstanceRequest request;
    } cases[] = {{{""}}, {{"/home/ann/My Music/album one.cue"}}, {{"/dev/sr0"}}};
    for (const auto& c : cases) {
        const pid_t child = SecondStart(socket, c.request);
        InstanceRequest got{"unset"};
        EXPECT_EQ(Serve(listener, &got), Status::kDone) << c.request.disc;
        EXPECT_EQ(got.disc, c.request.disc);
        EXPECT_EQ(ExitStatusOf(child), static_cast<int>(InstanceSend::kAccepted));
    }
    // The socket is for this user alone, like the directory it lies in.
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(InstanceChannel, WhatIsNoRequestIsRefused) {
    test::TempDir dir;
    const auto socket = dir.Path() / "tavr.sock";
    InstanceListener listener(socket);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"oversize line", std::string(kMaxInstanceRequest, 'a')},
        {"oversize path", "open /" + std::string(kMaxInstanceRequest, 'a') + "\n"},
        {"relative path", "open album.cue\n"},
        {"control character", std::string("open /a\x1b[2Jb.cue\n")},
        {"unknown word", "play /a.cue\n"},
        {"two lines", "raise\nraise\n"},
        // The reader takes 1 KiB at a time: a first line that ends with a chunk has more behind.
        {"two lines, the first ending a chunk",
         "open /" + std::string(1024 - 7, 'a') + "\nopen /b.cue\n"},
        {"gone before the line end", "open /a.cue"},
        {"empty path", "open \n"},
    };
    for (const auto& c : cases) {
        UniqueFd client = ConnectRaw(socket);
        ASSERT_TRUE(client) << c.what;
        // Written from another process, as much as the socket takes, then the end.
        const pid_t writer = ::fork();
        if (writer == 0) {
            std::size_t at = 0;
            while (at < c.bytes.size()) {
                const ssize_t n =
                    ::send(client.Get(), c.bytes.data() + at, c.bytes.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::shutdown(client.Get(), SHUT_WR);
            _exit(0);
        }
        EXPECT_EQ(Serve(listener, nullptr), Status::kRefused) << c.what;
        std::string answer(16, '\0');
        ASSERT_TRUE(Readable(client.Get(), 10000)) << c.what;
        answer.resize(static_cast<std::size_t>(
            std::max<ssize_t>(0, ::recv(client.Get(), answer.data(), answer.size(), 0))));
        EXPECT_EQ(answer, kInstanceRefused) << c.what;
        ExitStatusOf(writer);
    }
}

TEST(InstanceChannel, DecodesOnlyWellFormedLines) {
    EXPECT_EQ(DecodeInstanceRequest("raise")->disc, "");
    EXPECT_EQ(DecodeInstanceRequest("open /a b.cue")->disc, "/a b.cue");
    EXPECT_EQ(EncodeInstanceRequest({"/a b.cue"}), "open /a b.cue\n");
    EXPECT_EQ(EncodeInstanceRequest({}), "raise\n");
    for (const char* line : {"", "raise ", "RAISE", "open", "open ", "open a.cue", "open /a\tb"})
        EXPECT_EQ(DecodeInstanceRequest(line), std::nullopt) << line;
}

TEST(InstanceChannel, NoPlayerAndASilentPlayerAreToldApart) {
    test::TempDir dir;
    const auto socket = dir.Path() / "tavr.sock";
    EXPECT_EQ(SendToRunningPlayer(socket, {}, 2s), InstanceSend::kNoPlayer);
    InstanceListener listener(socket);  // listens, but nobody reads or answers
    EXPECT_EQ(SendToRunningPlayer(socket, {}, 300ms), InstanceSend::kNoAnswer);
}

TEST(InstanceChannel, AnotherUsersProcessIsClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    test::TempDir dir;
    const auto socket = dir.Path() / "tavr.sock";
    InstanceListener listener(socket);
    // Opened up so that the other user can connect at all; the peer check must still hold.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(10);
        UniqueFd fd = ConnectRaw(socket);
        if (!fd) _exit(11);
        // The player may have closed the connection before the line goes out.
        const std::string line = "open /tmp/x.cue\n";
        [[maybe_unused]] const auto sent = ::send(fd.Get(), line.data(), line.size(), MSG_NOSIGNAL);
        char byte = 0;
        // Closed without a word: end of stream, or a reset when the line came too late.
        const ssize_t n = ::recv(fd.Get(), &byte, 1, 0);
        _exit(n <= 0 ? 0 : 13);
    }
    ASSERT_TRUE(Readable(listener.Fd(), 10000));
    EXPECT_FALSE(listener.Accept());
    EXPECT_EQ(ExitStatusOf(child), 0);
}

}  // namespace
}  // namespace tavr
