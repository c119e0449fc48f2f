// The player windows' controls as a screen reader and the keyboard meet them: what each drawn
// control is called, what pressing it does (through the window's door, as a click does), and
// the words for what the digit boxes show.
#pragma once

#include <QString>

#include "playback/Panel.h"

namespace tavr {

class PlayerWindow;
class MiniPlayerWindow;
class WindowDoor;

void DescribePlayerWindow(PlayerWindow& window, WindowDoor& door);
void DescribeMiniPlayerWindow(MiniPlayerWindow& window, WindowDoor& door);

// The words for a digit box of the full player, Status(0) to Status(8), from what it was last
// drawn with: "Track 3 of 12", "1 minute 20 seconds remaining".
QString SpokenStatus(const Panel& panel, int index);
// The same for the small player's Status(0) and Status(1).
QString SpokenMiniStatus(const Panel& panel, int index);

}  // namespace tavr
