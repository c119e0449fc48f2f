// ShowItem: the one entry through which the engine changes what the panel shows. Items 4 and
// 10 also carry state: Paused and DiscPresent.
#include "common/NumberText.h"
#include "common/Text.h"
#include "playback/Player.h"
#include "shell/Settings.h"

namespace tavr {

namespace {

// Box tags are text, so a number becomes its decimal form.
std::string TextOf(const DisplayValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::to_string(std::get<std::int32_t>(value));
}

// Works like TextOf, but numbers go through LogNumber for the log line.
std::string LogTextOf(const DisplayValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return LogNumber(std::get<std::int32_t>(value));
}

}  // namespace

// Records the routine that drew the box and the Tag it showed at that moment. drawCount rises on
// every call, even when the Tag is unchanged, and Changed() follows.
void Player::Draw(PanelBox& box, DrawRoutine routine, std::int16_t flag) {
    box.drawn = routine;
    box.drawnValue = box.Tag;
    box.flag = flag;
    ++box.drawCount;
    Changed();
}

void Player::DrawJumpGrid() {
    const DiscRecord& disc = state_.CurrentDisc;
    JumpGridPicture& grid = panel_.Jump;
    // The grid takes the bounded SafeTrackCount, not TrackCount itself.
    grid.trackCount = disc.SafeTrackCount();
    grid.currentTrack = state_.CurrentTrack;
    grid.bookmarks = disc.Bookmarks;
    grid.trackSelected = disc.TrackSelected;
    ++grid.drawCount;
    Changed();
}

void Player::ShowItem(DisplayItem item, const DisplayValue& value) {
    // Counts show without a leading zero on discs of up to nine tracks.
    const std::int16_t z = state_.CurrentDisc.TrackCount <= 9 ? 1 : 0;
    auto& status = panel_.Status;
    auto& mini = panel_.MiniStatus;
    const std::string tag = TextOf(value);

    switch (item) {
        // The track number and elapsed time feed both the full box and the mini box, but only the
        // box of the current mode is drawn; the other keeps its new Tag undrawn.
        case DisplayItem::kTrack:
            status[0].Tag = tag;
            mini[0].Tag = tag;
            if (state_.MiniMode != 0)
                Draw(mini[0], DrawRoutine::SmallNumber, 0);
            else
                Draw(status[0], DrawRoutine::BigNumber, 0);
            return;
        case DisplayItem::kTrackElapsed:
            status[1].Tag = tag;
            mini[1].Tag = tag;
            if (state_.MiniMode != 0)
                Draw(mini[1], DrawRoutine::SmallTime, 1);
            else
                Draw(status[1], DrawRoutine::BigTime, 1);
            return;
        // Status boxes do not follow item order: remaining time is box 2, track length box 3, disc
        // elapsed 4, disc length 5, track count 6, selected length 7 and selected count 8.
        case DisplayItem::kTrackLength:
            status[3].Tag = tag;
            Draw(status[3], DrawRoutine::SmallTime, 1);
            return;
        case DisplayItem::kTrackRemaining:
            status[2].Tag = tag;
            Draw(status[2], DrawRoutine::SmallTime, 1);
            return;
        case DisplayItem::kTrackCount:
            status[6].Tag = tag;
            // Counts take z as their flag, time boxes always pass 1 and the track number passes 0.
            Draw(status[6], DrawRoutine::SmallNumber, z);
            return;
        case DisplayItem::kDiscLength:
            status[5].Tag = tag;
            Draw(status[5], DrawRoutine::SmallTime, 1);
            return;
        case DisplayItem::kDiscElapsed:
            status[4].Tag = tag;
            Draw(status[4], DrawRoutine::SmallTime, 1);
            return;
        case DisplayItem::kSelectedCount:
            status[8].Tag = tag;
            Draw(status[8], DrawRoutine::SmallNumber, z);
            return;
        case DisplayItem::kSelectedLength:
            status[7].Tag = tag;
            Draw(status[7], DrawRoutine::SmallTime, 1);
            return;
        case DisplayItem::kTrackState:
            ShowTrackState(tag);
            return;
        case DisplayItem::kTrackTitle:
        case DisplayItem::kDiscTitle:
            ShowTitleLine(item, tag);
            return;
        case DisplayItem::kDriveState:
            ShowDriveState(tag);
            return;
        case DisplayItem::kAllZero:
        case DisplayItem::kAllBlank:
            ResetNumericBoxes(item);
            return;
    }
    // This is reached only for a number outside the named items, such as 9 cast to DisplayItem,
    // since every named case returns.
    Log("ShowItem: Unsupported display write: " + LogTextOf(value) + " to " +
        LogNumber(static_cast<std::int16_t>(item)));
}

void Player::ShowTrackState(const std::string& value) {
    auto& menu = panel_.mnuRemoteControl;
    MenuItem& stop = menu[IndexOf(Transport::kStop)];
    MenuItem& play = menu[IndexOf(Transport::kPlay)];
    MenuItem& pause = menu[IndexOf(Transport::kPause)];
    // Playing leaves Stop and Pause on and Play off. Paused enables all three with Pause checked.
    // Stopped enables only Play. Paused is set to match each time.
    if (value == "Playing") {
        state_.Paused = kFalse;
        pause.checked = false;
        play.enabled = false;
        stop.enabled = true;
        pause.enabled = true;
    } else if (value == "Paused") {
        state_.Paused = kTrue;
        pause.checked = true;
        play.enabled = true;
        stop.enabled = true;
        pause.enabled = true;
    } else if (value == "Stopped") {
        state_.Paused = kFalse;
        pause.checked = false;
        play.enabled = true;
        stop.enabled = false;
        pause.enabled = false;
    } else {
        // Any other text changes no menu item and no state, but it still reaches the tool tip and
        // Changed().
        Log("ShowItem: Unknown track state: " + value);
    }
    // The tool tip follows only when the tray icon is on in the settings.
    if (settings_.TrayIcon()) {
        // A data disc keeps saying so when the drive stops.
        if (!(value == "Stopped" && panel_.ToolTip == "No Audio Track")) SetToolTip(value);
    }
    Changed();
}

void Player::ShowDriveState(const std::string& value) {
    auto& menu = panel_.mnuRemoteControl;
    MenuItem& eject = menu[IndexOf(Transport::kEject)];
    MenuItem& stop = menu[IndexOf(Transport::kStop)];
    MenuItem& play = menu[IndexOf(Transport::kPlay)];
    MenuItem& pause = menu[IndexOf(Transport::kPause)];
    std::string toolTip;
    // Loaded marks a disc as present, enables Play and Pause but not Stop, and zeroes every
    // numeric box.
    if (value == "Loaded") {
        state_.DiscPresent = kTrue;
        panel_.CDStatus = "CD DRIVE LOADED";
        ++panel_.CDStatusRepaints;
        eject.caption = "Eject";
        stop.enabled = false;
        play.enabled = true;
        pause.enabled = true;
        panel_.mnuRemoteTrackMenu.enabled = true;
        ResetNumericBoxes(DisplayItem::kAllZero);
        toolTip = value;
    } else if (value == "Not Ready") {
        panel_.CDStatus = "CD DRIVE NOT READY";
        ++panel_.CDStatusRepaints;
        eject.caption = "Close";
        toolTip = value;
    } else if (value == "NonAudio") {
        panel_.CDStatus = "NO AUDIO TRACKS";
        eject.caption = "Eject";
        stop.enabled = false;
        play.enabled = false;
        pause.enabled = false;
        panel_.mnuRemoteTrackMenu.enabled = false;
        state_.CurrentDisc.PlayCycle = 0;
        state_.CurrentDisc.DiscLength = 0;
        state_.CurrentDisc.TrackCount = 0;
        DrawJumpGrid();
        toolTip = "No Audio Track";
    } else {
        // Every other text, Empty among them, counts as no disc. The boxes go blank, both titles
        // are cleared through ShowItem, which puts the base caption back, and the tool tip reads
        // Empty.
        state_.DiscPresent = kFalse;
        panel_.CDStatus = "NO CD IN DRIVE";
        ++panel_.CDStatusRepaints;
        eject.caption = "Close";
        stop.enabled = false;
        play.enabled = false;
        pause.enabled = false;
        panel_.mnuRemoteTrackMenu.enabled = false;
        ResetNumericBoxes(DisplayItem::kAllBlank);
        ShowItem(DisplayItem::kDiscTitle, std::string());
        ShowItem(DisplayItem::kTrackTitle, std::string());
        toolTip = "Empty";
    }
    if (settings_.TrayIcon()) SetToolTip(toolTip);
    Changed();
}

void Player::ShowTitleLine(DisplayItem item, const std::string& text) {
    // TitleBar 0: the track title in the title box, the disc title in the caption; 1: swapped.
    const bool toTitleBox = (item == DisplayItem::kTrackTitle) == (state_.TitleBar == 0);
    if (toTitleBox)
        panel_.TrackTitle = text;
    else
        panel_.Caption = text.empty() ? state_.BaseCaption : text;
    Changed();
}

void Player::ResetNumericBoxes(DisplayItem item) {
    // A Tag of -1 stands for a blank box, and 0 shows a zero.
    const std::string tag = item == DisplayItem::kAllZero ? "0" : "-1";
    for (auto& box : panel_.Status)
        box.Tag = tag;
    for (auto& box : panel_.MiniStatus)
        box.Tag = tag;
    // Unlike ShowItem, this draws both the full boxes and the mini boxes, whatever the current
    // mode.
    auto& status = panel_.Status;
    Draw(status[0], DrawRoutine::BigNumber, 0);
    Draw(panel_.MiniStatus[0], DrawRoutine::SmallNumber, 0);
    Draw(status[1], DrawRoutine::BigTime, 1);
    Draw(panel_.MiniStatus[1], DrawRoutine::SmallTime, 1);
    for (int i : {2, 3, 4, 5, 7})
        Draw(status[i], DrawRoutine::SmallTime, 1);
    for (int i : {6, 8})
        Draw(status[i], DrawRoutine::SmallNumber, 1);
}

}  // namespace tavr
