// The transport commands CDControl carries out. The buttons of both player windows and the
// tray menu's entries are numbered with the code of their command, so a window passes its
// control index on unchanged and the button face of a command has the same number.
#pragma once

#include <cstdint>

namespace tavr {

enum class Transport : std::int16_t {
    kEject = 0,  // or close the tray
    kStop = 1,
    kPlay = 2,
    kPause = 3,  // or resume
    kPrevious = 4,
    kNext = 5,
    kBack10s = 6,
    kForward10s = 7,
    kBack1min = 8,
    kForward1min = 9,
    kExit = 10,
    kFirst = 11,
    kLast = 12,
};

// The control index and button face of a command.
constexpr int IndexOf(Transport code) {
    return static_cast<int>(code);
}

}  // namespace tavr
