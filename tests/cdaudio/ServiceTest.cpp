// The device service as the player meets it: the real tavr-cdaudio started on demand by the
// client, generated images, the file sink, no sound card.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "TestDiscs.h"
#include "cdaudio/CdAudioClient.h"
#include "cdaudio/Ipc.h"
#include "cdaudio/Service.h"
#include "disc/DiscTime.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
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

// CPU time (user and system) the process has used so far.
std::chrono::duration<double> CpuTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);
    return std::chrono::duration<double>(static_cast<double>(ticks) / sysconf(_SC_CLK_TCK));
}

// A connection that does not wait when the listener's queue is full; -1 then.
int ConnectNonBlocking(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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
        unsetenv("TAVR_CDAUDIO_CLIENT_IDLE_MS");
        cue_ = WriteDisc(spec_, scratch_.Path());
    }

    void TearDown() override {
        clients_.clear();
        if (started_ > 0) {
            kill(started_, SIGKILL);
            waitpid(started_, nullptr, 0);
        }
        // The service outlives its clients by design; end the one this test started.
        if (auto pid = ServicePid(RunDir())) {
            kill(*pid, SIGKILL);
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!ProcessGone(*pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        }
    }

    std::filesystem::path RunDir() const { return scratch_ / "run"; }

    // Starts the service directly, with at most maxFiles descriptors, as `ulimit -n` would.
    pid_t StartServiceWithFileLimit(int maxFiles) {
        ServiceDir();
        std::string command = "ulimit -n " + std::to_string(maxFiles) + " && exec " +
                              (std::filesystem::path(TAVR_PROGRAM_DIR) / "tavr-cdaudio").string();
        pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        started_ = child;
        return child;
    }

    // serviceDir is where the client starts the service from; playerDir the player's program
    // directory.
    CdAudioClient& Open(const std::string& drive,
                        std::filesystem::path serviceDir = TAVR_PROGRAM_DIR,
                        const std::filesystem::path& playerDir = TAVR_PROGRAM_DIR) {
        auto client = std::make_unique<CdAudioClient>(std::move(serviceDir), playerDir, drive);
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

    // Opens the image (whose data file the test has spoiled) and expects a drive without a
    // readable disc in a service that goes on serving; then writes the image anew.
    void RunWithBadImage();

    ScratchDir scratch_;
    // Three audio tracks of two seconds: frames 150, 300 and 450; lead-out 600.
    mkdisc::DiscSpec spec_ = mkdisc::TestDisc(3, 150);
    std::filesystem::path cue_;
    Recorder events_;
    std::vector<std::unique_ptr<CdAudioClient>> clients_;
    pid_t started_ = -1;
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

// The table of contents the service tells a client is the disc's own, on the frame scale: the
// data track of a CD-Extra after its session gap, which the millisecond readings do not tell.
TEST_F(ServiceTest, TheDiscsOwnTableOfContentsReachesTheClient) {
    const std::filesystem::path extra = scratch_.Path() / "extra.cue";
    std::ofstream(extra) << "FILE \"" << mkdisc::BinPathFor(cue_).filename().string()
                         << "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n"
                            "  TRACK 03 MODE1/2352\n    PREGAP 02:32:00\n    INDEX 01 00:04:00\n";
    struct Case {
        std::filesystem::path image;
        std::vector<DiscLayout::Track> tracks;
        std::int64_t leadOut;
    } cases[] = {
        {cue_, {{1, 150, true}, {2, 300, true}, {3, 450, true}}, 600},
        {extra, {{1, 150, true}, {2, 300, true}, {3, 450 + 11400, false}}, 450 + 11400 + 150},
    };
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    cd.CloseDoor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.filename());
        // The disc changes as a user changes discs.
        ASSERT_EQ(cd.LoadDiscImage(c.image.string()), 0);
        ASSERT_TRUE(PumpUntil([&] { return cd.Mode() == kModeStop; }));
        const DiscLayout layout = cd.TableOfContents();
        ASSERT_EQ(layout.tracks.size(), c.tracks.size());
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(layout.tracks[i].number, c.tracks[i].number);
            EXPECT_EQ(layout.tracks[i].startFrame, c.tracks[i].startFrame);
            EXPECT_EQ(layout.tracks[i].audio, c.tracks[i].audio);
        }
        EXPECT_EQ(layout.leadOutFrame, c.leadOut);
    }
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

// A device node that is no drive (the path a drive's name takes): the real service holds
// it as a drive that is not ready, and no command waits on it.
TEST_F(ServiceTest, ADeviceThatIsNoDriveIsNotReadyAndAnswersAtOnce) {
    CdAudioClient& cd = Open("/dev/null");
    ASSERT_EQ(cd.Error(), 0);
    auto timed = [](auto&& command) {
        auto start = std::chrono::steady_clock::now();
        command();
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_LT(timed([&] { EXPECT_EQ(cd.Mode(), kModeNotReady); }), 1s);
    EXPECT_LT(timed([&] {
                  cd.SetFrom(0);
                  cd.SetTo(60000);
                  cd.SetNotify(true);
                  cd.SetCommand("play");
              }),
              1s);
    EXPECT_EQ(cd.Error(), 276);
    // Eject of a drive that is not ready closes its tray; close waits for no drive either.
    EXPECT_LT(timed([&] {
                  cd.SetNotify(false);
                  cd.SetWait(true);
                  cd.SetCommand("eject");
              }),
              1s);
    EXPECT_LT(timed([&] { cd.CloseDoor(); }), 1s);
    EXPECT_LT(timed([&] { EXPECT_EQ(cd.Mode(), kModeNotReady); }), 1s);
    EXPECT_EQ(cd.Length(), 0);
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

// Reads the next reply line (after any notifications) of a request already sent.
std::string NextReply(UnixSocket& socket, std::chrono::seconds limit) {
    std::string input;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (input.find("= ") == std::string::npos || input.back() != '\n') {
        if (std::chrono::steady_clock::now() > deadline || !socket.Receive(input, 100ms))
            return "<lost>";
    }
    return input;
}

// One line to the service and its reply, notifications included, for protocol checks.
std::string Exchange(UnixSocket& socket, const std::string& line, std::chrono::seconds limit = 5s) {
    if (!socket.Send(line + "\n")) return "<lost>";
    return NextReply(socket, limit);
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
        {"source", "= 291\n"},
        {"open " + EscapeWord(cue_.string()), "= 0\n"},
        {"mode", "= 525\n"},
        {"source", "= " + EscapeWord(cue_.string()) + "\n"},  // what a ripper is to read
        {"seek 4001", "= 0\n"},                               // no notification asked for
        {"position", "= 4001\n"},
        {"seek 4001 1", "! done 1\n= 0\n"},
        {"play 99999 100000 1", "! done 8\n= 282\n"},
        {"trackpos 2", "= 4001\n"},
        {"frobnicate", "= -1\n"},
        {"gain 70000 1", "= 282\n"},
        {"sink", "= file\n"},
        {"silent", "= %\n"},  // the file sink was asked for: nothing to tell
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exchange(*socket, c.request), c.reply) << c.request;
}

TEST_F(ServiceTest, AClientThatNeverReadsCannotStallTheOthers) {
    CdAudioClient& player = Open();
    ASSERT_EQ(player.Error(), 0);
    auto flooder = UnixSocket::Connect(SocketPath(RunDir()));
    ASSERT_TRUE(flooder);
    ASSERT_EQ(fcntl(flooder->Fd(), F_SETFL, O_NONBLOCK), 0);
    // Requests without end, and no reply ever read: the flooder's socket fills both ways.
    std::string requests;
    for (int i = 0; i < 1024; ++i)
        requests += "pid\n";
    bool dropped = false;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!dropped && std::chrono::steady_clock::now() - lastProgress < 1s) {
        ssize_t n = send(flooder->Fd(), requests.data(), requests.size(), MSG_NOSIGNAL);
        if (n > 0) {
            lastProgress = std::chrono::steady_clock::now();
        } else if (n < 0 && errno != EAGAIN) {
            dropped = true;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    // The player is still served (a stalled service would let its requests time out).
    player.SetReplyTimeout(5s);
    EXPECT_EQ(player.Mode(), kModeStop);
    EXPECT_EQ(player.Tracks(), 3);
    EXPECT_TRUE(ServicePid(RunDir()));
    // And the flooder was dropped: its replies end, short of the 1000s it asked for.
    std::string replies;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        pollfd p{flooder->Fd(), POLLIN, 0};
        poll(&p, 1, 100);
        char chunk[65536];
        ssize_t n = recv(flooder->Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) replies.append(chunk, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN)) open = false;
    }
    EXPECT_FALSE(open) << "the flooding client is still connected";
    EXPECT_LT(replies.size(), 4u << 20);
}

TEST_F(ServiceTest, RunningOutOfDescriptorsDoesNotSpin) {
    setenv("TAVR_CDAUDIO_IDLE_MS", "60000", 1);  // it must still be there at the end
    pid_t pid = StartServiceWithFileLimit(40);
    auto reachable = [&] { return ServicePid(RunDir()).has_value(); };
    ASSERT_TRUE(PumpUntil(reachable));
    // More connections than the service has descriptors for, each given time to be taken
    // from the listener's queue.
    std::vector<int> connections;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (connections.size() < 60 && std::chrono::steady_clock::now() < deadline) {
        if (int fd = ConnectNonBlocking(SocketPath(RunDir())); fd >= 0)
            connections.push_back(fd);
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(connections.size(), 60u);
    PumpUntil([] { return false; }, 300ms);
    auto before = CpuTime(pid);
    PumpUntil([] { return false; }, 2s);
    auto used = CpuTime(pid) - before;
    EXPECT_LT(used.count(), 0.5) << "the service spins while it cannot accept";
    // Those over the limit were refused, not left hanging; the others are served.
    std::size_t refused = 0;
    for (int fd : connections) {
        char line[16];
        ssize_t n = recv(fd, line, sizeof line, MSG_DONTWAIT);
        if (n == 0 || (n > 0 && std::string_view(line, static_cast<std::size_t>(n)) == "! busy\n"))
            ++refused;
    }
    EXPECT_GE(refused, 60u - kMaxClients);
    for (int fd : connections)
        close(fd);
    ASSERT_TRUE(PumpUntil(reachable));
}

TEST_F(ServiceTest, TheClientLimitRefusesClearly) {
    ServiceDir();
    // The first connection stays open: a closed one might not have been noticed yet when the
    // others arrive, and would still count against the limit.
    auto first = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(first);
    std::vector<UnixSocket> connections;
    for (std::size_t i = 0; i < kMaxClients - 1 + 4; ++i) {
        auto socket = UnixSocket::Connect(SocketPath(RunDir()));
        ASSERT_TRUE(socket);
        connections.push_back(std::move(*socket));
    }
    // Requests make sure each connection has been taken in or refused.
    std::size_t answered = 0, busy = 0;
    for (UnixSocket& socket : connections) {
        std::string reply = Exchange(socket, "pid");
        answered += reply.rfind("= ", 0) == 0;
        busy += reply.rfind("! busy\n", 0) == 0 || reply == "<lost>";
    }
    EXPECT_EQ(busy, 4u);
    EXPECT_EQ(answered, kMaxClients - 1);
}

// The CD-Text of a long sheet makes a reply longer than what may wait unread for a client:
// one reply is delivered whole, on the same connection.
TEST_F(ServiceTest, AReplyLongerThanTheQueueLimitIsDelivered) {
    // Forty tracks whose texts are as long as a sheet's line allows, made of characters that
    // travel escaped: about 100 KB of reply.
    constexpr int kTracks = 40;
    const auto cue = WriteDisc(mkdisc::TestDisc(kTracks, 75), scratch_.Path(), "long");
    std::ifstream sheetIn(cue);
    std::string sheet, line;
    std::vector<std::string> texts;
    while (std::getline(sheetIn, line)) {
        if (const auto quote = line.find('"');
            quote != std::string::npos && (line.find("TITLE") != std::string::npos ||
                                           line.find("PERFORMER") != std::string::npos)) {
            std::string text = "Text " + std::to_string(texts.size());
            while (text.size() < 400)
                text += " 100% ";
            texts.push_back(text);
            line = line.substr(0, quote) + '"' + text + '"';
        }
        sheet += line + "\n";
    }
    ASSERT_EQ(texts.size(), 2u + 2 * kTracks);
    std::ofstream(cue, std::ios::trunc) << sheet;

    ServiceDir();
    auto socket = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(socket);
    ASSERT_EQ(Exchange(*socket, "open " + EscapeWord(cue.string())), "= 0\n");
    const std::string reply = Exchange(*socket, "cdtext");
    EXPECT_GT(reply.size(), kMaxQueuedOutput);
    const std::vector<std::string> words = SplitWords(reply.substr(0, reply.size() - 1));
    ASSERT_EQ(words.size(), 4u + 2 * kTracks) << reply.substr(0, 200);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(UnescapeWord(words[i < 2 ? i + 1 : i + 2]), texts[i]) << i;
    // Still the same connection, still in control.
    EXPECT_EQ(Exchange(*socket, "mode"), "= 525\n");

    // And the player's client shows every title.
    socket.reset();
    CdAudioClient& cd = Open(cue.string());
    ASSERT_TRUE(PumpUntil([&] { return cd.Error() == 0 && cd.Mode() == kModeStop; }));
    const DiscText text = cd.CdText();
    EXPECT_EQ(text.title, texts[0]);
    ASSERT_EQ(text.trackTitles.size(), static_cast<std::size_t>(kTracks));
    EXPECT_EQ(text.trackTitles.back(), texts[2 * kTracks]);
    EXPECT_EQ(text.trackPerformers.back(), texts[2 * kTracks + 1]);
}

// Connections that neither send nor read cannot lock the players out: a newcomer takes the
// place of one idle for a while, the controlling player coming back on a new connection is
// let in, and idle connections go after a time, never the controlling one.
TEST_F(ServiceTest, IdleConnectionsGoAndNeverLockOutTheController) {
    setenv("TAVR_CDAUDIO_IDLE_MS", "60000", 1);
    setenv("TAVR_CDAUDIO_CLIENT_IDLE_MS", "3000", 1);
    ServiceDir();
    auto controller = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(controller);
    const std::string open = "open " + EscapeWord(cue_.string()) + " session-1";
    ASSERT_EQ(Exchange(*controller, open), "= 0\n");
    std::vector<UnixSocket> idle;
    for (std::size_t i = 0; i + 1 < kMaxClients; ++i) {
        auto socket = UnixSocket::Connect(SocketPath(RunDir()));
        ASSERT_TRUE(socket);
        idle.push_back(std::move(*socket));
    }
    // Every place is taken now; a fresh burst would be refused, idle ones give way.
    std::this_thread::sleep_for(kDisplaceableIdle + 300ms);
    auto newcomer = UnixSocket::Connect(SocketPath(RunDir()));
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(Exchange(*newcomer, "pid").rfind("= ", 0), 0u) << "a newcomer is locked out";
    auto back = UnixSocket::Connect(SocketPath(RunDir()));
    ASSERT_TRUE(back);
    EXPECT_EQ(Exchange(*back, open), "= 0\n") << "the controlling player is locked out";
    EXPECT_EQ(Exchange(*back, "mode"), "= 525\n");
    const auto lastRequest = std::chrono::steady_clock::now();

    // After the idle time every idle connection has been closed, the controller's has not.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::size_t closed = 0;
    for (UnixSocket& socket : idle) {
        std::string input;
        while (std::chrono::steady_clock::now() < deadline && socket.Receive(input, 100ms)) {
        }
        closed += std::chrono::steady_clock::now() < deadline;
    }
    EXPECT_EQ(closed, idle.size());
    std::this_thread::sleep_until(lastRequest + 4s);
    EXPECT_EQ(Exchange(*back, "mode"), "= 525\n");
}

// A reply that comes too late makes the client give up the connection; its next request
// connects again, and the play it started must still tell its end.
TEST_F(ServiceTest, ThePlaysDoneSurvivesAReconnectAfterASlowReply) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    cd.SetReplyTimeout(300ms);
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);
    Play(cd, 150, 300);
    ASSERT_EQ(cd.Error(), 0);
    ASSERT_EQ(kill(*pid, SIGSTOP), 0);
    EXPECT_EQ(cd.Mode(), kModeNotReady);  // no answer in time: the connection is dropped
    ASSERT_EQ(kill(*pid, SIGCONT), 0);
    cd.SetReplyTimeout(5s);
    ASSERT_TRUE(PumpUntil([&] {
        cd.Position();  // the player's status reads, which bring the connection back
        return !events_.dones.empty();
    }));
    EXPECT_EQ(events_.dones, std::vector<std::int32_t>{kNotifySuccessful});
    EXPECT_EQ(cd.Mode(), kModeStop);
}

// The service lies elsewhere in an install (and its working directory is "/"): a relative
// Drive setting still names the disc beside the player.
TEST_F(ServiceTest, ARelativeDriveIsInThePlayersProgramDirectory) {
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(TAVR_PROGRAM_DIR) / "disc.cue"));
    CdAudioClient& cd = Open("disc.cue", TAVR_PROGRAM_DIR, scratch_.Path());
    ASSERT_EQ(cd.Error(), 0);
    EXPECT_EQ(cd.Mode(), kModeStop);
    EXPECT_EQ(cd.Tracks(), 3);
}

TEST_F(ServiceTest, TheGainIsGivenAgainToANewService) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    ASSERT_TRUE(cd.SetOutputGain({1000, 2000}));
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);
    kill(*pid, SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ProcessGone(*pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    auto gain = cd.OutputGain();
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->left, 1000);
    EXPECT_EQ(gain->right, 2000);
    std::optional<pid_t> next = ServicePid(RunDir());
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *pid);
}

// Images the service cannot use leave it serving, with a drive that holds no readable disc.
TEST_F(ServiceTest, ImagesThatWouldHangOrOverflowAreNoDisc) {
    const std::function<void(const std::filesystem::path&)> spoil[] = {
        [](const std::filesystem::path& bin) {  // a FIFO nobody writes to
            std::filesystem::remove(bin);
            ASSERT_EQ(mkfifo(bin.c_str(), 0600), 0);
        },
        [](const std::filesystem::path& bin) {  // 500 GB, sparse
            ASSERT_EQ(truncate(bin.c_str(), 500'000'000'000), 0);
        },
    };
    for (const auto& change : spoil) {
        change(mkdisc::BinPathFor(cue_));
        RunWithBadImage();
    }
}

// The disc's data file under a lease: opening it waits until the holder lets go. The service
// answers every client meanwhile, its drive not ready; the disc appears once the file is free.
TEST_F(ServiceTest, AnImageWhoseOpenWaitsHoldsNoClient) {
    testing::FileLease lease(mkdisc::BinPathFor(cue_));
    if (!lease.Held()) GTEST_SKIP() << "no file leases here: " << lease.Error();
    ServiceDir();
    auto player = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(player);
    auto other = UnixSocket::Connect(SocketPath(RunDir()));
    ASSERT_TRUE(other);
    ASSERT_TRUE(player->Send("open " + EscapeWord(cue_.string()) + " session\n"));
    ASSERT_TRUE(lease.WaitForBreak()) << "the image was not opened";

    // The open waits for the file; the others are answered.
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);
    EXPECT_EQ(Exchange(*other, "pid"), "= " + std::to_string(*pid) + "\n");
    EXPECT_EQ(Exchange(*other, "mode"), "= 291\n");
    // The player's open is answered once it has waited long enough, with the drive not ready.
    EXPECT_EQ(NextReply(*player, 30s), "= 0\n");
    const std::pair<std::string, std::string> waiting[] = {
        {"mode", "= 524\n"},    {"tracks", "= 0\n"},
        {"length", "= 0\n"},    {"play 2001 6000 1", "! done 8\n= 276\n"},
        {"closedoor", "= 0\n"},  // the tray is closed already
        {"eject 0", "= 0\n"},    // so is a tray whose disc is not ready
        {"mode", "= 524\n"},
    };
    // A command that loads a disc may hold its reply as long again.
    for (const auto& [request, reply] : waiting)
        EXPECT_EQ(Exchange(*player, request, 30s), reply) << request;
    EXPECT_EQ(Exchange(*other, "pid"), "= " + std::to_string(*pid) + "\n");

    lease.LetGo();
    ASSERT_TRUE(PumpUntil([&] { return Exchange(*player, "mode") == "= 525\n"; }, 30s));
    EXPECT_EQ(Exchange(*player, "tracks"), "= 3\n");
    EXPECT_EQ(Exchange(*player, "trackpos 2"), "= " + std::to_string(FramesToMs(300)) + "\n");
}

// A disc put in by name (the desktop's media controls) whose file keeps the open waiting holds
// no client either: the drive keeps its disc meanwhile, a load that takes too long is given
// up, and one that ends in time puts its disc in.
TEST_F(ServiceTest, ALoadWhoseImageWaitsHoldsNoClient) {
    const std::filesystem::path second =
        WriteDisc(mkdisc::TestDisc(5, 90), scratch_.Path(), "second");
    testing::FileLease lease(mkdisc::BinPathFor(second));
    if (!lease.Held()) GTEST_SKIP() << "no file leases here: " << lease.Error();
    ServiceDir();
    auto player = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(player);
    auto other = UnixSocket::Connect(SocketPath(RunDir()));
    ASSERT_TRUE(other);
    ASSERT_EQ(Exchange(*player, "open " + EscapeWord(cue_.string()) + " session", 30s), "= 0\n");
    ASSERT_EQ(Exchange(*player, "tracks"), "= 3\n");
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);

    ASSERT_TRUE(player->Send("load " + EscapeWord(second.string()) + "\n"));
    ASSERT_TRUE(lease.WaitForBreak()) << "the image was not opened";
    EXPECT_EQ(Exchange(*other, "pid"), "= " + std::to_string(*pid) + "\n");
    EXPECT_EQ(NextReply(*player, 30s), "= " + std::to_string(kErrorInvalidFile) + "\n");
    EXPECT_EQ(Exchange(*player, "mode"), "= 525\n");
    EXPECT_EQ(Exchange(*player, "tracks"), "= 3\n");

    // Asked again, the file is let go while the load waits for it.
    ASSERT_TRUE(player->Send("load " + EscapeWord(second.string()) + "\n"));
    EXPECT_EQ(Exchange(*other, "pid"), "= " + std::to_string(*pid) + "\n");
    lease.LetGo();
    EXPECT_EQ(NextReply(*player, 30s), "= 0\n");
    EXPECT_EQ(Exchange(*player, "tracks"), "= 5\n");
}

// Only a block device is a drive. A FIFO in /dev/shm, whose open would wait for a writer, and a
// character device are drives without a disc, told at once; the service answers the others
// meanwhile and plays a disc again when asked.
TEST_F(ServiceTest, ANodeUnderDevThatIsNoBlockDeviceIsNoDiscAtOnce) {
    const std::string fifo = "/dev/shm/tavr-cdaudio-test-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ServiceDir();
    auto player = ConnectToService(TAVR_PROGRAM_DIR, RunDir());
    ASSERT_TRUE(player);
    auto other = UnixSocket::Connect(SocketPath(RunDir()));
    ASSERT_TRUE(other);
    std::optional<pid_t> pid = ServicePid(RunDir());
    ASSERT_TRUE(pid);
    for (const std::string& node : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(node);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(Exchange(*player, "open " + EscapeWord(node)), "= 0\n");
        EXPECT_EQ(Exchange(*player, "mode"), "= 524\n");
        EXPECT_EQ(Exchange(*player, "tracks"), "= 0\n");
        EXPECT_EQ(Exchange(*other, "pid"), "= " + std::to_string(*pid) + "\n");
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
    unlink(fifo.c_str());
    EXPECT_EQ(Exchange(*player, "open " + EscapeWord(cue_.string())), "= 0\n");
    EXPECT_EQ(Exchange(*player, "tracks", 30s), "= 3\n");
}

void ServiceTest::RunWithBadImage() {
    CdAudioClient& cd = Open();
    cd.SetReplyTimeout(5s);
    ASSERT_EQ(cd.Error(), 0);
    cd.CloseDoor();
    EXPECT_EQ(cd.Mode(), kModeNotReady);
    EXPECT_EQ(cd.Length(), 0);
    EXPECT_EQ(cd.Tracks(), 0);
    EXPECT_TRUE(ServicePid(RunDir()));
    clients_.clear();
    std::filesystem::remove(mkdisc::BinPathFor(cue_));
    cue_ = WriteDisc(spec_, scratch_.Path());
}

TEST_F(ServiceTest, OutputGainIsKeptByTheService) {
    CdAudioClient& cd = Open();
    ASSERT_EQ(cd.Error(), 0);
    ASSERT_TRUE(cd.SetOutputGain({1000, 65535}));
    auto gain = cd.OutputGain();
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->left, 1000);
    EXPECT_EQ(gain->right, 65535);
}

}  // namespace
}  // namespace tavr::cdaudio
