#include "ui/KeyMap.h"

#include <gtest/gtest.h>
#include <Qt>

namespace tavr {
namespace {

constexpr unsigned kNone = Qt::NoModifier;
constexpr unsigned kQtShift = Qt::ShiftModifier;
constexpr unsigned kQtCtrl = Qt::ControlModifier;
constexpr unsigned kQtAlt = Qt::AltModifier;
constexpr unsigned kQtKeypad = Qt::KeypadModifier;

TEST(KeyMap, QtKeysToWindowsCodes) {
    const struct {
        const char* name;
        KeyInput input;
        std::int32_t code;
        std::int32_t modifiers;
    } cases[] = {
        {"left", {Qt::Key_Left, kNone, 113}, 37, 0},
        {"up", {Qt::Key_Up, kNone, 111}, 38, 0},
        {"right", {Qt::Key_Right, kNone, 114}, 39, 0},
        {"down", {Qt::Key_Down, kNone, 116}, 40, 0},
        {"esc", {Qt::Key_Escape, kNone, 9}, 27, 0},
        {"shift+esc", {Qt::Key_Escape, kQtShift, 9}, 27, 1},
        {"ctrl+esc", {Qt::Key_Escape, kQtCtrl, 9}, 27, 2},
        {"space", {Qt::Key_Space, kNone, 65}, 32, 0},
        {"alt+f4", {Qt::Key_F4, kQtAlt, 70}, 115, 4},
        {"f1", {Qt::Key_F1, kNone, 67}, 112, 0},
        {"m", {Qt::Key_M, kNone, 58}, 77, 0},
        {"shift+c", {Qt::Key_C, kQtShift, 54}, 67, 1},
        {"x", {Qt::Key_X, kNone, 53}, 88, 0},
        {"digit 5", {Qt::Key_5, kNone, 14}, '5', 0},
        // US layout: Shift+5 is '%'; the physical key still says 5.
        {"shift+5 (US)", {Qt::Key_Percent, kQtShift, 14}, '5', 1},
        // AZERTY: the unshifted digit row gives symbols, still the digit row.
        {"azerty 1", {Qt::Key_Ampersand, kNone, 10}, '1', 0},
        {"azerty shift+0", {Qt::Key_0, kQtShift, 19}, '0', 1},
        {"ctrl+alt+2", {Qt::Key_2, kQtCtrl | kQtAlt, 11}, '2', 6},
        {"shift+ctrl+alt+9", {Qt::Key_ParenLeft, kQtShift | kQtCtrl | kQtAlt, 18}, '9', 7},
        // Keypad digits never play tracks.
        {"keypad 3", {Qt::Key_3, kQtKeypad, 89}, 99, 0},
        {"keypad 0", {Qt::Key_0, kQtKeypad, 90}, 96, 0},
        {"keypad digit without the flag", {Qt::Key_7, kNone, 79}, 0, 0},
        // No scan code (an offscreen or synthetic event): the key itself decides.
        {"synthetic 7", {Qt::Key_7, kNone, 0}, '7', 0},
        {"unknown key", {Qt::Key_Percent, kNone, 0}, 0, 0},
        {"meta ignored", {Qt::Key_T, Qt::MetaModifier, 28}, 84, 0},
    };
    for (const auto& c : cases) {
        const WindowsKey key = MapKey(c.input);
        EXPECT_EQ(key.code, c.code) << c.name;
        EXPECT_EQ(key.modifiers, c.modifiers) << c.name;
    }
}

}  // namespace
}  // namespace tavr
