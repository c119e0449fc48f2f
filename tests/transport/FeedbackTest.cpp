// The pressed button shows its greyed face while its command runs: the faces are read at the
// moment the engine writes the device command, and again when CDControl has returned.
#include <gtest/gtest.h>

#include <optional>

#include "TransportScenario.h"

namespace tavr::testing {
namespace {

// A drive that notes both windows' buttons whenever a command is written to it.
class FaceWatchingDrive : public ScriptedDrive {
  public:
    struct Seen {
        std::string command;
        std::array<ButtonFace, 11> main;
        std::array<ButtonFace, 4> mini;
    };

    void Watch(const Panel* panel) { panel_ = panel; }
    void SetCommand(std::string_view command) override {
        if (panel_) seen.push_back({std::string(command), panel_->Control, panel_->MiniControl});
        ScriptedDrive::SetCommand(command);
    }

    std::vector<Seen> seen;

  private:
    const Panel* panel_ = nullptr;
};

std::string FaceText(const ButtonFace& face) {
    return std::string(face.disabled ? "Disabled(" : "Active(") + std::to_string(face.image) + ")";
}

// The player on the watching drive, in a program directory of its own.
class FeedbackRig {
  public:
    FeedbackRig() : scenario_(kIni), settings_(scenario_.dir()) {
        player_ = std::make_unique<Player>(drive_, settings_, log_, scenario_.database());
        player_->SetExitRequest([this] { exitFaces_ = player_->GetPanel().Control; });
        player_->LoadSettings();
        player_->ShowInitialState();
        player_->OpenDevice();
        player_->PrepareDevice();
        drive_.DeliverPending();
        drive_.InsertDisc(TestDisc("three"));
        drive_.Tick();  // the disc is read and plays track 1 from 2001
        drive_.DeliverPending();
    }

    Player& player() { return *player_; }
    FaceWatchingDrive& drive() { return drive_; }
    const std::optional<std::array<ButtonFace, 11>>& exitFaces() const { return exitFaces_; }

  private:
    Scenario scenario_;  // the directory and the database
    FaceWatchingDrive drive_;
    Settings settings_;
    SessionLog log_;  // off: the faces are what this rig looks at
    std::unique_ptr<Player> player_;
    std::optional<std::array<ButtonFace, 11>> exitFaces_;
};

struct FeedbackCase {
    std::string name;
    std::string state;  // "playing", "stopped" or "open"
    Transport code;
    std::string command;     // the device command written while the button is grey
    std::string during;      // CDPlayer's button face at that moment
    std::string duringMini;  // MiniCDPlayer's, "" when that window has no such button
    std::string after;       // CDPlayer's button face when CDControl has returned
};

TEST(ButtonFeedback, TheButtonIsGreyWhileItsCommandRuns) {
    const std::vector<FeedbackCase> cases = {
        {"eject opens", "stopped", Transport::kEject, "eject", "Disabled(0)", "Disabled(0)",
         "Active(90)"},
        {"eject closes", "open", Transport::kEject, "eject", "Disabled(90)", "Disabled(90)",
         "Active(0)"},
        {"stop", "playing", Transport::kStop, "stop", "Disabled(1)", "Disabled(1)", "Active(1)"},
        {"pause", "playing", Transport::kPause, "pause", "Disabled(3)", "Disabled(3)",
         "Disabled(3)"},
        {"previous while playing", "playing", Transport::kPrevious, "play", "Disabled(4)", "",
         "Active(4)"},
        {"next while stopped", "stopped", Transport::kNext, "seek", "Disabled(5)", "", "Active(5)"},
        {"back 10 seconds", "playing", Transport::kBack10s, "play", "Disabled(6)", "", "Active(6)"},
        {"forward 10 seconds", "playing", Transport::kForward10s, "play", "Disabled(7)", "",
         "Active(7)"},
        {"forward 1 minute", "playing", Transport::kForward1min, "play", "Disabled(9)", "",
         "Active(9)"},
        {"play gives no feedback", "stopped", Transport::kPlay, "play", "Active(2)", "Active(2)",
         "Disabled(2)"},
    };
    for (const FeedbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackRig rig;
        Player& p = rig.player();
        FaceWatchingDrive& drive = rig.drive();
        drive.Advance(20000);  // well inside track 1
        if (c.code == Transport::kPrevious)
            p.JumpMouseDown(1, 0, CellX(2), CellY(2));  // a track to go back from
        if (c.state == "stopped") p.CDControl(Transport::kStop);
        if (c.state == "open") {
            drive.OpenTray();
            drive.Tick();
        }
        drive.DeliverPending();
        drive.Watch(&p.GetPanel());
        drive.seen.clear();

        p.CDControl(c.code);
        const auto button = static_cast<std::size_t>(IndexOf(c.code));
        const std::string after = FaceText(p.GetPanel().Control[button]);
        drive.Watch(nullptr);

        ASSERT_FALSE(drive.seen.empty()) << "no device command";
        const auto& seen = drive.seen.front();
        EXPECT_EQ(seen.command, c.command);
        EXPECT_EQ(FaceText(seen.main[button]), c.during);
        if (!c.duringMini.empty()) {
            EXPECT_EQ(FaceText(seen.mini[button]), c.duringMini);
        }
        EXPECT_EQ(after, c.after);
    }
}

TEST(ButtonFeedback, ExitIsGreyWhenTheExitRoutineRuns) {
    FeedbackRig rig;
    rig.player().CDControl(Transport::kExit);
    ASSERT_TRUE(rig.exitFaces().has_value());
    EXPECT_EQ(FaceText((*rig.exitFaces())[IndexOf(Transport::kExit)]), "Disabled(10)");
}

TEST(ButtonFeedback, SkipsWhileNotPlayingGiveNoFeedback) {
    FeedbackRig rig;
    rig.player().CDControl(Transport::kStop);
    rig.drive().DeliverPending();
    const Panel before = rig.player().GetPanel();
    for (const Transport code : {Transport::kBack10s, Transport::kForward10s, Transport::kBack1min,
                                 Transport::kForward1min})
        rig.player().CDControl(code);
    EXPECT_EQ(rig.player().GetPanel().revision, before.revision);
}

}  // namespace
}  // namespace tavr::testing
