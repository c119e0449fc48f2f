// The keyboard map is written in Windows virtual-key numbers and a modifier set; the windows
// translate their key events into these before the engine sees them.
#pragma once

#include <cstdint>

namespace tavr::key {

// Open-ended: a key the player has no use for still arrives with its own number.
enum Code : std::int32_t {
    kNone = 0,
    kBackspace = 8,
    kTab = 9,
    kReturn = 13,
    kShift = 16,
    kControl = 17,
    kAlt = 18,
    kEscape = 27,
    kSpace = 32,
    kPageUp = 33,
    kPageDown = 34,
    kEnd = 35,
    kHome = 36,
    kLeft = 37,
    kUp = 38,
    kRight = 39,
    kDown = 40,
    kInsert = 45,
    kDelete = 46,
    k0 = 48,  // the main keyboard's digit row, 0 to 9
    k9 = 57,
    kA = 65,  // the letters A to Z
    kC = 67,
    kL = 76,
    kM = 77,
    kQ = 81,
    kS = 83,
    kT = 84,
    kX = 88,
    kZ = 90,
    kNumpad0 = 96,  // the keypad digits, 0 to 9
    kNumpad9 = 105,
    kF1 = 112,  // the function keys F1 to F24
    kF4 = 115,
    kF24 = 135,
};

// Added together when more than one is held.
enum Modifier : std::int32_t {
    kShiftHeld = 1,
    kCtrlHeld = 2,
    kAltHeld = 4,
};

}  // namespace tavr::key
