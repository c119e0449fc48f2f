// tavr: the player program.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "cdaudio/CdAudioClient.h"
#include "editor/TitleEditor.h"
#include "mixer/Mixer.h"
#include "shell/DisplayCheck.h"
#include "shell/DriveSetting.h"
#include "shell/ProgramDir.h"
#include "shell/SingleInstance.h"
#include "tray/MediaControls.h"
#include "tray/TrayIcon.h"
#include "ui/AppIcon.h"
#include "ui/ExitCodes.h"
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

// The only switch beside /DEBUG: it says where the files are, without starting anything.
void PrintHelp() {
    namespace fs = std::filesystem;
    const auto exeDir = tavr::ExecutableDir().value_or(fs::current_path());
    const fs::path programDir =
        tavr::ChosenProgramDir(exeDir, tavr::UserDataDir(), tavr::UserMayWrite)
            .value_or("~/.local/share/tavrine");
    std::printf(
        "usage: tavr [/DEBUG]\n"
        "Plays audio CDs and disc images and remembers every disc in its title database.\n"
        "\n"
        "  /DEBUG   append a log of the session to TAVR.DBG (any letter case)\n"
        "  --help   show this text and end\n"
        "\n"
        "Files, in %s:\n"
        "  tavr.ini   the settings (Installed=1 is required)\n"
        "  TAVR.DAT   the title database (also tavrdb's when it is given no file)\n"
        "  TAVR.DBG   the session log\n"
        "  .TAVR.DAT.XXXXXX  the new copy while a disc is removed, renamed over TAVR.DAT\n"
        "The demo disc: %s\n"
        "The device service: %s\n"
        "See tavr(1).\n",
        programDir.c_str(), (tavr::SharedFilesDir(exeDir) / "demo.cue").c_str(),
        (tavr::HelperDir(exeDir) / "tavr-cdaudio").c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            PrintHelp();
            return 0;
        }
    }
    if (const std::string missing = tavr::MissingDisplay(); !missing.empty()) {
        std::fprintf(stderr, "tavr: %s\n", missing.c_str());
        return tavr::kPlayerNoDisplay;
    }

    // A second start ends at once, before any window or log line.
    std::optional<tavr::SingleInstance> instance;
    if (const auto runtime = tavr::RuntimeDir("tavrine")) {
        instance.emplace(*runtime / "tavr.lock");
        if (!instance->IsFirst()) return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavrine");
    QApplication::setDesktopFileName("org.tavrine.Tavrine");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(tavr::AppIcon());

    std::vector<std::string> arguments(argv + 1, argv + argc);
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
        std::move(arguments),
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

    if (!shell.Start()) return shell.StartStatus();
    return QApplication::exec();
}
