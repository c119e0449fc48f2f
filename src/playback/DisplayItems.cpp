// ShowItem: the one entry through which the engine changes what the panel shows. Items 4 and
// 10 also carry state: Paused and DiscPresent.
#include "common/NumberText.h"
#include "common/Text.h"
#include "playback/Player.h"
#include "shell/Settings.h"

namespace tavr {

namespace {

std::string TextOf(const DisplayValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::to_string(std::get<std::int32_t>(value));
}

std::string LogTextOf(const DisplayValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return LogNumber(std::get<std::int32_t>(value));
}

}  // namespace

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
    grid.trackCount = disc.SafeTrackCount();
    grid.currentTrack = state_.CurrentTrack;
    grid.bookmarks = disc.Bookmarks;
    grid.trackSelected = disc.TrackSelected;
    ++grid.drawCount;
    Changed();
}

void Player::ShowItem(std::int16_t item, const DisplayValue& value) {
    // Counts show without a leading zero on discs of up to nine tracks.
    const std::int16_t z = state_.CurrentDisc.TrackCount <= 9 ? 1 : 0;
    auto& status = panel_.Status;
    auto& mini = panel_.MiniStatus;
    const std::string tag = TextOf(value);

    switch (item) {
        case 0:
            status[0].Tag = tag;
            mini[0].Tag = tag;
            if (state_.MiniMode != 0)
                Draw(mini[0], DrawRoutine::SmallNumber, 0);
            else
                Draw(status[0], DrawRoutine::BigNumber, 0);
            break;
        case 2:
            status[1].Tag = tag;
            mini[1].Tag = tag;
            if (state_.MiniMode != 0)
                Draw(mini[1], DrawRoutine::SmallTime, 1);
            else
                Draw(status[1], DrawRoutine::BigTime, 1);
            break;
        case 1:
            status[3].Tag = tag;
            Draw(status[3], DrawRoutine::SmallTime, 1);
            break;
        case 3:
            status[2].Tag = tag;
            Draw(status[2], DrawRoutine::SmallTime, 1);
            break;
        case 6:
            status[6].Tag = tag;
            Draw(status[6], DrawRoutine::SmallNumber, z);
            break;
        case 7:
            status[5].Tag = tag;
            Draw(status[5], DrawRoutine::SmallTime, 1);
            break;
        case 8:
            status[4].Tag = tag;
            Draw(status[4], DrawRoutine::SmallTime, 1);
            break;
        case 12:
            status[8].Tag = tag;
            Draw(status[8], DrawRoutine::SmallNumber, z);
            break;
        case 13:
            status[7].Tag = tag;
            Draw(status[7], DrawRoutine::SmallTime, 1);
            break;
        case 4:
            ShowTrackState(tag);
            break;
        case 5:
        case 11:
            ShowTitleLine(item, tag);
            break;
        case 10:
            ShowDriveState(tag);
            break;
        case 98:
        case 99:
            ResetNumericBoxes(item);
            break;
        default:
            Log("ShowItem: Unsupported display write: " + LogTextOf(value) + " to " +
                LogNumber(item));
            break;
    }
}

void Player::ShowTrackState(const std::string& value) {
    auto& menu = panel_.mnuRemoteControl;  // 1 Stop, 2 Play, 3 Pause
    if (value == "Playing") {
        state_.Paused = kFalse;
        menu[3].checked = false;
        menu[2].enabled = false;
        menu[1].enabled = true;
        menu[3].enabled = true;
    } else if (value == "Paused") {
        state_.Paused = kTrue;
        menu[3].checked = true;
        menu[2].enabled = true;
        menu[1].enabled = true;
        menu[3].enabled = true;
    } else if (value == "Stopped") {
        state_.Paused = kFalse;
        menu[3].checked = false;
        menu[2].enabled = true;
        menu[1].enabled = false;
        menu[3].enabled = false;
    } else {
        Log("ShowItem: Unknown track state: " + value);
    }
    if (settings_.TrayIcon()) {
        // A data disc keeps saying so when the drive stops.
        if (!(value == "Stopped" && panel_.ToolTip == "No Audio Track")) SetToolTip(value);
    }
    Changed();
}

void Player::ShowDriveState(const std::string& value) {
    auto& menu = panel_.mnuRemoteControl;
    std::string toolTip;
    if (value == "Loaded") {
        state_.DiscPresent = kTrue;
        panel_.CDStatus = "CD DRIVE LOADED";
        ++panel_.CDStatusRepaints;
        menu[0].caption = "Eject";
        menu[1].enabled = false;
        menu[2].enabled = true;
        menu[3].enabled = true;
        panel_.mnuRemoteTrackMenu.enabled = true;
        ResetNumericBoxes(98);
        toolTip = value;
    } else if (value == "Not Ready") {
        panel_.CDStatus = "CD DRIVE NOT READY";
        ++panel_.CDStatusRepaints;
        menu[0].caption = "Close";
        toolTip = value;
    } else if (value == "NonAudio") {
        panel_.CDStatus = "NO AUDIO TRACKS";
        menu[0].caption = "Eject";
        menu[1].enabled = false;
        menu[2].enabled = false;
        menu[3].enabled = false;
        panel_.mnuRemoteTrackMenu.enabled = false;
        state_.CurrentDisc.PlayCycle = 0;
        state_.CurrentDisc.DiscLength = 0;
        state_.CurrentDisc.TrackCount = 0;
        DrawJumpGrid();
        toolTip = "No Audio Track";
    } else {
        state_.DiscPresent = kFalse;
        panel_.CDStatus = "NO CD IN DRIVE";
        ++panel_.CDStatusRepaints;
        menu[0].caption = "Close";
        menu[1].enabled = false;
        menu[2].enabled = false;
        menu[3].enabled = false;
        panel_.mnuRemoteTrackMenu.enabled = false;
        ResetNumericBoxes(99);
        ShowItem(11, std::string());
        ShowItem(5, std::string());
        toolTip = "Empty";
    }
    if (settings_.TrayIcon()) SetToolTip(toolTip);
    Changed();
}

void Player::ShowTitleLine(std::int16_t item, const std::string& text) {
    // TitleBar 0: the track title in the title box, the disc title in the caption; 1: swapped.
    const bool toTitleBox = (item == 5) == (state_.TitleBar == 0);
    if (toTitleBox)
        panel_.TrackTitle = text;
    else
        panel_.Caption = text.empty() ? state_.BaseCaption : text;
    Changed();
}

void Player::ResetNumericBoxes(std::int16_t item) {
    const std::string tag = item == 98 ? "0" : "-1";
    for (auto& box : panel_.Status)
        box.Tag = tag;
    for (auto& box : panel_.MiniStatus)
        box.Tag = tag;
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
