// The tray icon's pop-up menu follows the engine's menu model, and each item is one action
// through the window door.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "tray/TrayIcon.h"
#include "ui/WindowDoor.h"

namespace tavr {
namespace {

// Counts the four kinds of call a menu item may make: Run, OpenDisc, ChooseDisc and RipDisc. The
// other overrides do nothing, and CloseRequested always agrees.
class CountingDoor : public WindowDoor {
  public:
    void Run(const EngineAction&) override { ++runs; }
    void SwitchPlayer(int) override {}
    void ShowHelp() override {}
    void MainWindowStateChanged() override {}
    bool CloseRequested(int) override { return true; }
    void SmallPlayerClosed() override {}
    void OpenDisc(const std::string&) override { ++opens; }
    void ChooseDisc() override { ++chooses; }
    void RipDisc() override { ++rips; }
    // Every call through the door, whichever entry.
    int Calls() const { return runs + opens + chooses + rips; }
    int runs = 0;
    int opens = 0;
    int chooses = 0;
    int rips = 0;
};

// The menu's entries in order, with sub-menus after their title: "caption[,disabled][,checked]".
// Hidden ones are not in the menu the user sees (Full Player is there on the session bus only).
std::vector<std::string> Entries(const QMenu& menu) {
    // Hidden actions are skipped. Each sub-menu's entries follow its title and are indented two
    // spaces per level of nesting.
    std::vector<std::string> out;
    for (QAction* action : menu.actions()) {
        if (!action->isVisible()) continue;
        if (action->isSeparator()) {
            out.push_back("-");
            continue;
        }
        std::string text = action->text().toStdString();
        if (!action->isEnabled()) text += ",disabled";
        if (action->isChecked()) text += ",checked";
        out.push_back(text);
        if (action->menu()) {
            for (const auto& sub : Entries(*action->menu()))
                out.push_back("  " + sub);
        }
    }
    return out;
}

TEST(TrayIconMenu, BuiltFromTheModelInItsOrder) {
    // A default Panel means no disc. Eject is enabled, while Stop, Play, Pause and the Track
    // sub-menu are disabled.
    Panel panel;
    CountingDoor door;
    TrayIcon icon(door, panel);
    const std::vector<std::string> expected = {
        "Eject",
        "Stop,disabled",
        "Play,disabled",
        "Pause,disabled",
        "-",
        "Open Disc Image\u2026",
        "-",
        "Track,disabled",
        "  Previous",
        "  Next",
        "  -",
        "  First",
        "  Last",
        "-",
        "Play Mode",
        "  Cyclic",
        "  -",
        "  Single",
        "  All In Order",
        "  All Random",
        "  Selected In Order",
        "  Selected Random",
        "-",
        "Title Editor",
        "Mixer",
        "Rip to FLAC\u2026",
        "-",
        "Exit",
    };
    EXPECT_EQ(Entries(icon.Menu()), expected);
}

TEST(TrayIconMenu, FollowsTheModelWhenItOpens) {
    Panel panel;
    CountingDoor door;
    TrayIcon icon(door, panel);
    panel.mnuRemoteControl[0].caption = "Close";
    // Each model item is {caption, enabled, checked}. Pause becomes enabled and checked.
    // PlayMode[2] is the third item after the separator, All Random.
    panel.mnuRemoteControl[3] = {"Pause", true, true};
    panel.mnuRemoteTrackMenu.enabled = true;
    panel.mnuRemotePlayMode[2].checked = true;
    panel.mnuRemotePlayCycle = {"Cyclic", false, true};
    panel.mnuRemotePlayModeMenu.enabled = false;
    panel.mnuRemoteMixer.checked = true;
    // Emitting aboutToShow rebuilds the entries from the Panel as it now stands. The changes above
    // only show up after it.
    emit icon.Menu().aboutToShow();
    const auto entries = Entries(icon.Menu());
    const auto has = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    EXPECT_TRUE(has("Close"));
    EXPECT_TRUE(has("Pause,checked"));
    EXPECT_TRUE(has("Track"));
    EXPECT_TRUE(has("  All Random,checked"));
    EXPECT_TRUE(has("  Cyclic,disabled,checked"));
    EXPECT_TRUE(has("Play Mode,disabled"));
    EXPECT_TRUE(has("Mixer,checked"));
}

TEST(TrayIconMenu, EachItemIsOneActionThroughTheDoor) {
    Panel panel;
    for (auto& item : panel.mnuRemoteControl)
        item.enabled = true;
    panel.mnuRemoteTrackMenu.enabled = true;
    CountingDoor door;
    TrayIcon icon(door, panel);
    emit icon.Menu().aboutToShow();
    // Only leaf actions are counted. That is 4 drive items, Open Disc Image, 4 track items, Cyclic
    // and 5 play modes, Title Editor, Mixer and Rip, and Exit: 19 in all.
    int items = 0;
    std::function<void(QMenu&)> triggerAll = [&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            if (action->menu()) {
                // Sub-menu titles are not triggered themselves; only the items inside them are.
                triggerAll(*action->menu());
                continue;
            }
            const int before = door.Calls();
            action->trigger();
            EXPECT_EQ(door.Calls(), before + 1) << action->text().toStdString();
            ++items;
        }
    };
    triggerAll(icon.Menu());
    EXPECT_EQ(items, 4 + 1 + 4 + 6 + 3 + 1);
}

TEST(TrayIconMenu, OpenDiscImageAsksForTheFileDialogEvenWithoutADisc) {
    Panel panel;  // no disc: the drive's items are greyed, the file dialog is not
    CountingDoor door;
    TrayIcon icon(door, panel);
    emit icon.Menu().aboutToShow();
    QAction* open = nullptr;
    for (QAction* action : icon.Menu().actions())
        if (action->text() == QString::fromUtf8("Open Disc Image\u2026")) open = action;
    ASSERT_NE(open, nullptr);
    // Even with the drive's items greyed, this item stays enabled. It calls ChooseDisc alone,
    // never Run or OpenDisc.
    EXPECT_TRUE(open->isEnabled());
    open->trigger();
    EXPECT_EQ(door.chooses, 1);
    EXPECT_EQ(door.runs, 0);
    EXPECT_EQ(door.opens, 0);
}

TEST(TrayIconMenu, RipToFlacAsksTheDoorForTheRipEvenWithoutADisc) {
    Panel panel;  // no disc: the rip's window says so, as the file dialog opens regardless
    CountingDoor door;
    TrayIcon icon(door, panel);
    emit icon.Menu().aboutToShow();
    ASSERT_NE(icon.RipAction(), nullptr);
    EXPECT_EQ(icon.RipAction()->text(), QString::fromUtf8("Rip to FLAC\u2026"));
    // Rip is enabled without a disc. Triggering it calls RipDisc once and nothing else.
    EXPECT_TRUE(icon.RipAction()->isEnabled());
    icon.RipAction()->trigger();
    EXPECT_EQ(door.rips, 1);
    EXPECT_EQ(door.Calls(), 1);
}

TEST(TrayIcon, ActivationsRunTheEngineCallBackAndNoIconWithoutANotificationArea) {
    Panel panel;
    CountingDoor door;
    TrayIcon icon(door, panel);
    // The offscreen platform has no notification area.
    EXPECT_FALSE(icon.Create("Remote Control"));
    EXPECT_EQ(icon.Icon(), nullptr);
    icon.SetToolTip("Playing");  // never creates one
    EXPECT_EQ(icon.Icon(), nullptr);
    // With no icon, activations still reach the door: Left and LeftDouble each make one Run.
    icon.Activate(TrayActivation::Left);
    EXPECT_EQ(door.runs, 1);
    icon.Activate(TrayActivation::LeftDouble);
    EXPECT_EQ(door.runs, 2);
}

}  // namespace
}  // namespace tavr
