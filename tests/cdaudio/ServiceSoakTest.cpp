// Three clients send random requests to the real service while it plays a generated image at a
// fast clock through the file sink; afterwards it still answers, and a play of the whole disc
// is heard bit for bit. CTest runs a short soak with a fixed seed; a long one with a fresh seed
// is asked for with TAVR_SOAK_SECONDS (and TAVR_SOAK_SEED to repeat one):
//   TAVR_SOAK_SECONDS=60 build/bin/cdaudio_tests --gtest_filter='ServiceSoak*'
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "TestDiscs.h"
#include "cdaudio/Ipc.h"
#include "disc/DiscTime.h"

namespace tavr::cdaudio {

using namespace tavr::disc;
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

// Counters shared by the three client threads, which all increment them at once, hence the
// atomics; the test checks them only after every thread has joined.
struct SoakTally {
    std::atomic<long> requests{0};
    std::atomic<long> unanswered{0};  // a request whose reply did not come within 5 s
    std::atomic<long> reconnects{0};
};

// One line and its reply; false when no reply came (notifications before it are skipped).
bool Ask(UnixSocket& socket, std::string& input, const std::string& line,
         std::string* answer = nullptr) {
    // A failed send counts as no reply, so the caller drops this connection.
    if (!socket.Send(line + "\n")) return false;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        // Whole lines already in input are taken before the socket is read again, so a reply that
        // arrived with an earlier read is not missed.
        while (auto reply = TakeLine(input)) {
            // Lines not starting with "= " are notifications such as "! done", which are skipped;
            // the first reply line answers this request.
            if (reply->rfind("= ", 0) != 0) continue;
            if (answer) *answer = *reply;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A failed receive ends the wait at once; otherwise each pass waits at most 100 ms, so the
        // 5 s deadline is checked regularly.
        if (!socket.Receive(input, 100ms)) return false;
    }
}

std::string RandomRequest(std::mt19937& random, const std::string& cue, const std::string& session,
                          std::int32_t lengthMs) {
    // Gives 0 to n-1 by taking the engine's output modulo n.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Positions range from -500 to lengthMs+3499, so some fall before the disc and some after its
    // end.
    auto ms = [&] { return std::to_string(pick(lengthMs + 4000) - 500); };
    auto notify = [&] { return pick(2) ? " 1" : " 0"; };
    // There are 20 cases of equal weight; play has two of them, so it is twice as likely as each
    // other request.
    switch (pick(20)) {
        case 0:
            return "open " + EscapeWord(cue) + (pick(2) ? " " + session : "");
        case 1:
        case 2:
            return "play " + ms() + " " + ms() + notify();
        case 3:
            return "stop" + std::string(notify());
        case 4:
            return "pause" + std::string(notify());
        case 5:
            return "seek " + ms() + notify();
        case 6:
            return "eject" + std::string(notify());
        case 7:
            return "closedoor";
        case 8:
            // Opens the tray in only one of four picks; in the other three it closes it.
            return pick(4) == 0 ? "opendoor" : "closedoor";
        case 9:
            return "mode";
        case 10:
            return "position";
        case 11:
            return "length";
        case 12:
            return "tracks";
        case 13:
            // Track numbers run from -1 to 6, past both ends of a five-track disc.
            return "trackpos " + std::to_string(pick(8) - 1);
        case 14:
            return "tracklen " + std::to_string(pick(8) - 1);
        case 15:
            // Values above 65535 are included as well.
            return "gain " + std::to_string(pick(70000)) + " " + std::to_string(pick(70000));
        case 16:
            return "cdtext";
        case 17:
            return pick(2) ? "sink" : "pid";
        case 18:
            return "play " + ms();  // missing words
        default:
            // A word of 0 to 39 'x's, a bad escape and a number too big for 32 bits make an
            // unknown or malformed request.
            return std::string(static_cast<std::size_t>(pick(40)), 'x') + " %zz 99999999999999";
    }
}

void Soak(const std::filesystem::path& dir, const std::string& cue, std::int32_t lengthMs,
          std::uint32_t seed, std::chrono::steady_clock::time_point end, SoakTally& tally) {
    // Each thread has its own engine and seed, so a run can be repeated given the printed seed.
    std::mt19937 random(seed);
    std::optional<UnixSocket> socket;
    std::string input;
    while (std::chrono::steady_clock::now() < end) {
        // One request in about 200 also reconnects, so the three clients take control from one
        // another.
        if (!socket || random() % 200 == 0) {
            // Leaving now and then hands the control to another client.
            socket = ConnectToService(TAVR_PROGRAM_DIR, dir);
            // Bytes left from the old connection would otherwise be read as replies on the new
            // one.
            input.clear();
            ++tally.reconnects;
            // A failed connect counts as unanswered; the sleep keeps a missing service from being
            // polled in a tight loop.
            if (!socket) {
                ++tally.unanswered;
                std::this_thread::sleep_for(10ms);
                continue;
            }
        }
        ++tally.requests;
        if (!Ask(*socket, input,
                 RandomRequest(random, cue, "soak" + std::to_string(seed), lengthMs))) {
            ++tally.unanswered;
            // Dropping the socket makes the next pass connect again, rather than read a late reply
            // as the answer to a later request.
            socket.reset();
        }
    }
}

TEST(ServiceSoak, RandomRequestsFromThreeClientsLeaveItServingAndExact) {
    ScratchDir scratch;
    std::filesystem::path dir = scratch / "run";
    std::filesystem::path pcm = scratch / "heard.pcm";
    // These are set before any client connects, so the service that gets started takes them up.
    setenv("TAVR_CDAUDIO_DIR", dir.c_str(), 1);
    setenv("TAVR_CDAUDIO_SINK", ("file:" + pcm.string()).c_str(), 1);
    setenv("TAVR_CDAUDIO_CLOCK_RATE", "40", 1);
    // A long idle time keeps the service alive between reconnects and for the final checks.
    setenv("TAVR_CDAUDIO_IDLE_MS", "60000", 1);

    const char* secondsText = std::getenv("TAVR_SOAK_SECONDS");
    const char* seedText = std::getenv("TAVR_SOAK_SEED");
    int seconds = secondsText ? std::atoi(secondsText) : 4;
    // TAVR_SOAK_SEED wins; otherwise a long run draws a fresh seed, and the CTest run keeps a
    // fixed one.
    std::uint32_t seed = seedText                 ? static_cast<std::uint32_t>(std::atol(seedText))
                         : secondsText != nullptr ? std::random_device()()
                                                  : 20261213u;
    std::cout << "soak: " << seconds << " s, 3 clients, seed " << seed << std::endl;

    // Five tracks of four seconds: at the fast clock a whole play takes half a second.
    mkdisc::DiscSpec disc = mkdisc::TestDisc(5, 300);
    std::filesystem::path cue = testing::WriteDisc(disc, scratch.Path());
    // The first track starts at frame 150, and 5 × 300 frames of audio follow, so the lead-out is
    // at 1650.
    std::int64_t leadOut = 150 + 5 * 300;
    ServiceDir();

    SoakTally tally;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (std::uint32_t i = 0; i < 3; ++i)
        clients.emplace_back(Soak, dir, cue.string(), FramesToMs(leadOut), seed + i, end,
                             std::ref(tally));
    for (std::thread& t : clients)
        t.join();
    std::cout << "soak: " << tally.requests << " requests, " << tally.reconnects << " connections, "
              << tally.unanswered << " unanswered" << std::endl;
    EXPECT_EQ(tally.unanswered, 0);
    // Requires more than one request per client per second.
    EXPECT_GT(tally.requests, 3 * seconds);

    // The service still answers, and plays the whole disc exactly.
    std::optional<UnixSocket> socket = ConnectToService(TAVR_PROGRAM_DIR, dir);
    ASSERT_TRUE(socket);
    std::string input, answer;
    // The soak may have left any image, tray or play state, so the disc is opened again.
    ASSERT_TRUE(Ask(*socket, input, "open " + EscapeWord(cue.string()), &answer));
    ASSERT_EQ(answer, "= 0");
    // Closedoor undoes a random eject or opendoor, stop ends any play, and full gain leaves the
    // samples unscaled, so the heard bytes can match the disc's.
    for (const char* line : {"closedoor", "stop", "gain 65535 65535"})
        ASSERT_TRUE(Ask(*socket, input, line)) << line;
    ASSERT_TRUE(Ask(*socket, input, "mode", &answer));
    EXPECT_EQ(answer, "= 525");
    // The file already holds the soak's output, so only bytes written after this size are
    // compared.
    std::uintmax_t before = std::filesystem::file_size(pcm);
    ASSERT_TRUE(Ask(*socket, input,
                    "play " + std::to_string(FramesToMs(150)) + " " +
                        std::to_string(FramesToMs(leadOut)) + " 1"));
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // A failed receive fails the test; otherwise it waits up to 60 s for the play's "! done".
    while (input.find("! done ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(socket->Receive(input, 100ms));
    // Only code 1 passes; any other done code means the play did not run to its end.
    EXPECT_NE(input.find("! done 1\n"), std::string::npos) << input;
    std::vector<std::uint8_t> heard = testing::ReadFileBytes(pcm);
    ASSERT_GE(heard.size(), before);
    std::vector<std::uint8_t> last(heard.begin() + static_cast<std::ptrdiff_t>(before),
                                   heard.end());
    EXPECT_TRUE(last == testing::DiscBytes(disc, 150, leadOut))
        << "heard " << last.size() << " bytes of the last play";

    // Clears the done line and earlier replies still in input, so Ask takes the reply to pid.
    input.clear();
    ASSERT_TRUE(Ask(*socket, input, "pid", &answer));
    auto words = SplitWords(answer);
    ASSERT_EQ(words.size(), 2u);
    // Kills the service, which would otherwise stay alive for the 60 s idle time after the test.
    kill(static_cast<pid_t>(std::stol(words[1])), SIGKILL);
}

}  // namespace
}  // namespace tavr::cdaudio
