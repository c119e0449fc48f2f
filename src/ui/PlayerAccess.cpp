/*
 * Turns the drawn controls of the full and small player windows into accessible controls for a
 * screen reader and for Tab. Each control gets lambdas that read the panel the window currently
 * shows through ShownPanel, so its name, state and value follow whatever was last rendered. When
 * no panel is shown, they fall back to fixed words. Presses, volume changes and grid actions go
 * through WindowDoor::Run as the same Player calls a mouse click makes, never straight to the
 * engine. The digit boxes are spoken from their last drawn text by SpokenStatus and
 * SpokenMiniStatus, which the header also exports.
 */
#include "ui/PlayerAccess.h"

#include <array>
#include <optional>

#include "common/NumberText.h"
#include "playback/Player.h"
#include "playback/ToolWindows.h"
#include "ui/Accessibility.h"
#include "ui/MiniPlayerWindow.h"
#include "ui/PlayerWindow.h"
#include "ui/WindowDoor.h"

namespace tavr {

namespace {

// The transport buttons by command code, with the key the help gives the same command.
struct ButtonWords {
    const char* name;
    const char* key;
};
// Indexed by the same command code that Player::ControlClick takes, 0 to 10, so both button loops
// and ButtonName read it directly. An empty key means the control reports no key.
constexpr std::array<ButtonWords, 11> kButtons = {{
    {"Eject", "Shift+Esc"},
    {"Stop", "Esc"},
    {"Play", ""},
    {"Pause", "Space"},
    {"Previous track", "Left"},
    {"Next track", "Right"},
    {"Back 10 seconds", ""},
    {"Forward 10 seconds", ""},
    {"Back 1 minute", ""},
    {"Forward 1 minute", ""},
    {"Exit", "Alt+F4"},
}};

// Indexed by play-mode lamp, 0 to 5, as Player::ModeLampClick receives it. Only index 5, Cyclic,
// is described as a check box; the other five are radio buttons.
constexpr std::array<const char*, 6> kModeNames = {"Single track",
                                                   "All tracks in order",
                                                   "All tracks at random",
                                                   "Selected tracks in order",
                                                   "Selected tracks at random",
                                                   "Cyclic"};

// What a box was last drawn with; nothing while it is blank (item 99 draws -1) or undrawn.
std::optional<long long> Shown(const PanelBox& box) {
    if (box.drawn == DrawRoutine::None) return std::nullopt;
    // The value comes from the text the box was drawn with, so the spoken words match the digits
    // on screen.
    const long long value = LongOfText(box.drawnValue);
    if (value < 0) return std::nullopt;
    return value;
}

// Track 0 counts as no track, as does a blank box. The count comes from the tracks-on-disc box:
// with 3 and 12 drawn this gives "Track 3 of 12", and with the count blank or 0 it gives just
// "Track 3".
QString TrackWords(const PanelBox& track, const PanelBox& count) {
    const auto n = Shown(track);
    if (!n || *n == 0) return "No track";
    const auto of = Shown(count);
    if (of && *of > 0) return QString("Track %1 of %2").arg(*n).arg(*of);
    return QString("Track %1").arg(*n);
}

QString TimeWords(const PanelBox& box, const char* pattern, const char* none) {
    const auto ms = Shown(box);
    if (!ms) return none;
    return QString(pattern).arg(SpokenTime(*ms));
}

// The singular pattern is used only for exactly 1. Zero takes the plural, e.g. "0 tracks
// selected", while a blank box gives the none words.
QString CountWords(const PanelBox& box, const char* one, const char* many, const char* none) {
    const auto n = Shown(box);
    if (!n) return none;
    return QString(*n == 1 ? one : many).arg(*n);
}

// Only the eject button changes its name with its face: while it shows the close-tray image it is
// spoken as "Close tray". The index must lie within 0 to 10 for the table lookup.
QString ButtonName(int index, const ButtonFace& face) {
    if (index == 0 && face.image == kCloseTrayFace) return "Close tray";
    return kButtons[static_cast<std::size_t>(index)].name;
}

// Grid items are numbered tracks first, then bookmarks, so any index at or above trackCount is a
// bookmark.
bool IsTrackCell(const JumpGridPicture& grid, int index) {
    return index < grid.trackCount;
}

// A point inside a grid cell (1 to 48) that the grid's own mouse handler reads as that cell.
QPointF CellPoint(int cell) {
    // Cells 1 to 24 form the top row and 25 to 48 the bottom one, 14 pixels apart. For example,
    // cell 26 gives column 1 and the point (27, 16).
    const int row = cell > 24 ? 1 : 0;
    const int column = row == 0 ? cell - 1 : cell - 25;
    return QPointF(9 + 14 * column + 4, row == 0 ? 4 : 16);
}
QRect CellRect(int cell) {
    const int row = cell > 24 ? 1 : 0;
    const int column = row == 0 ? cell - 1 : cell - 25;
    // The cell's 12 by 9 box: cell 26 spans x 23 to 35 and y 12 to 21, which contains the point
    // CellPoint gives it.
    return QRect(9 + 14 * column, row == 0 ? 0 : 12, 12, 9);
}

}  // namespace

// Each index names one digit box. The track box borrows box 6, the track count, for its "of" part,
// and an index outside 0 to 8 gives an empty string.
QString SpokenStatus(const Panel& panel, int index) {
    const auto& s = panel.Status;
    switch (index) {
        case 0:
            return TrackWords(s[0], s[6]);
        case 1:
            return TimeWords(s[1], "%1 played", "No position");
        case 2:
            return TimeWords(s[2], "%1 remaining", "No time remaining");
        case 3:
            return TimeWords(s[3], "Track length %1", "No track length");
        case 4:
            return TimeWords(s[4], "%1 played on the disc", "No disc position");
        case 5:
            return TimeWords(s[5], "Disc length %1", "No disc length");
        case 6:
            return CountWords(s[6], "%1 track on the disc", "%1 tracks on the disc", "No tracks");
        case 7:
            return TimeWords(s[7], "Selected tracks last %1", "No selected time");
        case 8:
            return CountWords(s[8], "%1 track selected", "%1 tracks selected",
                              "No selected tracks");
        default:
            return {};
    }
}

QString SpokenMiniStatus(const Panel& panel, int index) {
    // Any index other than 0 is spoken as the played time. The track count for index 0 is taken
    // from the full panel's Status(6).
    if (index == 0) return TrackWords(panel.MiniStatus[0], panel.Status[6]);
    return TimeWords(panel.MiniStatus[1], "%1 played", "No position");
}

void DescribePlayerWindow(PlayerWindow& window, WindowDoor& door) {
    PlayerWindow* w = &window;
    WindowDoor* d = &door;
    // Read afresh on every query, so each description follows whichever panel the window shows at
    // that moment. A null result gives the fallback words such as "No disc" or the plain button
    // name.
    auto shown = [w]() -> const Panel* { return w->ShownPanel(); };

    for (int i = 0; i < 9; ++i) {
        AccessibleControl box;
        box.role = QAccessible::StaticText;
        box.name = [shown, i] { return shown() ? SpokenStatus(*shown(), i) : QString("No disc"); };
        // Boxes 1, 2 and 4 are the only status boxes marked running: the played, remaining and
        // disc-played times.
        box.running = i == 1 || i == 2 || i == 4;
        SetAccessible(&window.StatusBox(i), std::move(box));
    }

    for (int i = 0; i <= 10; ++i) {
        AccessibleControl button;
        button.name = [shown, i] {
            return shown() ? ButtonName(i, shown()->Control[i])
                           : QString(kButtons[static_cast<std::size_t>(i)].name);
        };
        button.key = kButtons[static_cast<std::size_t>(i)].key;
        // The press reaches the engine as the same ControlClick a mouse click makes, so a screen
        // reader's press and a click take one path.
        button.press = [d, i] { d->Run([i](Player& p) { p.ControlClick(i); }); };
        button.disabled = [shown, i] { return shown() && shown()->Control[i].disabled; };
        if (i == 3) {
            // Pause's checked state follows the remote-control menu's Pause item, not the button
            // face.
            button.checked = [shown] { return shown() && shown()->mnuRemoteControl[3].checked; };
            button.description = "Pauses the play, or resumes it";
        }
        if (i == 0) button.description = "Opens the tray, or closes it";
        window.ControlButton(i).setFocusPolicy(Qt::TabFocus);
        SetAccessible(&window.ControlButton(i), std::move(button));
    }

    for (int i = 0; i < 6; ++i) {
        AccessibleControl mode;
        mode.role = i == 5 ? QAccessible::CheckBox : QAccessible::RadioButton;
        mode.name = [i] { return QString(kModeNames[static_cast<std::size_t>(i)]); };
        mode.key = i == 5 ? "C" : "";
        mode.description = i == 5 ? "Starts the play again at its end" : "M: the next play mode";
        mode.press = [d, i] { d->Run([i](Player& p) { p.ModeLampClick(i); }); };
        mode.checked = [shown, i] {
            if (!shown()) return false;
            // A lamp counts as on when its back colour is the lit one: yellow for Cyclic, bright
            // green for the five other play modes.
            const std::int32_t lit = i == 5 ? colour::kYellow : colour::kBrightGreen;
            return shown()->YCDMode[i].backColour == lit;
        };
        mode.disabled = [shown, i] {
            // A grey caption text is what marks a mode as unavailable.
            return shown() && shown()->YCDMControl[i].foreColour == colour::kGrey;
        };
        window.ModeCaption(i).setFocusPolicy(Qt::TabFocus);
        SetAccessible(&window.ModeCaption(i), std::move(mode));
    }

    {
        AccessibleControl mixer;
        mixer.name = [] { return QString("Mixer"); };
        mixer.key = "X";
        mixer.description = "Opens or closes the Mixer";
        mixer.press = [d] { d->Run([](Player& p) { p.LampClick(LampOf(ToolWindow::kMixer)); }); };
        // The Mixer lamp is YDisplay(2); it reads as checked while it has the open-lamp colour.
        mixer.checked = [shown] { return shown() && shown()->YDisplay[2] == colour::kLampOpen; };
        window.MixerLamp().setFocusPolicy(Qt::TabFocus);
        SetAccessible(&window.MixerLamp(), std::move(mixer));
    }

    {
        AccessibleControl volume;
        volume.role = QAccessible::Slider;
        volume.name = [] { return QString("Volume"); };
        volume.description = "L louder, Q quieter";
        volume.value.minimum = 0;
        volume.value.maximum = 255;
        volume.value.stepSize = 8;
        // The louder channel: the keys keep the balance, so it moves with them.
        volume.value.value = [shown] {
            if (!shown()) return 0;
            // Tag is read as one number from which bits 8 to 15 and 24 to 31 are taken, and the
            // larger wins. A Tag of 0x40008000 gives 128 and 64, so the value is 128.
            const auto v = static_cast<std::uint32_t>(LongOfText(shown()->Volume.Tag));
            return static_cast<int>(std::max((v >> 8) & 0xFF, (v >> 24) & 0xFF));
        };
        volume.value.setValue = [w, d](int level) {
            // Both channels, at the height in the bar that the level reads back as.
            const int width = w->VolumeBox().width(), height = w->VolumeBox().height();
            // This is the inverse of the reading above on a bar 256 levels tall. With height 100,
            // level 128 gives y 50 and level 255 rounds to y 0, the top. The press lands at the
            // bar's middle column.
            const int y = height - static_cast<int>(std::lround(level * height / 256.0));
            d->Run([=](Player& p) {
                p.VolumeBarPress(Player::kMainVolumeLine, width / 2, width, y, height);
            });
        };
        volume.value.step = [d](int direction) {
            d->Run([direction](Player& p) { p.VolumeStep(direction); });
        };
        window.VolumeBox().setFocusPolicy(Qt::TabFocus);
        SetAccessible(&window.VolumeBox(), std::move(volume));
    }

    {
        AccessibleControl grid;
        grid.role = QAccessible::List;
        grid.name = [] { return QString("Tracks and bookmarks"); };
        grid.description = "Play a track or jump to a bookmark";
        AccessibleCells& cells = grid.cells;
        // Eight bookmark items always follow the tracks; with no panel the list is empty.
        cells.count = [shown] { return shown() ? shown()->Jump.trackCount + 8 : 0; };
        cells.role = [shown](int index) {
            return IsTrackCell(shown()->Jump, index) ? QAccessible::ListItem : QAccessible::Button;
        };
        auto cellOf = [shown](int index) {
            const JumpGridPicture& g = shown()->Jump;
            // With 12 tracks, index 11 is cell 12, index 12 is cell 41 (bookmark 1) and index 19
            // is cell 48 (bookmark 8), the last columns of the bottom row.
            return IsTrackCell(g, index) ? index + 1 : 40 + (index - g.trackCount) + 1;
        };
        cells.name = [shown, d, cellOf](int index) {
            const int cell = cellOf(index);
            if (cell > 40) {
                // A bookmark position below 1 means the slot is empty.
                const std::int32_t at = shown()->Jump.bookmarks[cell - 41];
                if (at < 1) return QString("Bookmark %1, empty").arg(cell - 40);
                return QString("Bookmark %1 at %2").arg(cell - 40).arg(SpokenTime(at));
            }
            QString name = QString("Track %1").arg(cell);
            if (const Player* engine = d->Engine()) {
                // Titles come from the engine's current disc rather than the panel, and only when
                // the door has an engine. A blank or all-space title leaves just "Track n".
                const std::string& title = engine->State().CurrentDisc.TrackTitles[cell - 1];
                const QString trimmed = QString::fromStdString(title).trimmed();
                if (!trimmed.isEmpty()) name += ": " + trimmed;
            }
            return name;
        };
        cells.rect = [cellOf](int index) { return CellRect(cellOf(index)); };
        cells.checked = [shown, cellOf](int index) {
            const int cell = cellOf(index);
            // Bookmarks are never reported as checked; only track cells have a selection flag.
            return cell <= 40 && shown()->Jump.trackSelected[cell - 1] != 0;
        };
        cells.current = [shown, cellOf](int index) {
            return cellOf(index) == shown()->Jump.currentTrack;
        };
        cells.actions = [](int) {
            return QStringList{QAccessibleActionInterface::pressAction(),
                               QAccessibleActionInterface::toggleAction()};
        };
        cells.actionDescription = [cellOf](int index, const QString& action) {
            const bool track = cellOf(index) <= 40;
            if (action == QAccessibleActionInterface::pressAction())
                return QString(track ? "Plays the track" : "Plays from the bookmark");
            return QString(track ? "Adds the track to the selection or takes it out"
                                 : "Stores the position here, or clears the bookmark");
        };
        // The grid's own mouse handler, with the left button for a press and the right one
        // for a toggle, at a point inside the cell.
        cells.act = [d, cellOf](int index, const QString& action) {
            const QPointF at = CellPoint(cellOf(index));
            // Left button 1 for press and right button 2 for toggle, with no shift, at the cell's
            // own point so the handler resolves the same cell.
            const int button = action == QAccessibleActionInterface::pressAction() ? 1 : 2;
            const auto x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
            d->Run([=](Player& p) { p.JumpMouseDown(button, 0, x, y); });
        };
        SetAccessible(&window.JumpBox(), std::move(grid));
    }

    // The size button is looked up by object name and may be absent. In that case it is neither
    // described nor given a place in the tab order.
    if (auto* size = window.findChild<ClickBox*>("SizeButton")) {
        AccessibleControl button;
        button.name = [] { return QString("Small player"); };
        button.key = "S";
        button.press = [d] { d->SwitchPlayer(1); };
        size->setFocusPolicy(Qt::TabFocus);
        SetAccessible(size, std::move(button));
    }

    window.TitleBox().setAccessibleName("Title");
    // The two black panels group the displays and the play modes.
    if (auto* display = window.findChild<QWidget*>("ControlBox"))
        display->setAccessibleName("Display");
    if (auto* modes = window.findChild<QWidget*>("Picture1")) modes->setAccessibleName("Play mode");

    // Tab walks the transport row from the left and the Exit button below it first, then the
    // play modes, the volume, the Mixer lamp and the size button.
    QWidget* order[] = {&window.ControlButton(0),  &window.ControlButton(1),
                        &window.ControlButton(2),  &window.ControlButton(3),
                        &window.ControlButton(4),  &window.ControlButton(5),
                        &window.ControlButton(6),  &window.ControlButton(7),
                        &window.ControlButton(8),  &window.ControlButton(9),
                        &window.ControlButton(10), &window.ModeCaption(0),
                        &window.ModeCaption(1),    &window.ModeCaption(2),
                        &window.ModeCaption(3),    &window.ModeCaption(4),
                        &window.ModeCaption(5),    &window.VolumeBox(),
                        &window.MixerLamp(),       window.findChild<ClickBox*>("SizeButton")};
    // Each neighbouring pair is chained, skipping any pair with a null end, so a missing size
    // button only drops the last link.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        if (order[i] != nullptr && order[i + 1] != nullptr)
            QWidget::setTabOrder(order[i], order[i + 1]);
    EnableKeyboardWalk(&window);
}

void DescribeMiniPlayerWindow(MiniPlayerWindow& window, WindowDoor& door) {
    MiniPlayerWindow* w = &window;
    WindowDoor* d = &door;
    auto shown = [w]() -> const Panel* { return w->ShownPanel(); };

    // The small player has two digit boxes, the track and the played time; only the played time is
    // marked running.
    for (int i = 0; i < 2; ++i) {
        AccessibleControl box;
        box.role = QAccessible::StaticText;
        box.name = [shown, i] {
            return shown() ? SpokenMiniStatus(*shown(), i) : QString("No disc");
        };
        box.running = i == 1;
        SetAccessible(&window.StatusBox(i), std::move(box));
    }
    // Only the first four transport codes, Eject to Pause, are described here, read from
    // MiniControl. Their keys come from the same table as the full player's.
    for (int i = 0; i < 4; ++i) {
        AccessibleControl button;
        button.name = [shown, i] {
            return shown() ? ButtonName(i, shown()->MiniControl[i])
                           : QString(kButtons[static_cast<std::size_t>(i)].name);
        };
        button.key = kButtons[static_cast<std::size_t>(i)].key;
        button.press = [d, i] { d->Run([i](Player& p) { p.ControlClick(i); }); };
        button.disabled = [shown, i] { return shown() && shown()->MiniControl[i].disabled; };
        if (i == 3)
            button.checked = [shown] { return shown() && shown()->mnuRemoteControl[3].checked; };
        window.ControlButton(i).setFocusPolicy(Qt::TabFocus);
        SetAccessible(&window.ControlButton(i), std::move(button));
    }
    if (auto* size = window.findChild<ClickBox*>("SizeButton")) {
        AccessibleControl button;
        button.name = [] { return QString("Full player"); };
        button.key = "S";
        button.press = [d] { d->SwitchPlayer(0); };
        size->setFocusPolicy(Qt::TabFocus);
        SetAccessible(size, std::move(button));
    }
    // Tab goes Eject, Stop, Play, Pause, then the size button when it exists.
    QWidget* order[] = {&window.ControlButton(0), &window.ControlButton(1),
                        &window.ControlButton(2), &window.ControlButton(3),
                        window.findChild<ClickBox*>("SizeButton")};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        if (order[i] != nullptr && order[i + 1] != nullptr)
            QWidget::setTabOrder(order[i], order[i + 1]);
    EnableKeyboardWalk(&window);
}

}  // namespace tavr
