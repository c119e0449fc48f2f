// The Title Editor on the whole player program: opened and closed through the engine, its Apply
// read back by the player at the next tick, its questions never letting an engine event run
// inside another, and its close at shut-down.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>

#include "ShellFixture.h"
#include "common/Text.h"
#include "editor/TitleEditor.h"
#include "playback/Player.h"
#include "shell/Settings.h"
#include "titledb/TitleDatabase.h"
#include "ui/PlayerWindow.h"
#include "ui/RipWindow.h"

namespace tavr {
namespace {

class EditorOnPlayerTest : public ShellFixture {
  protected:
    void StartWithEditor() {
        WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\nTimeInterval=500\nNTTitles=1\n");
        Companions companions;
        companions.titleEditor =
            [this](const ToolWindowServices& services) -> std::unique_ptr<TitleEditorView> {
            EditorDialogs dialogs{
                [this](const QString& title, const QString&, bool) {
                    editorQuestions_.push_back(title.toStdString());
                    if (duringQuestion_) duringQuestion_();
                    return editorAnswer_;
                },
                [this](const QString& text) { editorErrors_.push_back(text.toStdString()); },
                [](QDialog& dialog) { return dialog.exec(); },
            };
            auto editor = MakeTitleEditor(services, dialogs);
            editor_ = editor.get();
            return editor;
        };
        ASSERT_TRUE(Start({}, std::move(companions)));
        InsertAndPlay();
    }

    void Door(const EngineAction& action) { shell_->Run(action); }
    const PlayerState& State() { return shell_->Engine()->State(); }

    TitleEditor* editor_ = nullptr;
    std::vector<std::string> editorQuestions_;
    std::vector<std::string> editorErrors_;
    bool editorAnswer_ = false;
    std::function<void()> duringQuestion_;
};

TEST_F(EditorOnPlayerTest, ADoubleClickOpensTheEditorOnTheDiscAndLocksTheModes) {
    StartWithEditor();
    ASSERT_NE(editor_, nullptr);
    Door([](Player& p) { p.DisplayDoubleClick(); });
    EXPECT_TRUE(editor_->isVisible());
    EXPECT_TRUE(State().TitleEditorOpen);
    EXPECT_EQ(editor_->Model().Record().DiscLength, drive_->Length());
    EXPECT_EQ(editor_->TrackList()->count(), 4);
    EXPECT_EQ(shell_->Engine()->GetPanel().mnuRemotePlayCycle.enabled, false);

    // The menu item closes it again; nothing was pending, so nothing is asked.
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    EXPECT_FALSE(editor_->isVisible());
    EXPECT_FALSE(State().TitleEditorOpen);
    EXPECT_TRUE(editorQuestions_.empty());
}

TEST_F(EditorOnPlayerTest, ADoubleClickOnTheTitleBoxOpensTheEditor) {
    StartWithEditor();
    QLineEdit& title = shell_->MainWindow()->TitleBox();
    ASSERT_TRUE(title.isEnabled());
    const QPointF at(10, 5);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, title.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&title, &event);
    EXPECT_TRUE(State().TitleEditorOpen);
    EXPECT_TRUE(editor_->isVisible());
}

TEST_F(EditorOnPlayerTest, ApplyMakesThePlayerIdentifyTheDiscAgain) {
    StartWithEditor();
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    editor_->Model().EditDiscTitle("Applied Title");
    editor_->Model().SetListMode(ListMode::kEditTrack);
    editor_->Model().EditTrackTitle("First Song");
    editor_->Changes(0)->onClick();  // Apply
    EXPECT_EQ(State().ReloadPending, kTrue);
    const auto before = LogLines().size();
    drive_->Tick();
    const auto lines = LogLines();
    EXPECT_NE(std::find(lines.begin() + static_cast<long>(before), lines.end(),
                        "ReadNewDisc: Identified CD"),
              lines.end());
    EXPECT_EQ(State().ReloadPending, kFalse);
    EXPECT_EQ(TrimText(State().CurrentDisc.CDTitle), "Applied Title");
    EXPECT_EQ(shell_->MainWindow()->windowTitle().toStdString(), "Applied Title");
    EXPECT_EQ(shell_->MainWindow()->TitleBox().text().toStdString(), "First Song");
    // Still open: the player's Cyclic stays locked.
    EXPECT_EQ(shell_->Engine()->GetPanel().YCDMControl[5].foreColour, 0x808080);
    EXPECT_EQ(shell_->Engine()->GetPanel().mnuRemotePlayCycle.enabled, false);
}

// A status tick that comes while the save question asked by the engine's ToggleWindow waits
// runs after ToggleWindow, not inside it.
TEST_F(EditorOnPlayerTest, NoEngineEventRunsInsideTheSaveQuestion) {
    StartWithEditor();
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    editor_->Model().EditDiscTitle("Saved On Close");
    editor_->Changes(0)->onClick();
    ASSERT_EQ(State().ReloadPending, kTrue);
    editor_->Model().EditDiscTitle("Saved On Close Again");

    std::int16_t reloadInside = 0;
    bool openInside = false;
    duringQuestion_ = [&] {
        drive_->Tick();  // the timer fires while the box waits
        drive_->Tick();
        reloadInside = State().ReloadPending;
        openInside = editor_->Open();
    };
    editorAnswer_ = true;
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    EXPECT_EQ(editorQuestions_, std::vector<std::string>{"Changes not saved!"});
    EXPECT_EQ(reloadInside, kTrue);  // ReadNewDisc had not run
    EXPECT_TRUE(openInside);
    // It ran once the close had ended, and found the record the answer Yes saved.
    EXPECT_EQ(TrimText(State().CurrentDisc.CDTitle), "Saved On Close Again");
    EXPECT_FALSE(State().TitleEditorOpen);
}

TEST_F(EditorOnPlayerTest, ANewDiscClosesTheEditorAndItsSaveGoesToItsOwnRecord) {
    StartWithEditor();
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    editor_->Model().EditDiscTitle("Four Tracks");
    editorAnswer_ = true;
    drive_->OpenTray();
    drive_->Tick();
    drive_->InsertDisc(ScriptedDisc::FromLengths({100000, 100000}));
    for (int i = 0; i < 3; ++i)
        drive_->Tick();
    EXPECT_EQ(editorQuestions_, std::vector<std::string>{"Changes not saved!"});
    EXPECT_FALSE(editor_->isVisible());
    EXPECT_FALSE(State().TitleEditorOpen);
    TitleDatabase database(dir_ / "TAVR.DAT", TitleDatabase::Access::ReadOnly);
    EXPECT_EQ(database.RecordCount(), 3);
    EXPECT_EQ(TrimText(database.ReadRecord(2)->CDTitle), "Four Tracks");
    EXPECT_EQ(database.ReadRecord(3)->DiscLength, 200000);
}

TEST_F(EditorOnPlayerTest, ClosingItsOwnWindowUnlocksThePlayer) {
    StartWithEditor();
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    editor_->close();
    EXPECT_FALSE(State().TitleEditorOpen);
    EXPECT_EQ(shell_->Engine()->GetPanel().YDisplay[0], 64);
    EXPECT_EQ(shell_->Engine()->GetPanel().mnuRemotePlayCycle.enabled, true);
}

TEST_F(EditorOnPlayerTest, ShutDownOffersToSaveAndStoresThePosition) {
    StartWithEditor();
    Door([](Player& p) { p.MenuRemoteTitleEdit(); });
    editor_->move(150, 75);
    editor_->Model().EditDiscTitle("Saved At Exit");
    editorAnswer_ = true;
    shell_->MainWindow()->close();
    EXPECT_EQ(editorQuestions_, std::vector<std::string>{"Changes not saved!"});
    TitleDatabase database(dir_ / "TAVR.DAT", TitleDatabase::Access::ReadOnly);
    EXPECT_EQ(TrimText(database.ReadRecord(2)->CDTitle), "Saved At Exit");
    const Settings settings(dir_);
    EXPECT_EQ(settings.TitleEditLeft(), 2250);
    EXPECT_EQ(settings.TitleEditTop(), 1125);
}

// "Rip to FLAC…" in the editor asks the player for its one rip window. The scripted drive tells
// no source to read, so the window says there is no disc and runs nothing.
TEST_F(EditorOnPlayerTest, RipToFlacOpensThePlayersOneRipWindow) {
    StartWithEditor();
    Door([](Player& p) { p.DisplayDoubleClick(); });
    ASSERT_NE(editor_->RipCommand(), nullptr);
    EXPECT_EQ(editor_->RipCommand()->text(), QString::fromUtf8("Rip to FLAC\u2026"));
    ASSERT_EQ(shell_->Rip(), nullptr);
    editor_->RipCommand()->onClick();
    RipWindow* rip = shell_->Rip();
    ASSERT_NE(rip, nullptr);
    EXPECT_TRUE(rip->isVisible());
    EXPECT_EQ(rip->CurrentState(), RipWindow::State::kFailed);
    EXPECT_EQ(rip->StatusLine()->toolTip(), "There is no disc in the drive to rip.");
    EXPECT_FALSE(rip->Running());
    // A second request while its window is open brings that window, not another.
    editor_->RipCommand()->onClick();
    EXPECT_EQ(shell_->Rip(), rip);
    EXPECT_TRUE(editor_->isVisible());
}

}  // namespace
}  // namespace tavr
