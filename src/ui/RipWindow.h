// The window of a rip to FLAC: runs tavr-rip as a process of its own (the player plays on
// meanwhile) and shows what it tells on its progress lines: the disc, a bar for the track and
// one for the disc, the speed and the time left; at the end where the files are, or why it
// failed. Cancel ends the command with SIGTERM, on which it removes its partial file.
#pragma once

#include <QProcess>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "ui/RipProgress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavr {

// What the window asks of the desktop; tests answer instead of a user.
struct RipDialogs {
    // Closing the window while the rip runs: true cancels it.
    std::function<bool(QWidget* parent)> askCancel;
    // The file manager on the folder of the files.
    std::function<void(const QUrl& url)> openUrl;
};
RipDialogs RipDesktopDialogs();

class RipWindow : public QWidget {
    Q_OBJECT
  public:
    enum class State { kIdle, kRunning, kCancelling, kDone, kFailed, kCancelled };

    // program: the tavr-rip to run, by its full path (never looked up on PATH).
    explicit RipWindow(QString program, RipDialogs dialogs = RipDesktopDialogs());
    // A rip that still runs is cancelled, and waited for a while, so that it leaves no
    // partial file when the player ends.
    ~RipWindow() override;

    // Rips the disc read from source (a drive's device or a disc image) and shows the window;
    // discName names it until the command has. An empty source is no disc: the window says
    // so and runs nothing.
    void Start(const QString& source, const QString& discName);
    // The command runs (also while it is being cancelled).
    bool Running() const { return state_ == State::kRunning || state_ == State::kCancelling; }
    State CurrentState() const { return state_; }
    // Terminates the command and says "Cancelled" once it has ended.
    void Cancel();

    // Told once for each rip at its end, in a line for the session log.
    std::function<void(const QString& line)> ended;

    // The controls, for tests that look and click as a user does.
    QLabel* DiscName() const { return discName_; }
    QLabel* TrackCaption() const { return trackCaption_; }
    QProgressBar* TrackBar() const { return trackBar_; }
    QProgressBar* DiscBar() const { return discBar_; }
    QLabel* SpeedLabel() const { return speed_; }
    QLabel* TimeLeftLabel() const { return timeLeft_; }
    QLabel* StatusLine() const { return status_; }
    QLabel* FolderLine() const { return folder_; }
    QPushButton* OpenFolderButton() const { return openFolder_; }
    QPushButton* CancelButton() const { return cancel_; }
    const RipProgress& Progress() const { return progress_; }
    qint64 ProcessId() const { return process_.processId(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Build();
    void ReadOutput();
    void ReadErrors();
    void TakeLine(const QByteArray& line);
    void Finished(int exitCode, QProcess::ExitStatus exitStatus);
    void StartFailed();
    void End(State state, const QString& status, const QString& logLine);
    void Render();

    QString program_;
    RipDialogs dialogs_;
    QProcess process_;
    QTimer killTimer_;  // a command that ignores SIGTERM is killed after a while
    State state_ = State::kIdle;
    RipProgress progress_;
    QString discNameText_;
    QString statusText_;     // shown in one line, cut to the window's width
    QByteArray stderrTail_;  // the last of what the command wrote on stderr

    QLabel* discName_ = nullptr;
    QLabel* trackCaption_ = nullptr;
    QProgressBar* trackBar_ = nullptr;
    QLabel* discCaption_ = nullptr;
    QProgressBar* discBar_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* folder_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace tavr
