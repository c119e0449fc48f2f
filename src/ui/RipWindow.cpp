/*
 * Runs the rip command as a child QProcess and turns its output into a fixed-size window of bars,
 * figures and a status line. Standard output is split into whole lines, parsed by ParseRipLine and
 * folded into progress_, while a bounded tail of stderr is kept for failure messages. The state
 * goes from kIdle to kRunning, optionally through kCancelling, and ends in kDone, kFailed or
 * kCancelled by way of End. End reports once to the ended callback. Render rebuilds every control
 * from progress_ and state_ on each call, so any change is shown by calling it again.
 */
#include "ui/RipWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace tavr {

namespace {

// The player's look: the grey of the Title Editor, white bold captions, texts in green on
// black boxes with a grey edge.
const QColor kWindowGrey(64, 64, 64);
// The selectors match the object names given in Build. The Status rule with failed="true" takes
// effect only because Render sets that property and re-polishes the label.
const char* const kStyle =
    "QLabel#DiscName { background-color: black; color: rgb(0,192,0);"
    " border: 1px solid rgb(128,128,128); padding: 3px; }"
    "QLabel#Status { color: white; }"
    "QLabel#Status[failed=\"true\"] { color: rgb(255,96,96); }"
    "QLabel#Folder { color: rgb(0,192,0); }"
    "QProgressBar { background-color: black; color: white; border: 1px solid rgb(128,128,128);"
    " text-align: center; height: 14px; }"
    "QProgressBar::chunk { background-color: rgb(0,128,0); }"
    "QPushButton { background-color: black; color: white; border: 1px solid rgb(128,128,128);"
    " padding: 3px 14px; }"
    "QPushButton:focus { border-color: rgb(0,192,0); }"
    "QPushButton:pressed { background-color: rgb(0,64,0); }"
    "QPushButton:disabled { color: rgb(128,128,128); }";

// Used both as the layout margins and, twice over, as what Render subtracts from the width when
// cutting long texts.
constexpr int kMargin = 12;

// How long a cancelled command may take to remove its partial file and end.
constexpr int kCancelWaitMs = 10000;
// The command's exit status after a SIGTERM.
constexpr int kExitCancelled = 3;
// Enough of the command's stderr to find its last line in.
constexpr qsizetype kStderrKept = 4096;

// The captions' font: bold, 9 pixels high, from the named face if the system has it.
QFont SmallFont() {
    QFont font("Small Fonts");
    font.setPixelSize(9);
    font.setBold(true);
    return font;
}

// The bars count frames; a disc has fewer than an int holds, a bad line may not.
int BarValue(std::int64_t frames) {
    // Negative counts become 0 and counts beyond int are held at its maximum, so the cast cannot
    // wrap.
    return static_cast<int>(std::clamp<std::int64_t>(frames, 0, std::numeric_limits<int>::max()));
}

// The last line of text in what the command wrote on stderr.
QString LastLine(const QByteArray& text) {
    // Empty and blank-only lines are skipped from the end, so "warn\nread error  \n\n" gives "read
    // error".
    const QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (const QString trimmed = line->trimmed(); !trimmed.isEmpty()) return trimmed;
    return {};
}

}  // namespace

RipDialogs RipDesktopDialogs() {
    return RipDialogs{
        [](QWidget* parent) {
            QMessageBox box(QMessageBox::Question, "Rip to FLAC",
                            "The disc is still being ripped. Cancel the rip?",
                            QMessageBox::Yes | QMessageBox::No, parent);
            // No is the default, so pressing Enter keeps the rip running.
            box.setDefaultButton(QMessageBox::No);
            return box.exec() == QMessageBox::Yes;
        },
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
    };
}

// A top-level window with title, close and minimize buttons but no maximize, sized once by Build.
RipWindow::RipWindow(QString program, RipDialogs dialogs)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      program_(std::move(program)),
      dialogs_(std::move(dialogs)) {
    Build();
    // The command's output and end arrive on the event loop: the player never waits for it.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // The command reads end-of-file at once and can never wait on the player for input.
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardOutput, this, &RipWindow::ReadOutput);
    connect(&process_, &QProcess::readyReadStandardError, this, &RipWindow::ReadErrors);
    connect(&process_, &QProcess::finished, this, &RipWindow::Finished);
    // Only a failed start is handled here; other errors come with a finished signal, which
    // Finished handles.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) StartFailed();
    });
    // Started by Cancel and stopped by Finished, so it fires only for a command still alive 10 s
    // after SIGTERM.
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(kCancelWaitMs);
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        if (Running()) process_.kill();
    });
}

RipWindow::~RipWindow() {
    // An idle or ended window has no process to stop.
    if (!Running()) return;
    // Nobody is left to show the end: only the command's own cleanup is waited for.
    process_.disconnect(this);
    process_.terminate();
    // SIGTERM gets the full wait so the command can remove its partial file. Only then is it
    // killed, with one more second allowed.
    if (!process_.waitForFinished(kCancelWaitMs)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

void RipWindow::Build() {
    setWindowTitle("Rip to FLAC");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kWindowGrey);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    setFont(QFont("MS Sans Serif", 8, QFont::Bold));
    setStyleSheet(kStyle);

    // Each label is parented to the window, which owns and deletes it.
    auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(SmallFont());
        return label;
    };

    discName_ = new QLabel(this);
    discName_->setObjectName("DiscName");
    QFont title("Arial");
    title.setPointSizeF(12);
    title.setBold(true);
    discName_->setFont(title);
    discName_->setAlignment(Qt::AlignCenter);
    // A disc name from outside is shown as it stands, never read as markup.
    discName_->setTextFormat(Qt::PlainText);

    trackCaption_ = caption("Track");
    trackBar_ = new QProgressBar(this);
    trackBar_->setObjectName("TrackBar");
    trackBar_->setAccessibleName("Track");
    discCaption_ = caption("Disc");
    discBar_ = new QProgressBar(this);
    discBar_->setObjectName("DiscBar");
    discBar_->setAccessibleName("Disc");
    // The captions name their bars for keyboard and accessibility use.
    trackCaption_->setBuddy(trackBar_);
    discCaption_->setBuddy(discBar_);

    speed_ = caption(QString());
    speed_->setObjectName("Speed");
    timeLeft_ = caption(QString());
    timeLeft_->setObjectName("TimeLeft");
    timeLeft_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    status_ = new QLabel(this);
    status_->setObjectName("Status");
    status_->setTextFormat(Qt::PlainText);
    // One line: a long message is cut at the window's edge, and told whole in the tool tip.
    status_->setWordWrap(false);
    // Lets the label be narrower than its text, so a long message never widens the fixed window;
    // Render cuts it instead.
    status_->setMinimumWidth(1);
    folder_ = new QLabel(this);
    folder_->setObjectName("Folder");
    folder_->setTextFormat(Qt::PlainText);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line from the start, so that nothing moves at the end; a long path is cut in its
    // middle and told whole in the tool tip.
    folder_->setWordWrap(false);
    // An empty folder line still takes one line's height, which the fixed height below counts on.
    folder_->setMinimumSize(1, folder_->fontMetrics().lineSpacing());

    openFolder_ = new QPushButton("Open Folder", this);
    openFolder_->setObjectName("OpenFolder");
    connect(openFolder_, &QPushButton::clicked, this, [this] {
        // The button is shown only for a done rip with a folder, but the check also covers an
        // empty one.
        if (!progress_.Folder().empty())
            dialogs_.openUrl(QUrl::fromLocalFile(QString::fromStdString(progress_.Folder())));
    });
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("Cancel");
    // The same button cancels while the command runs and closes the window otherwise; Render
    // changes its text to match.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (Running()) {
            Cancel();
        } else {
            close();
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(4);
    layout->addWidget(discName_);
    layout->addSpacing(6);
    layout->addWidget(trackCaption_);
    layout->addWidget(trackBar_);
    layout->addSpacing(2);
    layout->addWidget(discCaption_);
    layout->addWidget(discBar_);
    auto* figures = new QHBoxLayout;
    figures->addWidget(speed_);
    figures->addStretch();
    figures->addWidget(timeLeft_);
    layout->addLayout(figures);
    layout->addSpacing(6);
    layout->addWidget(status_);
    layout->addWidget(folder_);
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openFolder_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    setFixedWidth(420);
    // Measured once here, with every label already holding its one line, so no later text changes
    // the height.
    setFixedHeight(sizeHint().height());
}

void RipWindow::Start(const QString& source, const QString& discName) {
    // A second Start while the command runs is ignored, so one window drives at most one process.
    if (Running()) return;
    progress_ = RipProgress();
    stderrTail_.clear();
    // "Audio CD" is also the marker by which Render knows to show the folder's name instead.
    discNameText_ = discName.isEmpty() ? QString("Audio CD") : discName;
    show();
    raise();
    activateWindow();
    if (source.isEmpty()) {
        // The state never becomes kRunning here, so Cancel and closing act on an ended window.
        End(State::kFailed, "There is no disc in the drive to rip.", "Failed: no disc");
        return;
    }
    // Set before start, because StartFailed acts only while Running().
    state_ = State::kRunning;
    Render();
    // One argument a word, no shell: a disc's path is never read as anything but a path.
    process_.start(program_, {"--progress", source});
}

void RipWindow::Cancel() {
    // Only the first Cancel sends SIGTERM and starts the timer; a repeat while cancelling does
    // nothing.
    if (state_ != State::kRunning) return;
    state_ = State::kCancelling;
    process_.terminate();
    killTimer_.start();
    Render();
}

void RipWindow::ReadOutput() {
    // Only whole lines are taken. A partial one stays buffered until more arrives or Finished
    // drains it.
    while (process_.canReadLine())
        TakeLine(process_.readLine());
    Render();
}

void RipWindow::ReadErrors() {
    stderrTail_ += process_.readAllStandardError();
    // Keeps the newest 4096 bytes: 4000 kept and 500 new drop the first 404.
    if (stderrTail_.size() > kStderrKept) stderrTail_.remove(0, stderrTail_.size() - kStderrKept);
}

void RipWindow::TakeLine(const QByteArray& line) {
    QByteArray text = line;
    // ParseRipLine strips any '\r'; lines it does not know are dropped without a word.
    if (text.endsWith('\n')) text.chop(1);
    if (const auto parsed = ParseRipLine(std::string_view(text.constData(), text.size())))
        progress_.Take(*parsed);
}

void RipWindow::Finished(int exitCode, QProcess::ExitStatus exitStatus) {
    // Stops the kill timer so it cannot kill a later rip started in this window.
    killTimer_.stop();
    // What came last, also a line without its end.
    ReadOutput();
    if (const QByteArray rest = process_.readAllStandardOutput(); !rest.isEmpty()) TakeLine(rest);
    ReadErrors();
    const bool succeeded = exitStatus == QProcess::NormalExit && exitCode == 0;
    // Cancelled here, or by a SIGTERM from elsewhere (a user's kill), which the command answers
    // alike.
    const bool cancelled = exitStatus == QProcess::NormalExit && exitCode == kExitCancelled;
    // Once cancelling, any end but exit 0 counts as cancelled, even a crash exit after the kill.
    // Exit 0 still counts as done. Status 3 counts as cancelled in any state.
    if ((state_ == State::kCancelling && !succeeded) || cancelled) {
        End(State::kCancelled, "Cancelled", "Cancelled");
        return;
    }
    if (succeeded) {
        End(State::kDone, "Done", "Done: " + QString::fromStdString(progress_.Folder()));
        return;
    }
    // The first non-empty message wins: the command's error line, then its last stderr line, then
    // one built from how it ended.
    QString message = QString::fromStdString(progress_.Error()).trimmed();
    if (message.isEmpty()) message = LastLine(stderrTail_);
    if (message.isEmpty()) {
        message = exitStatus == QProcess::CrashExit
                      ? QString("tavr-rip stopped unexpectedly.")
                      : QString("tavr-rip ended with status %1.").arg(exitCode);
    }
    End(State::kFailed, message, "Failed: " + message);
}

void RipWindow::StartFailed() {
    // Guards against a start failure reported after the window has already ended.
    if (!Running()) return;
    End(State::kFailed, QString("tavr-rip could not be started: %1").arg(process_.errorString()),
        "Failed: not started: " + program_);
}

void RipWindow::End(State state, const QString& status, const QString& logLine) {
    state_ = state;
    // Set before Render, whose switch keeps the texts of end states as they are.
    statusText_ = status;
    Render();
    // ended may be left empty; it is called after the final render, once per rip.
    if (ended) ended(logLine);
}

void RipWindow::Render() {
    QString name = discNameText_;
    // Only the default name is replaced, e.g. by "Abbey Road" for the folder "/music/Abbey Road";
    // a name given to Start is kept.
    if (!progress_.Folder().empty() && discNameText_ == "Audio CD")
        name = QFileInfo(QString::fromStdString(progress_.Folder())).fileName();
    discName_->setText(name);
    setWindowTitle("Rip to FLAC - " + name);

    const int tracks = progress_.Tracks();
    const int track = progress_.Track();
    trackCaption_->setText(track > 0 && tracks > 0
                               ? QString("Track %1 of %2").arg(track).arg(tracks)
                               : QString("Track"));
    trackBar_->setAccessibleName(trackCaption_->text());
    // A maximum of at least 1 avoids Qt's busy bar for an unknown total of 0, and the value is
    // capped to the maximum.
    trackBar_->setRange(0, std::max(1, BarValue(progress_.TrackFrames())));
    trackBar_->setValue(std::min(BarValue(progress_.TrackDone()), trackBar_->maximum()));
    discBar_->setRange(0, std::max(1, BarValue(progress_.DiscFrames())));
    discBar_->setValue(std::min(BarValue(progress_.DiscDone()), discBar_->maximum()));

    const bool running = Running();
    const auto speed = progress_.Speed();
    speed_->setText("Speed " +
                    (speed ? QString::fromStdString(SpeedText(*speed)) : QString("\u2013")));
    const auto left = progress_.SecondsLeft();
    // The time left is cleared once the command has ended.
    timeLeft_->setText(running && left ? "Time left " + QString::fromStdString(TimeLeftText(*left))
                                       : QString());

    switch (state_) {
        case State::kIdle:
        case State::kRunning:
            // A disc line means the command has begun reading, which shows as "Ripping" rather
            // than "Starting".
            statusText_ = progress_.Tracks() > 0 ? "Ripping\u2026" : "Starting\u2026";
            break;
        case State::kCancelling:
            statusText_ = "Cancelling\u2026";
            break;
        default:
            break;  // the end's words stay
    }
    // The available width is the window's minus both layout margins; the tool tip below holds the
    // whole text.
    status_->setText(
        status_->fontMetrics().elidedText(statusText_, Qt::ElideRight, width() - 2 * kMargin));
    const bool failed = state_ == State::kFailed;
    // Re-polishes only when the value changes, so the style sheet's failed rule is applied without
    // repolishing on every render.
    if (status_->property("failed").toBool() != failed) {
        status_->setProperty("failed", failed);
        status_->style()->unpolish(status_);
        status_->style()->polish(status_);
    }
    status_->setToolTip(statusText_);

    // A done rip that never named a folder shows no folder line and no Open Folder button.
    const bool done = state_ == State::kDone && !progress_.Folder().empty();
    const QString folder =
        done ? "The files are in " + QString::fromStdString(progress_.Folder()) : QString();
    folder_->setText(
        folder_->fontMetrics().elidedText(folder, Qt::ElideMiddle, width() - 2 * kMargin));
    folder_->setToolTip(folder);
    openFolder_->setVisible(done);
    cancel_->setText(running ? "Cancel" : "Close");
    // Disabled while cancelling, so the window cannot be closed from the button until Finished
    // ends the state.
    cancel_->setEnabled(state_ != State::kCancelling);
}

void RipWindow::closeEvent(QCloseEvent* event) {
    // Only a running rip asks; while cancelling, or after the end, the window closes at once.
    if (state_ == State::kRunning) {
        if (!dialogs_.askCancel(this)) {
            event->ignore();
            return;
        }
        // The window closes while the command is still stopping; Finished still handles its end.
        Cancel();
    }
    event->accept();
}

void RipWindow::keyPressEvent(QKeyEvent* event) {
    // Escape goes through close(), so it meets the same question as the title bar's close button.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tavr
