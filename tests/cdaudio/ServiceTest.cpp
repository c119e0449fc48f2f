// The device service as the player meets it: the real tavr-cdaudio started on demand by the
// client, generated images, the file sink, no sound card.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "TestDiscs.h"
#include "cdaudio/CdAudioClient.h"
#include "cdaudio/DiscTime.h"
#include "cdaudio/Ipc.h"

namespace tavr::cdaudio {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::WriteDisc;

struct Recorder : CdAudioEvents {
    std::vector<std::int32_t> dones;
    int ticks = 0;
    void Done(std::int32_t code) override { dones.push_back(code); }
    void StatusUpdate() override { ++ticks; }
};

// Asks the service of dir for its process id without starting one.
std::optional<pid_t> ServicePid(const std::filesystem::path& dir) {
    auto socket = UnixSocket::Connect(SocketPath(dir));
    if (!socket || !socket->Send("pid\n")) return std::nullopt;
    std::string input;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (input.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (!socket->Receive(input, 100ms)) return std::nullopt;
    }
    std::vector<std::string> words = SplitWords(input);
    if (words.size() != 2 || words[0] != "=") return std::nullopt;
    return static_cast<pid_t>(std::stol(words[1]));
}

// Gone, or a zombie: the service is detached, so its parent is whatever reaps orphans here.
bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class ServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "cdaudio_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        setenv("TAVR_CDAUDIO_DIR", RunDir().c_str(), 1);
        setenv("TAVR_CDAUDIO_SINK", ("file:" + (scratch_ / "heard.pcm").string()).c_str(), 1);
        setenv("TAVR_CDAUDIO_IDLE_MS", "300", 1);
        unsetenv("TAVR_CDAUDIO_CLOCK_RATE");
        cue_ = WriteDisc(spec_, scratch_.Path());
    }

    void TearDown() override {
        clients_.clear();
        // The service outlives its clients by design; end the one this test started.
        if (auto pid = ServicePid(RunDir())) {
            kill(*pid, SIGKILL);
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!ProcessGone(*pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        }
    }

    std::filesystem::path RunDir() const { return scratch_ / "run"; }

    CdAudioClient& Open(std::string drive, std::filesystem::path programDir = TAVR_PROGRAM_DIR) {
        auto client = std::make_unique<CdAudioClient>(std::move(programDir), std::move(drive));
        client->SetEvents(&events_);
        client->SetUpdateInterval(1000);
        client->SetDeviceType("CDAudio");
        client->SetShareable(false);
        client->SetCommand("open");
        clients_.push_back(std::move(client));
        return *clients_.back();
    }
    CdAudioClient& Open() { return Open(cue_.string()); }

    // Runs the event loop until done() holds; false when it does not within the time.
    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    static void Play(CdAudioClient& c, std::int64_t from, std::int64_t to) {
        c.SetFrom(FramesToMs(from));
        c.SetTo(FramesToMs(to));
        c.SetNotify(true);
        c.SetCommand("play");
    }

    ScratchDir scratch_;
    // Three audio tracks of two seconds: frames 150, 300 and 450; lead-out 600.
    mkdisc::DiscSpec spec_ = mkdisc::TestDisc(3, 150);
    std::filesystem::path cue_;
    Recorder events_;
    std::vector<std::unique_ptr<CdAudioClient>> clients_;
};

TEST_F(ServiceTest, TableOfContentsAndCdText) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    cd.SetTimeFormat(kTimeFormatMilliseconds);
    cd.CloseDoor();
    EXPECT_EQ(cd.Mode(), kModeStop);
    EXPECT_EQ(cd.Length(), FramesToMs(449));
    ASSERT_EQ(cd.Tracks(), 3);
    const std::int32_t starts[] = {2001, 4001, 6001};
    const std::int32_t lengths[] = {FramesToMs(150), FramesToMs(150), FramesToMs(149)};
    for (std::int16_t n = 1; n <= 3; ++n) {
        cd.SetTrack(n);
        EXPECT_EQ(cd.TrackPosition(), starts[n - 1]);
        EXPECT_EQ(cd.TrackLength(), lengths[n - 1]);
    }
    DiscText text = cd.CdText();
    EXPECT_EQ(text.title, "Tavrine Test Disc");
    EXPECT_EQ(text.performer, "The Tavrine Ensemble");
    EXPECT_EQ(text.trackTitles, (std::vector<std::string>{"Track 1", "Track 2", "Track 3"}));
    EXPECT_EQ(text.trackPerformers.size(), 3u);
}

TEST_F(ServiceTest, DoneCodesArriveOnTheEventLoop) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    // A play that runs to its end.
    Play(cd, 150, 165);
    EXPECT_EQ(cd.Error(), 0);
    EXPECT_EQ(cd.Command(), "play");
    EXPECT_EQ(cd.Mode(), kModePlay);
    ASSERT_TRUE(PumpUntil([&] { return events_.dones.size() == 1; }));
    EXPECT_EQ(events_.dones, std::vector<std::int32_t>{1});
    EXPECT_EQ(cd.Mode(), kModeStop);
    EXPECT_EQ(cd.Position(), FramesToMs(165));

    // A stop during a play: the play's 4, then the stop's own 1, both after the command.
    events_.dones.clear();
    Play(cd, 150, 600);
    cd.SetNotify(true);
    cd.SetWait(false);
    cd.SetCommand("stop");
    EXPECT_TRUE(events_.dones.empty()) << "Done must not come from inside the command";
    ASSERT_TRUE(PumpUntil([&] { return events_.dones.size() == 2; }));
    EXPECT_EQ(events_.dones, (std::vector<std::int32_t>{4, 1}));

    // A play that replaces another; Notify applies to one command only.
    events_.dones.clear();
    Play(cd, 150, 600);
    cd.SetFrom(FramesToMs(300));
    cd.SetTo(FramesToMs(310));
    cd.SetCommand("play");
    ASSERT_TRUE(PumpUntil([&] { return cd.Mode() == kModeStop; }));
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(events_.dones, std::vector<std::int32_t>{4});
}

TEST_F(ServiceTest, StatusUpdateFollowsTheInterval) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    cd.SetUpdateInterval(20);
    EXPECT_EQ(cd.UpdateInterval(), 20);
    int start = events_.ticks;
    ASSERT_TRUE(PumpUntil([&] { return events_.ticks >= start + 3; }));
    // 0 reads back as 0 and the status still comes, once a second.
    cd.SetUpdateInterval(0);
    EXPECT_EQ(cd.UpdateInterval(), 0);
    start = events_.ticks;
    ASSERT_TRUE(PumpUntil([&] { return events_.ticks >= start + 1; }, 3s));
    cd.SetUpdateInterval(-5);
    EXPECT_EQ(cd.UpdateInterval(), -5);
}

TEST_F(ServiceTest, PlayGoesOnAfterTheClientLeavesAndTheNextOneTakesItOver) {
    {
        CdAudioClient& first = Open();
        ASSERT_EQ(first.Error(), 0);
        Play(first, 150, 600);
        clients_.clear();
    }
    CdAudioClient& next = Open();
    ASSERT_EQ(next.Error(), 0);
    EXPECT_EQ(next.Mode(), kModePlay);
    std::int32_t before = next.Position();
    ASSERT_TRUE(PumpUntil([&] { return next.Position() > before; }));
    EXPECT_EQ(next.Mode(), kModePlay);
    EXPECT_TRUE(events_.dones.empty()) << "the first client's notification left with it";
}

TEST_F(ServiceTest, ASecondClientCannotOpenTheDevice) {
    CdAudioClient& first = Open();
    ASSERT_EQ(first.Error(), 0);
    CdAudioClient& second = Open();
    EXPECT_EQ(second.Error(), kErrorMustUseShareable);
    EXPECT_EQ(second.Mode(), kModeNotReady);
    EXPECT_EQ(first.Mode(), kModeStop);
    clients_.erase(clients_.begin());
    CdAudioClient& third = Open();
    EXPECT_EQ(third.Error(), 0);
}

// Connects as another user that can still reach the socket (it keeps the right to pass the
// directory's permissions), so only the service's own check stands in its way.
int ConnectAsAnotherUser(const std::filesystem::path& socketPath) {
    constexpr uid_t kOther = 65534;
    if (prctl(PR_SET_KEEPCAPS, 1) != 0) return 3;
    if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
        setresuid(kOther, kOther, kOther) != 0)
        return 3;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (syscall(SYS_capset, &header, data) != 0) return 3;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
    const char request[] = "open %\nmode\n";
    // A service that has already shut the connection answers the write with EPIPE.
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) return 0;
    char reply[64];
    alarm(5);
    ssize_t n = read(fd, reply, sizeof reply);
    return n <= 0 ? 0 : 1;
}

TEST_F(ServiceTest, AClientOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    CdAudioClient& owner = Open();
    ASSERT_EQ(owner.Error(), 0);
    std::filesystem::path socketPath = SocketPath(RunDir());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ConnectAsAnotherUser(socketPath));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot act as another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the service answered a foreign user";
    EXPECT_EQ(owner.Mode(), kModeStop);
}

TEST_F(ServiceTest, MissingImageIsAnOpenTray) {
    CdAudioClient& cd = Open((scratch_ / "missing.cue").string());
    EXPECT_EQ(cd.Error(), 0);
    cd.CloseDoor();
    EXPECT_EQ(cd.Mode(), kModeOpen);
    EXPECT_EQ(cd.Length(), 0);
}

TEST_F(ServiceTest, EjectAndCloseReloadTheImage) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    cd.SetNotify(true);
    cd.SetWait(true);
    cd.SetCommand("eject");
    EXPECT_EQ(cd.Mode(), kModeOpen);
    WriteDisc(mkdisc::TestDisc(5, 80), scratch_.Path());
    cd.SetNotify(true);
    cd.SetWait(true);
    cd.SetCommand("eject");
    EXPECT_EQ(cd.Mode(), kModeStop);
    EXPECT_EQ(cd.Tracks(), 5);
    ASSERT_TRUE(PumpUntil([&] { return events_.dones.size() == 2; }));
    EXPECT_EQ(events_.dones, (std::vector<std::int32_t>{1, 1}));
    cd.ForceDoorOpen();
    EXPECT_EQ(cd.Mode(), kModeOpen);
    cd.CloseDoor();
    EXPECT_EQ(cd.Mode(), kModeStop);
}

TEST_F(ServiceTest, OpenErrorsWhenNoDeviceCanBeHad) {
    CdAudioClient& noService = Open(cue_.string(), scratch_.Path());
    EXPECT_EQ(noService.Error(), kErrorCannotLoadDriver);
    EXPECT_EQ(noService.Mode(), kModeNotReady);
    CdAudioClient& noDrive = Open("/dev/tavr-no-such-drive");
    EXPECT_EQ(noDrive.Error(), kErrorCannotLoadDriver);
    noDrive.SetNotify(true);
    noDrive.SetCommand("play");
    EXPECT_EQ(noDrive.Error(), kErrorInvalidDeviceId);
    ASSERT_TRUE(PumpUntil([&] { return !events_.dones.empty(); }));
    EXPECT_EQ(events_.dones, std::vector<std::int32_t>{kNotifyFailure});
}

TEST_F(ServiceTest, RacingStartsShareOneService) {
    ServiceDir();
    std::optional<pid_t> pids[2];
    auto start = [&](int i) {
        auto socket = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
        if (socket) pids[i] = ServicePid(RunDir());
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    ASSERT_TRUE(pids[0] && pids[1]);
    EXPECT_EQ(*pids[0], *pids[1]);
}

TEST_F(ServiceTest, AStaleSocketIsReplaced) {
    std::filesystem::create_directories(RunDir());
    std::filesystem::permissions(RunDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    {
        // A socket file whose service died: nobody listens behind it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, SocketPath(RunDir()).c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(SocketPath(RunDir())));
    CdAudioClient& cd = Open();
    EXPECT_EQ(cd.Error(), 0);
    EXPECT_EQ(cd.Mode(), kModeStop);
}

TEST_F(ServiceTest, EndsByItselfWithoutClientAndPlay) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);
    clients_.clear();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ProcessGone(*pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ProcessGone(*pid));
    EXPECT_FALSE(std::filesystem::exists(SocketPath(RunDir())));
    // The next player start brings it back.
    CdAudioClient& again = Open();
    EXPECT_EQ(again.Error(), 0);
}

TEST_F(ServiceTest, AServiceThatDiedIsStartedAgain) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);
    kill(*pid, SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ProcessGone(*pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Its socket file is left behind; the next read brings a new service up behind it.
    EXPECT_EQ(cd.Mode(), kModeStop);
    EXPECT_EQ(cd.Tracks(), 3);
    std::optional<pid_t> next = ServicePid(RunDir());
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *pid);
}

// One line to the service and its reply, notifications included, for protocol checks.
std::string Exchange(UnixSocket& socket, const std::string& line) {
    std::string input;
    if (!socket.Send(line + "\n")) return "<lost>";
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (input.find("= ") == std::string::npos || input.back() != '\n') {
        if (std::chrono::steady_clock::now() > deadline || !socket.Receive(input, 100ms))
            return "<lost>";
    }
    return input;
}

TEST_F(ServiceTest, ProtocolRequests) {
    ServiceDir();
    auto socket = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(socket);
    struct Case {
        std::string request, reply;
    };
    const Case cases[] = {
        {"mode", "= 291\n"},  // not before open
        {"open " + EscapeWord(cue_.string()), "= 0\n"},
        {"mode", "= 525\n"},
        {"seek 4001", "= 0\n"},  // no notification asked for
        {"position", "= 4001\n"},
        {"seek 4001 1", "! done 1\n= 0\n"},
        {"play 99999 100000 1", "! done 8\n= 282\n"},
        {"trackpos 2", "= 4001\n"},
        {"frobnicate", "= -1\n"},
        {"gain 70000 1", "= 282\n"},
        {"sink", "= file\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exchange(*socket, c.request), c.reply) << c.request;
}

TEST_F(ServiceTest, OutputGainIsKeptByTheService) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    ASSERT_TRUE(cd.SetOutputGain(1000, 65535));
    auto gain = cd.OutputGain();
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->first, 1000);
    EXPECT_EQ(gain->second, 65535);
}

}  // namespace
}  // namespace tavr::cdaudio
