// Whether a window program can show a window at all. Qt's platform plugin ends the process with
// an abort and advice about reinstalling when it finds no display (a login over ssh without X
// forwarding, a service, a cron job): the programs ask here first and say what is missing.
#pragma once

#include <string>

namespace tavr {

// Empty when a window system is in reach (or a Qt platform that needs none is chosen);
// otherwise one sentence saying what is missing.
std::string MissingDisplay();

// The same from the given environment, for tests; runtimeDir is XDG_RUNTIME_DIR.
std::string MissingDisplay(const char* qpaPlatform, const char* display, const char* wayland,
                           const char* runtimeDir);

}  // namespace tavr
