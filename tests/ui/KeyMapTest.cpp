/*
 * Checks MapKey, which turns a Qt key, its modifier flags and the scan code into a Windows-style
 * key code and modifier bits. The table shows that the digit row is chosen by scan code whatever
 * symbol the layout gives: scan 14 yields digit 5 for both Key_5 and Key_Percent. Keypad digits
 * need the keypad flag. A zero scan code leaves the choice to the Qt key, and Meta is dropped.
 */
#include "ui/KeyMap.h"

#include <gtest/gtest.h>
#include <Qt>

namespace tavr {
namespace {

// Qt's modifier flags as plain unsigned values, so rows can combine them with | in the table.
constexpr unsigned kNone = Qt::NoModifier;
constexpr unsigned kQtShift = Qt::ShiftModifier;
constexpr unsigned kQtCtrl = Qt::ControlModifier;
constexpr unsigned kQtAlt = Qt::AltModifier;
constexpr unsigned kQtKeypad = Qt::KeypadModifier;

TEST(KeyMap, QtKeysToWindowsCodes) {
    // Each row gives a label, the input as Qt key, Qt modifiers and scan code, then the expected
    // key:: code and key:: modifier bits.
    const struct {
        const char* name;
        KeyInput input;
        std::int32_t code;
        std::int32_t modifiers;
    } cases[] = {
        {"left", {Qt::Key_Left, kNone, 113}, key::kLeft, 0},
        {"up", {Qt::Key_Up, kNone, 111}, key::kUp, 0},
        {"right", {Qt::Key_Right, kNone, 114}, key::kRight, 0},
        {"down", {Qt::Key_Down, kNone, 116}, key::kDown, 0},
        {"esc", {Qt::Key_Escape, kNone, 9}, key::kEscape, 0},
        {"shift+esc", {Qt::Key_Escape, kQtShift, 9}, key::kEscape, key::kShiftHeld},
        {"ctrl+esc", {Qt::Key_Escape, kQtCtrl, 9}, key::kEscape, key::kCtrlHeld},
        {"space", {Qt::Key_Space, kNone, 65}, key::kSpace, 0},
        {"alt+f4", {Qt::Key_F4, kQtAlt, 70}, key::kF4, key::kAltHeld},
        {"f1", {Qt::Key_F1, kNone, 67}, key::kF1, 0},
        {"m", {Qt::Key_M, kNone, 58}, key::kM, 0},
        {"shift+c", {Qt::Key_C, kQtShift, 54}, key::kC, key::kShiftHeld},
        {"x", {Qt::Key_X, kNone, 53}, key::kX, 0},
        {"digit 5", {Qt::Key_5, kNone, 14}, key::k0 + 5, 0},
        // US layout: Shift+5 is '%'; the physical key still says 5.
        {"shift+5 (US)", {Qt::Key_Percent, kQtShift, 14}, key::k0 + 5, key::kShiftHeld},
        // AZERTY: the unshifted digit row gives symbols, still the digit row.
        {"azerty 1", {Qt::Key_Ampersand, kNone, 10}, key::k0 + 1, 0},
        {"azerty shift+0", {Qt::Key_0, kQtShift, 19}, key::k0, key::kShiftHeld},
        {"ctrl+alt+2",
         {Qt::Key_2, kQtCtrl | kQtAlt, 11},
         key::k0 + 2,
         key::kCtrlHeld | key::kAltHeld},
        {"shift+ctrl+alt+9",
         {Qt::Key_ParenLeft, kQtShift | kQtCtrl | kQtAlt, 18},
         key::k0 + 9,
         key::kShiftHeld | key::kCtrlHeld | key::kAltHeld},
        // Keypad digits never play tracks.
        {"keypad 3", {Qt::Key_3, kQtKeypad, 89}, key::kNumpad0 + 3, 0},
        {"keypad 0", {Qt::Key_0, kQtKeypad, 90}, key::kNumpad0, 0},
        {"keypad digit without the flag", {Qt::Key_7, kNone, 79}, key::kNone, 0},
        // No scan code (an offscreen or synthetic event): the key itself decides.
        {"synthetic 7", {Qt::Key_7, kNone, 0}, key::k0 + 7, 0},
        {"unknown key", {Qt::Key_Percent, kNone, 0}, key::kNone, 0},
        {"meta ignored", {Qt::Key_T, Qt::MetaModifier, 28}, key::kT, 0},
    };
    // The row's name goes with each failure, so a broken case can be found in the table.
    for (const auto& c : cases) {
        // Code and modifiers are checked separately: a right code with wrong modifier bits still
        // fails.
        const WindowsKey mapped = MapKey(c.input);
        EXPECT_EQ(mapped.code, c.code) << c.name;
        EXPECT_EQ(mapped.modifiers, c.modifiers) << c.name;
    }
}

}  // namespace
}  // namespace tavr
