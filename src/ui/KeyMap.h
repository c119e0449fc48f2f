// Turns Qt key events into the Windows key codes and modifier set the player's keyboard map is
// written in.
#pragma once

#include <cstdint>

#include "playback/KeyCodes.h"

class QKeyEvent;

namespace tavr {

struct WindowsKey {
    std::int32_t code = key::kNone;  // key::kNone for keys the player has no use for
    std::int32_t modifiers = 0;      // key::Modifier bits
};

// The parts of a key event the mapping looks at, so it can be tested without a window system.
struct KeyInput {
    int qtKey = 0;               // Qt::Key
    unsigned qtModifiers = 0;    // Qt::KeyboardModifiers
    std::uint32_t scanCode = 0;  // native scan code (X keycode under xcb and Wayland), 0 unknown
};

WindowsKey MapKey(const KeyInput& input);
WindowsKey MapKey(const QKeyEvent& event);

}  // namespace tavr
