// What the player windows show, as plain data: the engine writes it (ShowItem and the play
// primitives), the windows render it. A box keeps what was last drawn into it, also while its
// window is not in use, because the real boxes keep their persistent image.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavr {

// Windows colour values, &H00BBGGRR.
namespace colour {
constexpr std::int32_t kBrightGreen = 0x00C000;  // lit mode lamp
constexpr std::int32_t kDarkGreen = 0x004000;    // unlit mode lamp
constexpr std::int32_t kYellow = 0x00C0C0;       // Cyclic lamp lit
constexpr std::int32_t kDarkYellow = 0x004040;   // Cyclic lamp unlit
constexpr std::int32_t kGrey = 0x808080;         // unavailable caption
constexpr std::int32_t kWhite = 0xFFFFFF;        // available caption
constexpr std::int32_t kLampClosed = 64;         // YDisplay lamps, tool window closed
constexpr std::int32_t kLampOpen = 192;          // YDisplay lamps, tool window open
}  // namespace colour

enum class DrawRoutine { None, BigNumber, SmallNumber, BigTime, SmallTime, VolumeBar, JumpGrid };

// A display box: the value held in its Tag, and what was last drawn from it.
struct PanelBox {
    std::string Tag;
    DrawRoutine drawn = DrawRoutine::None;
    std::string drawnValue;  // the Tag at the moment of drawing
    std::int16_t flag = 0;   // 1: a leading zero is drawn as a blank digit
    std::uint32_t drawCount = 0;

    bool operator==(const PanelBox&) const = default;
};

// The digits a box shows: blanks as ' ', so "07", " 7", " 0:00", "03:25", "  " or "     ".
std::string ShownText(const PanelBox& box);

struct MenuItem {
    std::string caption;
    bool enabled = true;
    bool checked = false;

    bool operator==(const MenuItem&) const = default;
};

struct Label {
    std::string caption;
    std::int32_t backColour = 0;
    std::int32_t foreColour = colour::kWhite;

    bool operator==(const Label&) const = default;
};

// Which hidden picture a button takes its face from: ZControlActive(image) or
// ZControlDisabled(image). Image 90 is the close-tray face of the eject button.
struct ButtonFace {
    bool disabled = false;
    int image = 0;

    bool operator==(const ButtonFace&) const = default;
};

constexpr int kCloseTrayFace = 90;

// The state DrawJumpGrid last painted, as the drawing routine takes it.
struct JumpGridPicture {
    std::int32_t trackCount = 0;
    std::int32_t currentTrack = 0;
    std::array<std::int32_t, 8> bookmarks{};       // element 0 is bookmark 1
    std::array<std::int16_t, 40> trackSelected{};  // element 0 is track 1
    std::uint32_t drawCount = 0;

    bool operator==(const JumpGridPicture&) const = default;
};

struct Panel {
    Panel();

    // The full player CDPlayer.
    std::array<PanelBox, 9> Status;  // CDPlayer.Status(0..8)
    std::string CDStatus = "NO CD IN DRIVE";
    std::uint32_t CDStatusRepaints = 0;
    std::string TrackTitle;                // the title box
    std::string Caption;                   // the main window's caption
    std::array<ButtonFace, 11> Control;    // CDPlayer.Control(0..10)
    std::array<Label, 6> YCDMode;          // mode lamps, 5 = Cyclic (back colour)
    std::array<Label, 6> YCDMControl;      // their captions (fore colour)
    std::array<std::int32_t, 3> YDisplay;  // back colours; 0 = Title Editor, 2 = Mixer
    JumpGridPicture Jump;
    PanelBox Volume;            // the volume bar: display line 7
    std::string VolumeToolTip;  // the device the bar controls

    // The Mixer's bars Volume(0..6): display lines 0 to 6, and the devices they control.
    std::array<PanelBox, 7> MixerVolume;
    std::array<std::string, 7> MixerVolumeToolTip;

    // The small player MiniCDPlayer.
    std::array<PanelBox, 2> MiniStatus;     // MiniCDPlayer.Status(0..1)
    std::array<ButtonFace, 4> MiniControl;  // MiniCDPlayer.Control(0..3)

    // The tray icon's pop-up menu and tool tip.
    std::array<MenuItem, 4> mnuRemoteControl;  // "Eject" (or "Close"), "Stop", "Play", "Pause"
    MenuItem mnuRemoteTrackMenu;
    MenuItem mnuRemotePlayModeMenu;
    MenuItem mnuRemotePlayCycle;
    std::array<MenuItem, 5> mnuRemotePlayMode;
    MenuItem mnuRemoteTitleEdit;
    MenuItem mnuRemoteMixer;
    std::string ToolTip;  // the text last given to the icon; empty until the first

    // Counts every change, so a window can tell whether it has to render again.
    std::uint64_t revision = 0;
};

}  // namespace tavr
