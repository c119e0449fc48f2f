#include "ui/KeyMap.h"

#include <QKeyEvent>

namespace tavr {

namespace {

// X keycodes of the main keyboard's digit row (evdev KEY_1..KEY_0 plus 8). Shift+5 arrives as
// '%' on a US layout and '5' has no key of its own on AZERTY, so only the physical key can tell
// which digit the user pressed.
constexpr std::uint32_t kDigitRowFirst = 10;  // "1"
constexpr std::uint32_t kDigitRowLast = 19;   // "0"

constexpr std::int32_t kVkNumpad0 = 96;

std::int32_t DigitRowCode(std::uint32_t scanCode) {
    if (scanCode < kDigitRowFirst || scanCode > kDigitRowLast) return 0;
    if (scanCode == kDigitRowLast) return '0';
    return static_cast<std::int32_t>('1' + (scanCode - kDigitRowFirst));
}

std::int32_t CodeOfQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same numbers as the virtual keys
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_End:
            return 35;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        default:
            return 0;
    }
}

}  // namespace

WindowsKey MapKey(const KeyInput& input) {
    WindowsKey out;
    const auto mods = Qt::KeyboardModifiers::fromInt(static_cast<int>(input.qtModifiers));
    if (mods & Qt::ShiftModifier) out.modifiers |= kShift;
    if (mods & Qt::ControlModifier) out.modifiers |= kCtrl;
    if (mods & Qt::AltModifier) out.modifiers |= kAlt;

    if (mods & Qt::KeypadModifier) {
        // Keypad digits get their own codes so that they never play a track.
        if (input.qtKey >= Qt::Key_0 && input.qtKey <= Qt::Key_9) {
            out.code = kVkNumpad0 + (input.qtKey - Qt::Key_0);
        } else {
            out.code = CodeOfQtKey(input.qtKey);
        }
        return out;
    }
    if (const std::int32_t digit = DigitRowCode(input.scanCode); digit != 0) {
        out.code = digit;
        return out;
    }
    if (input.scanCode != 0 && input.qtKey >= Qt::Key_0 && input.qtKey <= Qt::Key_9) {
        // A digit symbol on some other physical key (a layout that puts digits elsewhere, or
        // the keypad with Num Lock reported without the keypad flag): not the digit row.
        return out;
    }
    out.code = CodeOfQtKey(input.qtKey);
    return out;
}

WindowsKey MapKey(const QKeyEvent& event) {
    return MapKey(KeyInput{event.key(), static_cast<unsigned>(event.modifiers().toInt()),
                           event.nativeScanCode()});
}

}  // namespace tavr
