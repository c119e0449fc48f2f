// tavr: the player program.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "cdaudio/CdAudioClient.h"
#include "shell/ProgramDir.h"
#include "shell/SingleInstance.h"
#include "tray/MediaControls.h"
#include "tray/TrayIcon.h"
#include "ui/AppIcon.h"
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

}  // namespace

int main(int argc, char* argv[]) {
    // A second start ends at once, before any window or log line.
    std::optional<tavr::SingleInstance> instance;
    if (const auto runtime = tavr::RuntimeDir("tavrine")) {
        instance.emplace(*runtime / "tavr.lock");
        if (!instance->IsFirst()) return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavrine");
    QApplication::setDesktopFileName("tavrine");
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
    tavr::PlayerShell shell(
        std::move(arguments),
        [](const std::filesystem::path& programDir, const tavr::Settings& settings) {
            return std::make_unique<tavr::cdaudio::CdAudioClient>(programDir, settings.Drive());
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

    if (!shell.Start()) return 0;
    return QApplication::exec();
}
