// The running player's end of the channel in its event loop: a client that connects and says
// nothing holds nobody up, the line of the next one is handled, and the silent one is closed
// after its time.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "ui/InstanceChannel.h"

namespace tavr {
namespace {

UniqueFd Connect(const std::filesystem::path& socket) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

// Turns the event loop until the condition holds or the time is up.
bool LoopUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What the peer has received so far, added to all; "<end>" marks the end of the stream.
const std::string& Received(int fd, std::string& all) {
    char chunk[64];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 && !all.ends_with("<end>")) all += "<end>";
        if (n <= 0) return all;
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

TEST(InstanceChannelLoop, ASilentClientHoldsNobodyUpAndIsClosedInTime) {
    char pattern[] = "/tmp/tavr-channel-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    {
        std::vector<std::string> got;
        InstanceChannel channel(dir / "tavr.sock", [&](const InstanceRequest& request) {
            got.push_back(request.disc);
        });
        UniqueFd silent = Connect(dir / "tavr.sock");
        ASSERT_TRUE(silent);
        UniqueFd second = Connect(dir / "tavr.sock");
        ASSERT_TRUE(second);
        const std::string line = "open /home/ann/album.cue\n";
        ASSERT_EQ(::send(second.Get(), line.data(), line.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(line.size()));
        ASSERT_TRUE(LoopUntil([&] { return !got.empty(); }, 3000));
        EXPECT_EQ(got, std::vector<std::string>{"/home/ann/album.cue"});
        std::string secondGot;
        EXPECT_TRUE(
            LoopUntil([&] { return Received(second.Get(), secondGot) == "ok\n<end>"; }, 3000))
            << secondGot;
        // The silent one is still open, then closed unanswered once its time is up.
        std::string silentGot;
        EXPECT_EQ(Received(silent.Get(), silentGot), "");
        EXPECT_TRUE(LoopUntil([&] { return Received(silent.Get(), silentGot) == "<end>"; },
                              InstanceChannel::kLineWaitMs + 3000))
            << silentGot;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "tavr.sock"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavr
