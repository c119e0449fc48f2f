// The rip window on a stand-in of tavr-rip that speaks its progress lines (tavr-rip-standin):
// real processes, real signals, the window's controls read and clicked as a user does.
#include <signal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "ui/RipWindow.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;

// Turns the event loop until the condition holds; false after a generous while (the machine
// may be loaded).
bool WaitUntil(const std::function<bool()>& condition, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A press and a release of the left button in the middle of the button.
void Click(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    const QPointF global = widget.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

bool Alive(qint64 pid) {
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0;
}

class RipWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A disc image's path in the scratch directory; the stand-in acts on its name.
    QString Disc(const QString& name) const { return dir_.filePath(name + ".cue"); }
    QString Folder(const QString& name) const { return dir_.filePath("Stand-In - " + name); }

    std::unique_ptr<RipWindow> Window(const QString& program = TAVR_RIP_STANDIN) {
        RipDialogs dialogs;
        dialogs.askCancel = [this](QWidget*) {
            ++asked_;
            return cancelAnswer_;
        };
        dialogs.openUrl = [this](const QUrl& url) { opened_.push_back(url); };
        auto window = std::make_unique<RipWindow>(program, std::move(dialogs));
        window->ended = [this](const QString& line) { ended_.push_back(line); };
        return window;
    }

    QTemporaryDir dir_;
    int asked_ = 0;
    bool cancelAnswer_ = false;
    std::vector<QUrl> opened_;
    QStringList ended_;
};

TEST_F(RipWindowTest, BarsSpeedAndTimeLeftWhileItRunsAndCancelEndsTheCommand) {
    auto window = Window();
    window->Start(Disc("hang"), "Ann - First");
    ASSERT_TRUE(WaitUntil([&] { return window->TrackCaption()->text() == "Track 2 of 4"; }))
        << window->StatusLine()->text().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->DiscName()->text(), "Ann - First");
    EXPECT_EQ(window->TrackBar()->maximum(), 6000);
    EXPECT_EQ(window->TrackBar()->value(), 1500);
    EXPECT_EQ(window->DiscBar()->maximum(), 24000);
    EXPECT_EQ(window->DiscBar()->value(), 7500);
    EXPECT_EQ(window->SpeedLabel()->text(), QString::fromUtf8("Speed 4.0\u00D7"));
    // 16500 frames are 220 s of sound, 55 s at four times real time.
    EXPECT_EQ(window->TimeLeftLabel()->text(), "Time left 0:55");
    EXPECT_EQ(window->CancelButton()->text(), "Cancel");
    EXPECT_FALSE(window->OpenFolderButton()->isVisible());
    const qint64 pid = window->ProcessId();
    ASSERT_TRUE(Alive(pid));
    const fs::path partial = (Folder("hang") + "/02.flac.part").toStdString();
    ASSERT_TRUE(fs::exists(partial));

    Click(*window->CancelButton());
    ASSERT_TRUE(WaitUntil([&] { return window->CurrentState() == RipWindow::State::kCancelled; }));
    EXPECT_EQ(window->StatusLine()->text(), "Cancelled");
    EXPECT_FALSE(Alive(pid));
    // The command had its SIGTERM, not a kill: it removed its partial file as it ended.
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(window->CancelButton()->text(), "Close");
    EXPECT_EQ(window->TimeLeftLabel()->text(), "");
    EXPECT_EQ(ended_, QStringList{"Cancelled"});
    Click(*window->CancelButton());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RipWindowTest, TheEndSaysWhereTheFilesAreAndOpenFolderOpensIt) {
    // A disc whose path a shell would take for a command: it is one argument, never run.
    const QString name = "my disc $(touch pwned); `touch pwned`";
    auto window = Window();
    window->Start(Disc(name), QString());
    ASSERT_TRUE(WaitUntil([&] { return !window->Running(); }));
    ASSERT_EQ(window->CurrentState(), RipWindow::State::kDone)
        << window->StatusLine()->text().toStdString();
    EXPECT_EQ(window->StatusLine()->text(), "Done");
    // A disc without a name in the database is named by the command's folder.
    EXPECT_EQ(window->DiscName()->text(), "Stand-In - " + name);
    EXPECT_EQ(window->DiscBar()->value(), window->DiscBar()->maximum());
    EXPECT_EQ(window->DiscBar()->maximum(), 4500);
    EXPECT_EQ(window->TrackBar()->value(), window->TrackBar()->maximum());
    EXPECT_EQ(window->TrackCaption()->text(), "Track 3 of 3");
    for (const char* file : {"01.flac", "02.flac", "03.flac"})
        EXPECT_TRUE(fs::exists((Folder(name) + "/" + file).toStdString())) << file;
    EXPECT_FALSE(fs::exists(dir_.filePath("pwned").toStdString()));
    EXPECT_FALSE(fs::exists((QDir::currentPath() + "/pwned").toStdString()));

    EXPECT_EQ(window->FolderLine()->toolTip(), "The files are in " + Folder(name));
    EXPECT_FALSE(window->FolderLine()->text().isEmpty());
    ASSERT_TRUE(window->OpenFolderButton()->isVisible());
    Click(*window->OpenFolderButton());
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(Folder(name)));
    EXPECT_EQ(opened_[0].scheme(), "file");
    EXPECT_EQ(ended_, QStringList{"Done: " + Folder(name)});
}

TEST_F(RipWindowTest, AFailureIsToldInOneClearLine) {
    struct Case {
        QString program, disc, message;
    };
    const QString missing = dir_.filePath("no-such-tavr-rip");
    const Case cases[] = {
        // The command's error line first, then its stderr's last line, then its status.
        {TAVR_RIP_STANDIN, Disc("fail"), "The disk is full: " + Folder("fail") + "/01.flac"},
        {TAVR_RIP_STANDIN, Disc("stderr"), "tavr-rip: " + Disc("stderr") + ": No medium found"},
        {TAVR_RIP_STANDIN, Disc("mute"), "tavr-rip ended with status 1."},
        {TAVR_RIP_STANDIN, Disc("crash"), "tavr-rip stopped unexpectedly."},
        {missing, Disc("any"), "tavr-rip could not be started: "},
    };
    for (const Case& c : cases) {
        auto window = Window(c.program);
        window->resize(2000, window->height());  // wide enough that nothing is cut
        window->Start(c.disc, "Disc");
        ASSERT_TRUE(WaitUntil([&] { return !window->Running(); })) << c.disc.toStdString();
        EXPECT_EQ(window->CurrentState(), RipWindow::State::kFailed) << c.disc.toStdString();
        const QString shown = window->StatusLine()->toolTip();
        EXPECT_TRUE(c.program == missing ? shown.startsWith(c.message) : shown == c.message)
            << shown.toStdString() << " for " << c.disc.toStdString();
        EXPECT_FALSE(shown.contains('\n'));
        EXPECT_FALSE(window->OpenFolderButton()->isVisible());
        EXPECT_EQ(window->CancelButton()->text(), "Close");
    }
}

TEST_F(RipWindowTest, ALongErrorStaysOneLineCutAtTheWindowsEdge) {
    auto window = Window();
    const QString name = "fail " + QString(200, 'x');
    window->Start(Disc(name), "Disc");
    ASSERT_TRUE(WaitUntil([&] { return !window->Running(); }));
    const QLabel* status = window->StatusLine();
    EXPECT_TRUE(status->toolTip().startsWith("The disk is full: "));
    EXPECT_TRUE(status->text().endsWith(QString::fromUtf8("\u2026")));
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), window->width());
    EXPECT_LE(window->width(), 420);
}

// A SIGTERM from elsewhere (a user's kill) ends the command as a cancel does: no failure.
TEST_F(RipWindowTest, TheStatusOfACancelIsACancelWhoeverSentIt) {
    auto window = Window();
    window->Start(Disc("cancelled"), "Disc");
    ASSERT_TRUE(WaitUntil([&] { return !window->Running(); }));
    EXPECT_EQ(window->CurrentState(), RipWindow::State::kCancelled);
    EXPECT_EQ(window->StatusLine()->text(), "Cancelled");
}

TEST_F(RipWindowTest, ClosingWhileItRunsAsksWhetherToCancel) {
    auto window = Window();
    window->Start(Disc("hang"), "Disc");
    ASSERT_TRUE(WaitUntil([&] { return window->Progress().Tracks() == 4; }));
    const qint64 pid = window->ProcessId();

    cancelAnswer_ = false;
    window->close();
    EXPECT_EQ(asked_, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Running());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Alive(pid));

    cancelAnswer_ = true;
    window->close();
    EXPECT_EQ(asked_, 2);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return window->CurrentState() == RipWindow::State::kCancelled; }));
    EXPECT_FALSE(Alive(pid));
    EXPECT_FALSE(fs::exists((Folder("hang") + "/02.flac.part").toStdString()));

    // Once it has ended the window closes without a question.
    window->show();
    window->close();
    EXPECT_EQ(asked_, 2);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RipWindowTest, OneRipAtATime) {
    auto window = Window();
    window->Start(Disc("hang"), "First");
    ASSERT_TRUE(WaitUntil([&] { return window->Progress().Tracks() == 4; }));
    const qint64 pid = window->ProcessId();
    window->Start(Disc("other"), "Second");
    QCoreApplication::processEvents();
    EXPECT_EQ(window->ProcessId(), pid);
    EXPECT_EQ(window->DiscName()->text(), "First");
    EXPECT_FALSE(fs::exists(Folder("other").toStdString()));
}

TEST_F(RipWindowTest, NoDiscSaysSoAndRunsNothing) {
    auto window = Window();
    window->Start(QString(), "Disc");
    EXPECT_EQ(window->CurrentState(), RipWindow::State::kFailed);
    EXPECT_EQ(window->StatusLine()->toolTip(), "There is no disc in the drive to rip.");
    EXPECT_EQ(window->ProcessId(), 0);
    EXPECT_TRUE(window->isVisible());
}

// The player ends while a rip runs: the command is cancelled, and its partial file goes.
TEST_F(RipWindowTest, AWindowThatGoesCancelsItsRip) {
    auto window = Window();
    window->Start(Disc("hang"), "Disc");
    ASSERT_TRUE(WaitUntil([&] { return window->Progress().Tracks() == 4; }));
    const qint64 pid = window->ProcessId();
    window.reset();
    EXPECT_FALSE(Alive(pid));
    EXPECT_FALSE(fs::exists((Folder("hang") + "/02.flac.part").toStdString()));
}

}  // namespace
}  // namespace tavr
