// Why the main window is closing, as the exit routine is told; and the answers to the exit
// question, which the settings ExitMode and ExitWinMode also hold as preset answers.
#pragma once

namespace tavr {

enum CloseReason : int {
    kCloseFromWindow = 0,  // the window manager's close button, Alt+F4, the task bar
    kCloseByExitCommand = 1,
    kCloseSessionEnding = 2,  // the desktop session ends: never refused
    kCloseTerminating = 3,
};

enum MessageAnswer : int {
    kAnswerNone = 0,  // as a preset: ask the user
    kAnswerOk = 1,    // no question was needed
    kAnswerCancel = 2,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

}  // namespace tavr
