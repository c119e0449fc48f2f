// The player program around the engine, on the offscreen platform with the scripted drive:
// start-up checks, the exit routine's questions and presets, the window state written back at
// shut-down, the switch between the windows, and the panel reaching the windows.
#include "ui/PlayerShell.h"

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "playback/KeyCodes.h"
#include "playback/Player.h"
#include "playback/testing/ScriptedDrive.h"
#include "shell/SessionLog.h"
#include "ui/MiniPlayerWindow.h"
#include "ui/PlayerWindow.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
  protected:
    ShellTest() {
        std::string pattern = (fs::temp_directory_path() / "tavr-ui-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        previous_ = fs::current_path();
        fs::current_path(dir_);  // the test program is not named tavr: the current directory
    }
    ~ShellTest() override {
        shell_.reset();
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    void WriteIni(const std::string& text) { std::ofstream(dir_ / "tavr.ini") << text; }

    std::string ReadFile(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // The log without time stamps and line ends.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile("TAVR.DBG"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line.size() > kLogStampLength ? line.substr(kLogStampLength) : "");
        }
        return lines;
    }

    bool Start(ScriptedDrive::Options options = {}) {
        Dialogs dialogs{
            [this](const QString& text) { messages_.push_back(text.toStdString()); },
            [this](const QString& title, const QString& text, bool withCancel) {
                questions_.push_back(title.toStdString() + (withCancel ? " [cancel]" : "") + ": " +
                                     text.toStdString());
                return answer_;
            },
        };
        shell_ = std::make_unique<PlayerShell>(
            std::vector<std::string>{"/debug"},
            [this, options](const fs::path&, const Settings&) {
                auto drive = std::make_unique<ScriptedDrive>(options);
                drive_ = drive.get();
                return drive;
            },
            dialogs);
        return shell_->Start();
    }

    // A four-track disc, inserted and found.
    void InsertAndPlay() {
        drive_->InsertDisc(ScriptedDisc::FromLengths({180000, 200000, 150000, 90000}));
        for (int i = 0; i < 3; ++i)
            drive_->Tick();
        ASSERT_EQ(drive_->Mode(), kModePlay);
    }

    bool ContainsLine(const std::string& wanted) const {
        for (const auto& line : LogLines())
            if (line == wanted) return true;
        return false;
    }

    fs::path dir_;
    fs::path previous_;
    std::unique_ptr<PlayerShell> shell_;
    ScriptedDrive* drive_ = nullptr;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    int answer_ = kAnswerYes;
};

TEST_F(ShellTest, NotInstalledShowsTheMessageAndEnds) {
    for (const char* ini : {"", "[Settings]\nInstalled=0\n", "[Settings]\nInstalled=01\n"}) {
        WriteIni(ini);
        messages_.clear();
        EXPECT_FALSE(Start()) << ini;
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0],
                  "The Tavrine has not been properly installed.\n"
                  "Please re-run Setup and reinstall the Tavrine.");
        EXPECT_EQ(shell_->MainWindow(), nullptr);
    }
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::string(kStartLine));
    EXPECT_EQ(lines.back(), std::string(kNotInstalledLine));
}

TEST_F(ShellTest, DeviceOpenErrorsEndTheStart) {
    const struct {
        std::int16_t error;
        bool message;
        std::string_view line;
    } cases[] = {
        {kErrorMustUseShareable, false, kDeviceNotAvailableLine},
        {kErrorCannotLoadDriver, true, kDriverNotLoadedLine},
    };
    for (const auto& c : cases) {
        WriteIni("[Settings]\nInstalled=1\n");
        fs::remove(dir_ / "TAVR.DBG");
        messages_.clear();
        ScriptedDrive::Options options;
        options.openError = c.error;
        EXPECT_FALSE(Start(options));
        EXPECT_EQ(messages_.size(), c.message ? 1u : 0u) << c.error;
        if (c.message) {
            EXPECT_EQ(messages_[0].rfind("ERROR: The CD-ROM drive could not", 0), 0u);
        }
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string(c.line));
        EXPECT_EQ(lines[lines.size() - 2],
                  "Init: Opened device, error code  " + std::to_string(c.error));
    }
}

TEST_F(ShellTest, ExitRoutineQuestionsAndPresets) {
    const std::string question =
        "A Compact Disc is currently being played. Do you wish to continue to play the CD until "
        "it is ejected, or ends? ";
    const struct {
        const char* name;
        const char* exitSettings;
        CloseReason reason;
        MessageAnswer userAnswer;
        std::string asked;  // empty: no question
        bool stopped;
        bool closed;
    } cases[] = {
        {"ask, yes", "", kCloseFromWindow, kAnswerYes,
         "Exiting Audio CD Player [cancel]: " + question, false, true},
        {"ask, no", "", kCloseByExitCommand, kAnswerNo,
         "Exiting Audio CD Player [cancel]: " + question, true, true},
        {"ask, cancel", "", kCloseFromWindow, kAnswerCancel,
         "Exiting Audio CD Player [cancel]: " + question, false, false},
        {"terminate, no", "", kCloseTerminating, kAnswerNo,
         "Terminating Audio CD Player: " + question, true, true},
        {"preset 6", "ExitMode=6\n", kCloseByExitCommand, kAnswerNo, "", false, true},
        {"preset 7", "ExitMode=7\n", kCloseByExitCommand, kAnswerYes, "", true, true},
        {"preset 2", "ExitMode=2\n", kCloseByExitCommand, kAnswerYes, "", false, false},
        {"preset 9", "ExitMode=9\n", kCloseByExitCommand, kAnswerYes, "", false, true},
        {"session end, ask, no", "", kCloseSessionEnding, kAnswerNo,
         "Exiting Windows: The Audio CD Player is currently running. " + question, true, true},
        {"session end, preset 7", "ExitWinMode=7\n", kCloseSessionEnding, kAnswerYes, "", true,
         true},
        // The end of the session is never refused, whatever is preset.
        {"session end, preset 2", "ExitWinMode=2\n", kCloseSessionEnding, kAnswerYes, "", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(std::string("[Settings]\nInstalled=1\n[CDPlayer]\n") + c.exitSettings);
        questions_.clear();
        answer_ = c.userAnswer;
        ASSERT_TRUE(Start());
        InsertAndPlay();
        const std::size_t before = drive_->Commands().size();
        const bool closed = shell_->CloseRequested(c.reason);
        EXPECT_EQ(closed, c.closed);
        if (c.asked.empty()) {
            EXPECT_TRUE(questions_.empty());
        } else {
            ASSERT_EQ(questions_.size(), 1u);
            EXPECT_EQ(questions_[0], c.asked);
        }
        bool stopped = false;
        for (std::size_t i = before; i < drive_->Commands().size(); ++i)
            stopped = stopped || drive_->Commands()[i] == "stop";
        EXPECT_EQ(stopped, c.stopped);
        if (!c.closed) {
            // Cancelled: the exit button is usable again and nothing was shut down.
            EXPECT_FALSE(shell_->Engine()->GetPanel().Control[IndexOf(Transport::kExit)].disabled);
            EXPECT_FALSE(ContainsLine(std::string(kEndLine)));
        } else {
            EXPECT_TRUE(ContainsLine(std::string(kEndLine)));
        }
        EXPECT_TRUE(ContainsLine("Starting Exit routine"));
        shell_.reset();
        fs::remove(dir_ / "TAVR.DBG");
    }
}

TEST_F(ShellTest, ExitWithoutAPlayingDiscAsksNothing) {
    WriteIni("[Settings]\nInstalled=1\n");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(shell_->CloseRequested(kCloseFromWindow));
    EXPECT_TRUE(questions_.empty());
}

TEST_F(ShellTest, ShutDownWritesTheWindowState) {
    WriteIni("[Settings]\nInstalled=1\n[Windows]\nCDPlayerTop=1500\nCDPlayerLeft=3000\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(shell_->MainWindow()->pos(), QPoint(200, 100));
    shell_->BackgroundRightPress();  // the title-bar mode flips
    shell_->SizeButtonClick(1);      // the small player
    EXPECT_EQ(shell_->Engine()->State().MiniMode, 1);
    EXPECT_TRUE(shell_->MiniWindow()->isVisible());
    ASSERT_TRUE(shell_->CloseRequested(kCloseFromWindow));
    const std::string ini = ReadFile("tavr.ini");
    EXPECT_NE(ini.find("TitleBar=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MiniCDPlayer=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CDPlayerIcon=1"), std::string::npos) << ini;
    // Minimised: the stored main-window position stays as it was.
    EXPECT_NE(ini.find("CDPlayerTop=1500"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MiniCDPlayerTop="), std::string::npos) << ini;
}

TEST_F(ShellTest, ShutDownInTheFullPlayerWritesItsPosition) {
    WriteIni("[Settings]\nInstalled=1\n[Windows]\nCDPlayerTop=1500\nCDPlayerLeft=3000\n");
    ASSERT_TRUE(Start());
    shell_->MainWindow()->move(40, 60);
    ASSERT_TRUE(shell_->CloseRequested(kCloseFromWindow));
    const std::string ini = ReadFile("tavr.ini");
    EXPECT_NE(ini.find("CDPlayerIcon=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CDPlayerTop= 900"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CDPlayerLeft= 600"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MiniCDPlayer=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("TitleBar=0"), std::string::npos) << ini;
}

TEST_F(ShellTest, RestoringTheMainWindowBringsTheFullPlayerBack) {
    WriteIni("[Settings]\nInstalled=1\n[Windows]\nMiniCDPlayer=1\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(shell_->Engine()->State().MiniMode, 1);
    EXPECT_TRUE(shell_->MiniWindow()->isVisible());
    EXPECT_TRUE(shell_->MainWindow()->isMinimized());
    // The task bar restores the main window: the state change switches back, once.
    shell_->MainWindow()->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(shell_->Engine()->State().MiniMode, 0);
    EXPECT_FALSE(shell_->MiniWindow()->isVisible());
    EXPECT_FALSE(shell_->MainWindow()->isMinimized());
}

TEST_F(ShellTest, PanelReachesBothWindows) {
    WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n");
    ASSERT_TRUE(Start());
    InsertAndPlay();
    PlayerWindow& main = *shell_->MainWindow();
    // Track 1 on the big digits, as DrawBigNumber draws "1" with flag 0.
    BoxImage expected(kBigNumberBox);
    expected.Tag = "1";
    DrawBigNumber(expected, 0);
    EXPECT_EQ(main.StatusBox(0).Image(), expected.Image);
    EXPECT_EQ(main.StatusLabel().text(), "CD DRIVE LOADED");
    // The track count box shows 4 with its leading zero blank.
    BoxImage count(kSmallNumberBox);
    count.Tag = "4";
    DrawSmallNumber(count, 1);
    EXPECT_EQ(main.StatusBox(6).Image(), count.Image);
    // The play-mode lamp of All In Order is lit.
    EXPECT_EQ(main.ModeLamp(1).palette().color(QPalette::Window), QColor(0, 0xC0, 0));
    EXPECT_EQ(main.ModeLamp(0).palette().color(QPalette::Window), QColor(0, 0x40, 0));

    // The next track from the keyboard: the small player's box keeps its last image while the
    // full player is in use, and takes the new value once it is in use itself.
    shell_->KeyDown(key::kRight, 0);
    expected.Tag = "2";
    DrawBigNumber(expected, 0);
    EXPECT_EQ(main.StatusBox(0).Image(), expected.Image);
    shell_->SizeButtonClick(1);
    drive_->Tick();
    BoxImage mini(kSmallNumberBox);
    mini.Tag = "0";  // drawn when the disc was loaded
    DrawSmallNumber(mini, 0);
    EXPECT_EQ(shell_->MiniWindow()->StatusBox(0).Image(), mini.Image);
    shell_->KeyDown(key::kRight, 0);
    mini.Tag = "3";
    DrawSmallNumber(mini, 0);
    EXPECT_EQ(shell_->MiniWindow()->StatusBox(0).Image(), mini.Image);
    EXPECT_EQ(main.StatusBox(0).Image(), expected.Image);  // still track 2
}

// Until the player has a Title Editor window, a double-click on the display must not lock the
// player: the lock could never be lifted, and mode changes and write-backs would be refused.
TEST_F(ShellTest, DoubleClickOnTheDisplayLeavesThePlayerUnlocked) {
    WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n");
    ASSERT_TRUE(Start());
    InsertAndPlay();
    PlayerWindow& main = *shell_->MainWindow();
    const auto doubleClick = [](QWidget& widget) {
        const QPointF at(2, 2);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, widget.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    };
    doubleClick(main.StatusBox(2));
    doubleClick(main.StatusLabel());
    doubleClick(shell_->MiniWindow()->StatusBox(0));

    shell_->KeyDown(key::kM, 0);  // the next play mode, refused while locked
    EXPECT_EQ(main.ModeLamp(2).palette().color(QPalette::Window), QColor(0, 0xC0, 0));
    EXPECT_EQ(main.ModeLamp(1).palette().color(QPalette::Window), QColor(0, 0x40, 0));
}

TEST_F(ShellTest, TitleBoxHandsItsFocusOn) {
    WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nNTTitles=1\n");
    ASSERT_TRUE(Start());
    PlayerWindow& main = *shell_->MainWindow();
    main.activateWindow();
    EXPECT_TRUE(main.TitleBox().isEnabled());
    main.TitleBox().setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(main.TitleBox().hasFocus());
    EXPECT_TRUE(main.StatusBox(0).hasFocus());

    shell_.reset();
    WriteIni("[Settings]\nInstalled=1\n");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(shell_->MainWindow()->TitleBox().isEnabled());
}

}  // namespace
}  // namespace tavr
