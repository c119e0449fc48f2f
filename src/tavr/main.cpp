// tavr: the player program.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <thread>

#include "cdaudio/CdAudioClient.h"
#include "editor/NewDiscLookUp.h"
#include "editor/TitleEditor.h"
#include "mixer/Mixer.h"
#include "shell/CommandLine.h"
#include "shell/DisplayCheck.h"
#include "shell/DriveSetting.h"
#include "shell/ProgramDir.h"
#include "shell/SingleInstance.h"
#include "tray/MediaControls.h"
#include "tray/TrayIcon.h"
#include "ui/AppIcon.h"
#include "ui/ExitCodes.h"
#include "ui/InstanceChannel.h"
#include "ui/PlayerShell.h"

namespace {

// A terminate signal arrives on any thread at any moment; the handler only writes a byte that
// the event loop reads, so the exit routine runs as an ordinary window event. Both ends are
// non-blocking: a burst of signals never blocks the handler, and the reader drains them all.
int terminatePipe[2] = {-1, -1};

void OnTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(terminatePipe[1], &byte, 1);
    errno = saved;
}

void DrainTerminatePipe() {
    char bytes[64];
    while (::read(terminatePipe[0], bytes, sizeof bytes) > 0) {
    }
}

void PrintHelp() {
    namespace fs = std::filesystem;
    const auto exeDir = tavr::ExecutableDir().value_or(fs::current_path());
    const fs::path programDir =
        tavr::ChosenProgramDir(exeDir, tavr::UserDataDir(), tavr::UserMayWrite)
            .value_or("~/.local/share/tavrine");
    std::printf(
        "%s"
        "Plays audio CDs and disc images and remembers every disc in its title database.\n"
        "\n"
        "  FILE       a disc image (.cue, .toc or .nrg) or a CD drive (/dev/sr0) to play now,\n"
        "             in place of the disc in the drive; this run only, the Drive setting\n"
        "             still names the disc of the next start. With a player already running\n"
        "             the disc goes to it, and a plain second tavr brings its window to the\n"
        "             front. Eject on an image opens its virtual tray; Eject again loads the\n"
        "             file anew.\n"
        "  /DEBUG     append a log of the session to TAVR.DBG (any letter case)\n"
        "  --help     show this text and end\n"
        "  --version  show the version and end\n"
        "\n"
        "In the player, O (or the tray menu's Open Disc Image...) chooses an image, and an\n"
        "image dropped on either window plays.\n"
        "\n"
        "Files, in %s:\n"
        "  tavr.ini   the settings (Installed=1 is required)\n"
        "  TAVR.DAT   the title database (also tavrdb's when it is given no file)\n"
        "  TAVR.DBG   the session log\n"
        "  .TAVR.DAT.XXXXXX  the new copy while a disc is removed, renamed over TAVR.DAT\n"
        "The demo disc: %s\n"
        "The device service: %s\n"
        "See tavr(1).\n",
        tavr::UsageText().c_str(), programDir.c_str(),
        (tavr::SharedFilesDir(exeDir) / "demo.cue").c_str(),
        (tavr::HelperDir(exeDir) / "tavr-cdaudio").c_str());
}

// A player runs already: it gets the disc, or only the wish to come to the front, and this
// process ends. A player that is starting or ending has no channel for a moment; one that
// ended meanwhile leaves the lock free, and this start becomes the player.
enum class HandOver { kDone, kFailed, kBecomeFirst };
HandOver HandOverToRunningPlayer(std::optional<tavr::SingleInstance>& instance,
                                 const std::filesystem::path& runtime,
                                 const tavr::InstanceRequest& request) {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        switch (tavr::SendToRunningPlayer(runtime / "tavr.sock", request, 5s)) {
            case tavr::InstanceSend::kAccepted:
                return HandOver::kDone;
            case tavr::InstanceSend::kRefused:
                std::fprintf(stderr, "tavr: the running player refused the request\n");
                return HandOver::kFailed;
            case tavr::InstanceSend::kNoAnswer:
                std::fprintf(stderr, "tavr: the running player does not answer\n");
                return HandOver::kFailed;
            case tavr::InstanceSend::kNoPlayer:
                break;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            std::fprintf(stderr, "tavr: a player is running but cannot be reached (%s)\n",
                         (runtime / "tavr.sock").c_str());
            return HandOver::kFailed;
        }
        std::this_thread::sleep_for(100ms);
        instance.reset();
        instance.emplace(runtime / "tavr.lock");
        if (instance->IsFirst()) return HandOver::kBecomeFirst;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before anything else, without a display.
    const tavr::CommandLine commandLine = tavr::ParseCommandLine(
        std::vector<std::string>(argv + 1, argv + argc), [](const std::string& path) {
            std::error_code ignored;
            return std::filesystem::exists(path, ignored);
        });
    switch (commandLine.action) {
        case tavr::CommandLine::Action::kHelp:
            PrintHelp();
            return 0;
        case tavr::CommandLine::Action::kVersion:
            std::fputs(tavr::VersionText().c_str(), stdout);
            return 0;
        case tavr::CommandLine::Action::kUsageError:
            std::fprintf(stderr, "tavr: %s\n%s", commandLine.fault.c_str(),
                         tavr::UsageText().c_str());
            return 2;
        case tavr::CommandLine::Action::kRun:
            break;
    }
    tavr::InstanceRequest request;
    if (!commandLine.disc.empty()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        const auto path = tavr::DiscPathFrom(commandLine.disc, ec ? "/" : cwd);
        if (const auto fault = tavr::DiscPathFault(path)) {
            std::fprintf(stderr, "tavr: %s\n", fault->c_str());
            return tavr::kPlayerDriveUnusable;
        }
        request.disc = path.string();
    }
    if (const std::string missing = tavr::MissingDisplay(); !missing.empty()) {
        std::fprintf(stderr, "tavr: %s\n", missing.c_str());
        return tavr::kPlayerNoDisplay;
    }

    // A second start hands its wish to the running player, before any window or log line.
    std::optional<tavr::SingleInstance> instance;
    const auto runtime = tavr::RuntimeDir("tavrine");
    if (runtime) {
        instance.emplace(*runtime / "tavr.lock");
        if (!instance->IsFirst()) {
            switch (HandOverToRunningPlayer(instance, *runtime, request)) {
                case HandOver::kDone:
                    return 0;
                case HandOver::kFailed:
                    return tavr::kPlayerNotReached;
                case HandOver::kBecomeFirst:
                    break;
            }
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavrine");
    QApplication::setDesktopFileName("org.tavrine.Tavrine");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(tavr::AppIcon());

    tavr::Companions companions;
    companions.notifyIcon = [](tavr::WindowDoor& door, const tavr::Panel& panel) {
        return std::make_unique<tavr::TrayIcon>(door, panel);
    };
    companions.follower = [](tavr::WindowDoor& door,
                             tavr::Player& player) -> std::unique_ptr<tavr::PanelFollower> {
        return std::make_unique<tavr::MediaControls>(door, player);
    };
    companions.titleEditor =
        [](const tavr::ToolWindowServices& services) -> std::unique_ptr<tavr::TitleEditorView> {
        return tavr::MakeTitleEditor(services);
    };
    companions.newDiscLookUp = [](const tavr::ToolWindowServices& services,
                                  tavr::Player& player) -> std::unique_ptr<QObject> {
        return std::make_unique<tavr::NewDiscLookUp>(services.door, player, services.device,
                                                     services.settings);
    };
    companions.mixer = [](tavr::WindowDoor& door, const tavr::Player& player,
                          tavr::CdAudioDevice& device, const tavr::Settings& settings) {
        return std::make_unique<tavr::Mixer>(
            door, player,
            std::make_unique<tavr::SystemAuxAudio>(device, tavr::SystemAuxAudio::DefaultMixer()),
            settings);
    };
    // The device service lies where the install put it, not necessarily in the program directory.
    const auto helperDir = tavr::HelperDir(tavr::ExecutableDir().value_or(""));
    tavr::PlayerShell shell(
        commandLine.switches,
        [helperDir](const std::filesystem::path& programDir, const tavr::Settings& settings) {
            return std::make_unique<tavr::cdaudio::CdAudioClient>(
                helperDir, programDir, tavr::DrivePath(settings.Drive(), programDir));
        },
        tavr::MessageBoxDialogs(), std::move(companions));

    std::unique_ptr<QSocketNotifier> terminateNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminatePipe) == 0) {
        terminateNotifier =
            std::make_unique<QSocketNotifier>(terminatePipe[0], QSocketNotifier::Read);
        QObject::connect(terminateNotifier.get(), &QSocketNotifier::activated, [&shell] {
            DrainTerminatePipe();
            shell.Terminate();
        });
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // SIGTERM from a session or service manager, SIGHUP when the terminal that started us
        // goes away, SIGINT from Ctrl+C there: each would otherwise kill the player without
        // the write-back of the disc and the window positions.
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(signal, &action, nullptr);
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest,
                     [&shell](QSessionManager&) { shell.SessionEnding(); });

    // The channel listens from before the start-up, so that a second start never finds a
    // player without one; what arrives before the windows exist waits for them.
    bool started = false;
    std::optional<tavr::InstanceRequest> early;
    const auto serve = [&shell](const tavr::InstanceRequest& wish) {
        shell.BringToFront();
        if (!wish.disc.empty()) shell.OpenDisc(wish.disc);
    };
    std::unique_ptr<tavr::InstanceChannel> channel;
    if (runtime && instance && instance->IsFirst()) {
        try {
            channel = std::make_unique<tavr::InstanceChannel>(
                *runtime / "tavr.sock", [&](const tavr::InstanceRequest& wish) {
                    if (started) {
                        serve(wish);
                    } else {
                        early = wish;
                    }
                });
        } catch (const std::system_error& error) {
            // The player still plays; later starts only cannot reach it.
            std::fprintf(stderr, "tavr: a second start cannot reach this player: %s\n",
                         error.what());
        }
    }

    if (!shell.Start()) return shell.StartStatus();
    started = true;
    QTimer::singleShot(0, &shell, [&] {
        if (!request.disc.empty()) shell.OpenDisc(request.disc);
        if (early) serve(*early);
    });
    return QApplication::exec();
}
