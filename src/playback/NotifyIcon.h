// The notification-area icon as the engine sees it: start-up creates it, the track and drive
// states change its tool tip, the shut-down removes it, and a right click asks for its pop-up
// menu. The window layer implements it over the desktop's tray; tests use a fake.
#pragma once

#include <cstdint>
#include <string>

namespace tavr {

// What a mouse event on the icon means to the engine's NotifyIconCallBack: a press of the
// left, right or middle button, 128 added for a double-click. A double-click reaches the
// engine as a press followed by the double-click code.
enum IconButton : std::int16_t {
    kIconTest = -1,  // the owner test of the original class; does nothing
    kIconLeft = 1,
    kIconRight = 2,
    kIconMiddle = 4,
    kIconLeftDouble = 129,
    kIconRightDouble = 130,
    kIconMiddleDouble = 132,
};

// The longest tool tip the icon shows; the field of the original record held 63 characters and
// the ending NUL, and the engine keeps that cut.
constexpr std::size_t kToolTipMax = 63;

class NotifyIcon {
  public:
    virtual ~NotifyIcon() = default;
    // Puts the icon into the notification area with a tool tip. False when the desktop has no
    // notification area: the player then runs on without an icon.
    virtual bool Create(const std::string& toolTip) = 0;
    // Shows another tool tip on an icon that exists.
    virtual void SetToolTip(const std::string& toolTip) = 0;
    virtual void Destroy() = 0;
    // Opens the pop-up menu at the mouse position; its items reach the engine's MenuRemote
    // entries.
    virtual void PopUpMenu() = 0;
};

}  // namespace tavr
