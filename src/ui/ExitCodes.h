// The player's exit status; why the main window is closing, as the exit routine is told; and
// the answers to the exit question, which the settings ExitMode and ExitWinMode also hold as
// preset answers.
#pragma once

namespace tavr {

// What the player's process ends with; tavr(1) lists them.
enum PlayerExitStatus : int {
    kPlayerEnded = 0,
    kPlayerNoDisplay = 1,      // no window system to show the player on
    kPlayerUsage = 2,          // an option the player does not know
    kPlayerNotInstalled = 3,   // tavr.ini missing, or without Installed=1
    kPlayerFilesUnusable = 4,  // the program directory or the title database cannot be used
    kPlayerDriveUnusable = 5,  // the drive or disc image, or the device service, cannot be used
    kPlayerNotReached = 6,     // a player runs, but did not take this start's request
};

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
