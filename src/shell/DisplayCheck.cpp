#include "shell/DisplayCheck.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace tavr {

namespace {

bool Set(const char* value) {
    return value != nullptr && *value != 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// ":N" or ":N.S" is a server on this machine with its socket in /tmp/.X11-unix; a display on
// another host (ssh forwarding gives "localhost:10.0") is reached over the network and is
// taken on trust.
bool LocalXServerMissing(std::string_view display) {
    if (display.empty() || display.front() != ':') return false;
    display.remove_prefix(1);
    const std::string_view number = display.substr(0, display.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return !Exists("/tmp/.X11-unix/X" + std::string(number));
}

}  // namespace

std::string MissingDisplay(const char* qpaPlatform, const char* display, const char* wayland,
                           const char* runtimeDir) {
    if (Set(qpaPlatform)) {
        const std::string_view platform(qpaPlatform);
        // offscreen, minimal, vnc, eglfs, linuxfb: these need no window system.
        if (!platform.starts_with("xcb") && !platform.starts_with("wayland")) return {};
    }
    if (Set(wayland)) {
        const std::string_view name(wayland);
        if (name.front() == '/' ||
            (Set(runtimeDir) && Exists(std::string(runtimeDir) + "/" + std::string(name))))
            return {};
    }
    if (Set(display)) {
        if (!LocalXServerMissing(display)) return {};
        return "no display: the X server " + std::string(display) + " (DISPLAY) is not running";
    }
    if (Set(wayland))
        return "no display: the Wayland display " + std::string(wayland) +
               " (WAYLAND_DISPLAY) is not running";
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (log in to a desktop, or use "
           "ssh -X)";
}

std::string MissingDisplay() {
    return MissingDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                          std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}

}  // namespace tavr
