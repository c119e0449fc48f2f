// What the player windows can ask for. Each handler of a window is one call here; the shell
// carries it out on the engine and renders the panel afterwards.
#pragma once

#include "ui/ExitCodes.h"

namespace tavr {

class PlayerActions {
  public:
    virtual ~PlayerActions() = default;

    virtual void ControlClick(int index) = 0;        // transport buttons, both windows
    virtual void ControlDoubleClick(int index) = 0;  // only the eject button does anything
    virtual void ModeClick(int index) = 0;           // play-mode lamps and captions, 5 = Cyclic
    virtual void DisplayDoubleClick() = 0;           // panel, CDStatus, digit boxes
    virtual void LampClick(int index) = 0;           // YDisplay(index)
    virtual void VolumeRightPress() = 0;
    virtual void BackgroundRightPress() = 0;  // the title-bar mode
    virtual void SizeButtonClick(int toSmall) = 0;
    virtual void JumpMouseDown(int button, int shift, float x, float y) = 0;
    // A key pressed in either player window, as a Windows key code and modifier set.
    virtual void KeyDown(int code, int modifiers) = 0;
    // The main window went to or came from its minimised state.
    virtual void MainWindowStateChanged() = 0;
    // The main window is asked to close for a CloseReason; false cancels the close.
    virtual bool CloseRequested(int reason) = 0;
    virtual void ShowHelp() = 0;
};

}  // namespace tavr
