// tavr-cdaudio: the CD audio device service. The player's client starts it on demand.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "cdaudio/Service.h"

int main() {
    using namespace tavr::cdaudio;
    // A client that vanishes mid-reply must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path programDir = ec ? std::filesystem::current_path() : exe.parent_path();
    try {
        Service service(OptionsFromEnvironment(ServiceDir(), programDir));
        return service.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavr-cdaudio: %s\n", e.what());
        return 1;
    }
}
