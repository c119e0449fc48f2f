// The player program around the engine, on the offscreen platform with the scripted drive:
// start-up checks, the exit routine's questions and presets, the window state written back at
// shut-down, the switch between the windows, and the panel reaching the windows.
#include "ui/PlayerShell.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "playback/DisplayItem.h"
#include "playback/KeyCodes.h"
#include "playback/Player.h"
#include "shell/SessionLog.h"
#include "ui/ExitCodes.h"
#include "ui/MiniPlayerWindow.h"
#include "ui/PlayerWindow.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;

using ShellTest = ShellFixture;

// The Right arrow key, as the windows hand it on.
void NextKey(Player& player) {
    player.HandleKey(key::kRight, 0);
}

TEST_F(ShellTest, NotInstalledShowsTheMessageAndEnds) {
    // There is no Setup: the message names the file and the line it lacks.
    const std::string ini = (dir_ / "tavr.ini").string();
    const struct {
        const char* text;  // nullptr: no tavr.ini at all
        std::string why;
    } cases[] = {
        {nullptr,
         ini + " does not exist; it needs the line Installed=1 in its section [Settings]."},
        {"", ini + " has no line Installed=1 in its section [Settings]."},
        {"[Settings]\nInstalled=0\n", ini + " has no line Installed=1 in its section [Settings]."},
        {"[Settings]\nInstalled=01\n", ini + " has no line Installed=1 in its section [Settings]."},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "tavr.ini");
        if (c.text) WriteIni(c.text);
        messages_.clear();
        EXPECT_FALSE(Start()) << c.why;
        EXPECT_EQ(shell_->StartStatus(), kPlayerNotInstalled);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], "The Tavrine has not been properly installed.\n" + c.why +
                                    "\nPlease add that line, or reinstall the Tavrine.");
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
        EXPECT_EQ(shell_->StartStatus(), kPlayerDriveUnusable);
        EXPECT_EQ(messages_.size(), c.message ? 1u : 0u) << c.error;
        if (c.message) {
            EXPECT_EQ(messages_[0],
                      "ERROR: The CD drive could not be accessed,\n"
                      "because the device service tavr-cdaudio did not start,\n"
                      "or could not open the first CD drive or the demo disc.\n"
                      "Please correct the problem and then\n"
                      "re-run the Tavrine.");
        }
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string(c.line));
        EXPECT_EQ(lines[lines.size() - 2],
                  "Init: Opened device, error code  " + std::to_string(c.error));
    }
}

// A Drive setting that names nothing to play ends the start before the device is asked, with
// the path, the system's reason and where the setting stands; "~/" is the home directory.
TEST_F(ShellTest, DriveThatNamesNoDiscEndsTheStartSayingWhy) {
    const std::string home = (dir_ / "home").string();
    fs::create_directories(dir_ / "home" / "album");
    std::ofstream(dir_ / "home" / "there.cue") << "FILE \"there.bin\" BINARY\n";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    const std::string ini = (dir_ / "tavr.ini").string();
    const struct {
        std::string drive;
        std::string path;  // as the message names it; empty: the start goes on
        std::string problem;
    } cases[] = {
        {"/nonexistent/sr9", "/nonexistent/sr9", "does not exist (No such file or directory)"},
        {"~/missing.cue", home + "/missing.cue", "does not exist (No such file or directory)"},
        {"~/album", home + "/album", "is a directory, not a CD drive or a disc image"},
        {"/dev/null", "/dev/null", "is not a CD drive"},
        {"missing.cue", (dir_ / "missing.cue").string(),
         "does not exist (No such file or directory)"},
        {"~/there.cue", "", ""},
    };
    for (const auto& c : cases) {
        WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nDrive=" + c.drive + "\n");
        messages_.clear();
        if (c.path.empty()) {
            EXPECT_TRUE(Start()) << c.drive;
            EXPECT_TRUE(messages_.empty()) << c.drive;
            continue;
        }
        EXPECT_FALSE(Start()) << c.drive;
        EXPECT_EQ(shell_->StartStatus(), kPlayerDriveUnusable);
        ASSERT_EQ(messages_.size(), 1u) << c.drive;
        EXPECT_EQ(messages_[0], "ERROR: The CD drive or disc image could not be accessed:\n" +
                                    c.path + " " + c.problem + ".\nIt is named by Drive=" +
                                    c.drive + " in the section [CDPlayer] of\n" + ini +
                                    ".\nPlease correct the problem and then re-run the Tavrine.");
        EXPECT_EQ(LogLines().back(), std::string(kDriverNotLoadedLine));
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ShellTest, ExitRoutineQuestionsAndPresets) {
    constexpr int kSignal = -1;  // a terminate signal instead of a close reason
    const std::string question =
        "A Compact Disc is currently being played. Do you wish to continue to play the CD until "
        "it is ejected, or ends? ";
    const struct {
        const char* name;
        const char* exitSettings;
        int reason;
        int userAnswer;
        std::string asked;  // empty: no question
        bool stopped;
        bool closed;
    } cases[] = {
        {"ask, yes", "", 0, 6, "Exiting Audio CD Player [cancel]: " + question, false, true},
        {"ask, no", "", 1, 7, "Exiting Audio CD Player [cancel]: " + question, true, true},
        {"ask, cancel", "", 0, 2, "Exiting Audio CD Player [cancel]: " + question, false, false},
        // A terminate signal is the end of the session and no one is there to answer: the
        // question's default (No) stops the disc unless ExitWinMode says otherwise, and
        // ExitMode, even a preset Cancel, has no say.
        {"signal, unset", "", kSignal, 6, "", true, true},
        {"signal, preset 6", "ExitWinMode=6\n", kSignal, 7, "", false, true},
        {"signal, preset 7", "ExitWinMode=7\n", kSignal, 6, "", true, true},
        {"signal, ExitMode cancel", "ExitMode=2\n", kSignal, 2, "", true, true},
        {"preset 6", "ExitMode=6\n", 1, 7, "", false, true},
        {"preset 7", "ExitMode=7\n", 1, 6, "", true, true},
        {"preset 2", "ExitMode=2\n", 1, 6, "", false, false},
        {"preset 9", "ExitMode=9\n", 1, 6, "", false, true},
        {"session end, ask, no", "", 2, 7,
         "Exiting Windows: The Audio CD Player is currently running. " + question, true, true},
        {"session end, preset 7", "ExitWinMode=7\n", 2, 6, "", true, true},
        // The end of the session is never refused, whatever is preset.
        {"session end, preset 2", "ExitWinMode=2\n", 2, 6, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(std::string("[Settings]\nInstalled=1\n[CDPlayer]\n") + c.exitSettings);
        questions_.clear();
        answer_ = c.userAnswer;
        ASSERT_TRUE(Start());
        InsertAndPlay();
        const std::size_t before = drive_->Commands().size();
        if (c.reason == kSignal) {
            shell_->Terminate();
            EXPECT_FALSE(shell_->MainWindow()->isVisible());
        } else {
            EXPECT_EQ(shell_->CloseRequested(c.reason), c.closed);
        }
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
            EXPECT_FALSE(shell_->Engine()->GetPanel().Control[10].disabled);
            EXPECT_FALSE(ContainsLine(std::string(kEndLine)));
        } else {
            EXPECT_TRUE(ContainsLine(std::string(kEndLine)));
        }
        EXPECT_TRUE(ContainsLine("Starting Exit routine"));
        shell_.reset();
        fs::remove(dir_ / "TAVR.DBG");
    }
}

TEST_F(ShellTest, ASignalDuringTheExitQuestionTakesItsDefaultAnswer) {
    WriteIni("[Settings]\nInstalled=1\n");
    messageBoxes_ = true;
    ASSERT_TRUE(Start());
    InsertAndPlay();
    const std::size_t before = drive_->Commands().size();
    // The signal arrives while the question of a close waits for a user.
    QTimer::singleShot(100, shell_.get(), [this] { shell_->Terminate(); });
    // Should the signal not answer it, a Cancel ends the wait and the test fails.
    QTimer::singleShot(20000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Cancel);
    });
    EXPECT_TRUE(shell_->CloseRequested(0));
    ASSERT_EQ(questions_.size(), 1u);
    const auto& commands = drive_->Commands();
    EXPECT_NE(
        std::find(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(), "stop"),
        commands.end());
    EXPECT_TRUE(ContainsLine(std::string(kEndLine)));
}

TEST_F(ShellTest, ExitWithoutAPlayingDiscAsksNothing) {
    WriteIni("[Settings]\nInstalled=1\n");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(shell_->CloseRequested(0));
    EXPECT_TRUE(questions_.empty());
}

TEST_F(ShellTest, ShutDownWritesTheWindowState) {
    WriteIni("[Settings]\nInstalled=1\n[Windows]\nCDPlayerTop=1500\nCDPlayerLeft=3000\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(shell_->MainWindow()->pos(), QPoint(200, 100));
    shell_->Run([](Player& player) { player.BackgroundRightPress(); });  // the title-bar mode
    shell_->SwitchPlayer(1);                                             // the small player
    EXPECT_EQ(shell_->Engine()->State().MiniMode, 1);
    EXPECT_TRUE(shell_->MiniWindow()->isVisible());
    ASSERT_TRUE(shell_->CloseRequested(0));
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
    ASSERT_TRUE(shell_->CloseRequested(0));
    const std::string ini = ReadFile("tavr.ini");
    EXPECT_NE(ini.find("CDPlayerIcon=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CDPlayerTop= 900"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CDPlayerLeft= 600"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MiniCDPlayer=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("TitleBar=0"), std::string::npos) << ini;
}

TEST_F(ShellTest, ClosingTheSmallPlayerRunsTheExitRoutine) {
    const struct {
        const char* name;
        int answer;
        bool ends;
    } cases[] = {{"yes", 6, true}, {"cancel", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni("[Settings]\nInstalled=1\n[Windows]\nMiniCDPlayer=1\n");
        questions_.clear();
        answer_ = c.answer;
        ASSERT_TRUE(Start());
        InsertAndPlay();
        MiniPlayerWindow& mini = *shell_->MiniWindow();
        ASSERT_TRUE(mini.isVisible());
        // The window manager's close button or Alt+F4 on the small player.
        EXPECT_FALSE(mini.close());
        QApplication::processEvents();
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0].rfind("Exiting Audio CD Player [cancel]: ", 0), 0u);
        EXPECT_EQ(ContainsLine(std::string(kEndLine)), c.ends);
        EXPECT_EQ(mini.isVisible(), !c.ends);
        if (c.ends) {
            EXPECT_NE(ReadFile("tavr.ini").find("MiniCDPlayer=1"), std::string::npos);
        }
        shell_.reset();
        fs::remove(dir_ / "TAVR.DBG");
    }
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

    // The next track from the keyboard; then S: the small player shows the track playing at
    // once, not the track number it was left with, and S again brings it back to the full one.
    shell_->Run(NextKey);
    expected.Tag = "2";
    DrawBigNumber(expected, 0);
    EXPECT_EQ(main.StatusBox(0).Image(), expected.Image);
    shell_->Run([](Player& player) { player.HandleKey(key::kS, 0); });
    ASSERT_EQ(shell_->Engine()->State().MiniMode, 1);
    BoxImage mini(kSmallNumberBox);
    mini.Tag = "2";
    DrawSmallNumber(mini, 0);
    EXPECT_EQ(shell_->MiniWindow()->StatusBox(0).Image(), mini.Image);
    drive_->Tick();
    EXPECT_EQ(shell_->MiniWindow()->StatusBox(0).Image(), mini.Image);
    shell_->Run(NextKey);
    mini.Tag = "3";
    DrawSmallNumber(mini, 0);
    EXPECT_EQ(shell_->MiniWindow()->StatusBox(0).Image(), mini.Image);
    EXPECT_EQ(main.StatusBox(0).Image(), expected.Image);  // not drawn while hidden
    shell_->Run([](Player& player) { player.HandleKey(key::kS, 0); });
    ASSERT_EQ(shell_->Engine()->State().MiniMode, 0);
    expected.Tag = "3";
    DrawBigNumber(expected, 0);
    EXPECT_EQ(main.StatusBox(0).Image(), expected.Image);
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

    // The next play mode, refused while locked.
    shell_->Run([](Player& player) { player.HandleKey(key::kM, 0); });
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

// The columns of an image that hold any pixel other than the background's, as first and last
// x; {-1, -1} when there is none.
std::pair<int, int> InkColumns(const QImage& image, QRgb background) {
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// Each drive state on the panel, rendered with the fonts of this machine: the whole text shows,
// with no letter cut at the label's edge ("CD DRIVE NOT READY" lost half of its Y).
TEST_F(ShellTest, EveryDriveStateFitsItsLabel) {
    WriteIni("[Settings]\nInstalled=1\n");
    ASSERT_TRUE(Start());
    QLabel& label = shell_->MainWindow()->StatusLabel();
    const struct {
        const char* state;
        const char* text;
    } cases[] = {
        {"Empty", "NO CD IN DRIVE"},
        {"Loaded", "CD DRIVE LOADED"},
        {"Not Ready", "CD DRIVE NOT READY"},
        {"NonAudio", "NO AUDIO TRACKS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string state = c.state;
        shell_->Run([&state](Player& player) { player.ShowItem(DisplayItem::kDriveState, state); });
        ASSERT_EQ(label.text().toStdString(), c.text);
        const QImage shown = label.grab().toImage();
        const QRgb background = shown.pixel(0, 0);
        // The same text in the same font and place with room to spare: what a whole text looks
        // like.
        QLabel wide(c.text);
        wide.setFont(label.font());
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(background));
        wide.setPalette(palette);
        wide.setAutoFillBackground(true);
        wide.setAlignment(label.alignment());
        wide.setContentsMargins(label.contentsMargins());
        wide.setIndent(label.indent());
        wide.setMargin(label.margin());
        wide.resize(label.width() * 3, label.height());
        const QImage whole = wide.grab().toImage();
        const auto [first, last] = InkColumns(whole, background);
        ASSERT_GE(first, 0);
        const int width = last - first + 1;
        const auto [shownFirst, shownLast] = InkColumns(shown, background);
        EXPECT_EQ(shownLast - shownFirst + 1, width) << "text cut";
        EXPECT_LT(shownLast, label.width() - 1) << "text up to the edge";
    }
}

}  // namespace
}  // namespace tavr
