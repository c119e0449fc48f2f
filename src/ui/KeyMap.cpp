#include "ui/KeyMap.h"

#include <QKeyEvent>

namespace tavr {

namespace {

// X keycodes of the main keyboard's digit row (evdev KEY_1..KEY_0 plus 8). Shift+5 arrives as
// '%' on a US layout and '5' has no key of its own on AZERTY, so only the physical key can tell
// which digit the user pressed.
constexpr std::uint32_t kDigitRowFirst = 10;  // "1"
constexpr std::uint32_t kDigitRowLast = 19;   // "0"

std::int32_t DigitRowCode(std::uint32_t scanCode) {
    if (scanCode < kDigitRowFirst || scanCode > kDigitRowLast) return key::kNone;
    if (scanCode == kDigitRowLast) return key::k0;
    return static_cast<std::int32_t>(key::k0 + 1 + (scanCode - kDigitRowFirst));
}

std::int32_t CodeOfQtKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey;  // the same numbers as key::kA to kZ
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return qtKey;  // key::k0 to k9
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return key::kF1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Left:
            return key::kLeft;
        case Qt::Key_Up:
            return key::kUp;
        case Qt::Key_Right:
            return key::kRight;
        case Qt::Key_Down:
            return key::kDown;
        case Qt::Key_Escape:
            return key::kEscape;
        case Qt::Key_Space:
            return key::kSpace;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return key::kReturn;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return key::kTab;
        case Qt::Key_Backspace:
            return key::kBackspace;
        case Qt::Key_Delete:
            return key::kDelete;
        case Qt::Key_Insert:
            return key::kInsert;
        case Qt::Key_Home:
            return key::kHome;
        case Qt::Key_End:
            return key::kEnd;
        case Qt::Key_PageUp:
            return key::kPageUp;
        case Qt::Key_PageDown:
            return key::kPageDown;
        case Qt::Key_Shift:
            return key::kShift;
        case Qt::Key_Control:
            return key::kControl;
        case Qt::Key_Alt:
            return key::kAlt;
        default:
            return key::kNone;
    }
}

}  // namespace

WindowsKey MapKey(const KeyInput& input) {
    WindowsKey out;
    const auto mods = Qt::KeyboardModifiers::fromInt(static_cast<int>(input.qtModifiers));
    if (mods & Qt::ShiftModifier) out.modifiers |= key::kShiftHeld;
    if (mods & Qt::ControlModifier) out.modifiers |= key::kCtrlHeld;
    if (mods & Qt::AltModifier) out.modifiers |= key::kAltHeld;

    if (mods & Qt::KeypadModifier) {
        // Keypad digits get their own codes so that they never play a track.
        if (input.qtKey >= Qt::Key_0 && input.qtKey <= Qt::Key_9) {
            out.code = key::kNumpad0 + (input.qtKey - Qt::Key_0);
        } else {
            out.code = CodeOfQtKey(input.qtKey);
        }
        return out;
    }
    if (const std::int32_t digit = DigitRowCode(input.scanCode); digit != key::kNone) {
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
