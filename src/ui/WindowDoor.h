// The one door from a player window to the program. What a control does to the engine is an
// EngineAction: the window writes the engine call where it builds the control, and the shell
// runs it at once, one window event at a time, then shows the new panel in both windows. So a
// click is read from the widget to the engine in the window's own file. The few things only
// the program around the engine answers (which window is in use, the help, the main window's
// state and its close) have calls of their own.
#pragma once

#include <functional>
#include <string>

namespace tavr {

class Player;

using EngineAction = std::function<void(Player&)>;

class WindowDoor {
  public:
    virtual ~WindowDoor() = default;

    // Runs the action on the engine and renders the panel; does nothing before the start-up
    // has made the engine or after the shut-down.
    virtual void Run(const EngineAction& action) = 0;

    // The size buttons: 1 the small player, 0 the full one.
    virtual void SwitchPlayer(int toSmall) = 0;
    virtual void ShowHelp() = 0;
    // The main window went to or came from its minimised state.
    virtual void MainWindowStateChanged() = 0;
    // The main window is asked to close for a reason (0 window manager, 1 Exit command, 2 end
    // of the desktop session); false cancels the close.
    virtual bool CloseRequested(int reason) = 0;
    // The small player was closed by the window manager: the program ends as a close of the
    // main window would end it.
    virtual void SmallPlayerClosed() = 0;
    // A disc image or a drive's device named by the user (a drop, the file dialog, a second
    // start) goes into the drive, as a disc change.
    virtual void OpenDisc(const std::string& path) = 0;
    // The file dialog for a disc image (the O key, the tray menu's "Open Disc Image…").
    virtual void ChooseDisc() = 0;
    // "Rip to FLAC…" (the tray menu, the Title Editor): the disc in the drive is ripped by
    // tavr-rip in a window of its own while the player plays on; a rip that runs, or its
    // window still open, only comes to the front.
    virtual void RipDisc() {}

    // The engine to read from, never to act on (that is Run's): what a screen reader asks of
    // a control, such as a track's title, is read while nothing runs. Null before the start-up.
    virtual const Player* Engine() const { return nullptr; }
};

}  // namespace tavr
