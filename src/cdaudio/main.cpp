// tavr-cdaudio: the CD audio device service. The player's client starts it on demand.
//
// "tavr-cdaudio --play SECONDS [DRIVE]" plays the first SECONDS of the disc through the
// service's own device and sink, without the socket, and ends: the benchmark measures the
// cost of playing with it. "tavr-cdaudio --output" prints the name of the sink a play would
// use ("alsa" or "null"), for the demo start to tell. A sound device lost during a play, and
// its return, are told on stderr as they happen; the service's "sink" request names the output
// in use at the moment.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cdaudio/Service.h"
#include "disc/DiscTime.h"
#include "shell/ProgramDir.h"
#include "shell/ProgramVersion.h"

namespace {

using namespace tavr::cdaudio;
using namespace tavr::disc;

constexpr const char* kUsage =
    "usage: tavr-cdaudio [--play SECONDS [DRIVE] | --output | --help | --version]\n";

void PrintHelp() {
    std::printf(
        "%s"
        "The CD audio device service of the Tavrine player, which starts it when it needs it.\n"
        "Without an option it serves the player on a socket in $XDG_RUNTIME_DIR/tavrine and\n"
        "ends after a minute with nothing to do.\n"
        "  --play SECONDS [DRIVE]  play the first SECONDS of the disc and end\n"
        "  --output                print the output a play would use (alsa or null)\n"
        "  --help, --version       show this text, or the version, and end\n"
        "See tavr-cdaudio(1).\n",
        kUsage);
}

// The desktop's volume mixer names the stream by the program and sorts it by its role; the
// ALSA plugins of PulseAudio and PipeWire take both from the environment. PulseAudio's plugin
// names its client itself ("ALSA plug-in [tavr-cdaudio]"), which only an override replaces.
// What the user set is kept.
void NameTheSoundStream() {
    if (std::getenv("PULSE_PROP_application.name") == nullptr)
        ::setenv("PULSE_PROP_OVERRIDE_application.name", "Tavrine", 0);
    if (std::getenv("PULSE_PROP_media.name") == nullptr)
        ::setenv("PULSE_PROP_OVERRIDE_media.name", "Audio CD", 0);
    ::setenv("PULSE_PROP_application.icon_name", "org.tavrine.Tavrine", 0);
    ::setenv("PULSE_PROP_media.role", "music", 0);
    ::setenv("PIPEWIRE_PROPS",
             "{ application.name = Tavrine application.icon-name = org.tavrine.Tavrine "
             "media.name = \"Audio CD\" media.role = Music }",
             0);
}

int PlayOnce(const ServiceOptions& options, double seconds, const std::string& drive) {
    std::mutex mutex;
    std::condition_variable ended;
    bool woken = false;
    CdDevice device(
        MakeSink(options.sink, options.clockRate),
        [&] {
            std::lock_guard lock(mutex);
            woken = true;
            ended.notify_all();
        },
        options.programDir.string());
    int opened = device.Open(drive);
    // A drive reads its disc on a thread of its own; a disc spinning up takes its time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (opened == 0 && device.Loading() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (opened != 0 || device.Tracks() == 0) {
        std::fprintf(stderr, "tavr-cdaudio: no disc to play\n");
        return 1;
    }
    std::int32_t from = device.TrackPosition(1);
    std::int32_t to =
        FramesToMs(MsToFrame(from) + static_cast<std::int64_t>(seconds * kFramesPerSecond));
    if (device.Play(from, to, false) != 0) {
        std::fprintf(stderr, "tavr-cdaudio: the disc does not play\n");
        return 1;
    }
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return woken; });
    lock.unlock();
    std::printf("played %d..%d ms into the %s sink\n", from, device.Position(),
                device.SinkName().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that vanishes mid-reply must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The demo disc lies beside the service in a build tree, under share/tavrine in an install.
    std::filesystem::path programDir =
        ec ? std::filesystem::current_path() : tavr::SharedFilesDir(exe.parent_path());
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintHelp();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavr-cdaudio (Tavrine) %s\n", tavr::kProgramVersion.data());
        return 0;
    }
    const bool output = argc == 2 && std::strcmp(argv[1], "--output") == 0;
    const bool play = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--play") == 0;
    if (argc > 1 && !output && !play) {
        std::fprintf(stderr, "tavr-cdaudio: unknown option or wrong arguments\n%s", kUsage);
        return 2;
    }
    NameTheSoundStream();
    try {
        if (output) {
            ServiceOptions options = OptionsFromEnvironment({}, programDir);
            std::printf("%s\n", MakeSink(options.sink, options.clockRate)->Name().c_str());
            return 0;
        }
        if (play) {
            return PlayOnce(OptionsFromEnvironment({}, programDir), std::atof(argv[2]),
                            argc >= 4 ? argv[3] : "");
        }
        Service service(OptionsFromEnvironment(ServiceDir(), programDir));
        return service.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavr-cdaudio: %s\n", e.what());
        return 1;
    }
}
