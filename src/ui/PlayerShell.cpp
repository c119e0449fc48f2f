#include "ui/PlayerShell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "playback/Player.h"
#include "shell/CommandLine.h"
#include "shell/DriveSetting.h"
#include "shell/ProgramDir.h"
#include "titledb/TitleDatabase.h"
#include "ui/HelpWindow.h"
#include "ui/MiniPlayerWindow.h"
#include "ui/PlayerWindow.h"
#include "ui/RipWindow.h"
#include "ui/WindowPlace.h"

namespace tavr {

namespace {

constexpr int kTwipsPerPixel = 15;

const QString kProgramTitle = "TAVR";

const QString kExitQuestion =
    "A Compact Disc is currently being played. Do you wish to continue to play the CD until it "
    "is ejected, or ends? ";

int Ask(const QString& title, const QString& text, bool withCancel) {
    QMessageBox box(QMessageBox::Question, title, text,
                    withCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                               : QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return kAnswerYes;
        case QMessageBox::Cancel:
            return kAnswerCancel;
        default:
            return kAnswerNo;
    }
}

}  // namespace

Dialogs MessageBoxDialogs() {
    return Dialogs{
        [](const QString& text) {
            QMessageBox box(QMessageBox::NoIcon, kProgramTitle, text, QMessageBox::Ok);
            box.exec();
        },
        Ask,
        [](QWidget* parent, const QString& dir) {
            return QFileDialog::getOpenFileName(
                parent, "Open Disc Image", dir,
                "Disc images (*.cue *.toc *.nrg *.CUE *.TOC *.NRG);;All files (*)");
        },
    };
}

namespace {

// Where a window stands, in twips, as the settings keep it.
float TwipsOf(int pixels) {
    return static_cast<float>(pixels * kTwipsPerPixel);
}
int PixelsOf(float twips) {
    return static_cast<int>(twips / kTwipsPerPixel);
}

}  // namespace

PlayerShell::PlayerShell(std::vector<std::string> arguments, DeviceFactory makeDevice,
                         Dialogs dialogs, Companions companions)
    : arguments_(std::move(arguments)),
      makeDevice_(std::move(makeDevice)),
      dialogs_(std::move(dialogs)),
      companions_(std::move(companions)) {}

PlayerShell::~PlayerShell() {
    // The windows reach the engine, the engine the device: tear down in that order.
    help_.reset();
    if (player_) {
        player_->SetTitleEditorView(nullptr);
        player_->SetTitleEditorCloser({});
    }
    titleEditor_.reset();
    newDiscLookUp_.reset();
    follower_.reset();
    if (player_) {
        player_->SetMixerView(nullptr);
        player_->SetAuxAudio(nullptr);
    }
    mixer_.reset();
    mini_.reset();
    main_.reset();
    player_.reset();
    notifyIcon_.reset();
    device_.reset();
    database_.reset();
}

bool PlayerShell::Fail(int status, const QString& text) {
    QApplication::restoreOverrideCursor();
    startStatus_ = status;
    if (text.isEmpty()) return false;
    std::fprintf(stderr, "tavr: %s\n", QString(text).replace('\n', ' ').toLocal8Bit().constData());
    std::fflush(stderr);
    // A terminate signal that came before the box could open ends the start-up as one that
    // comes while it is open does: nobody is there to answer it.
    if (!terminating_) dialogs_.message(text);
    return false;
}

QString PlayerShell::DriveProblemText() const {
    const std::string setting = settings_->Drive();
    const std::string path = DrivePath(setting, programDir_);
    const std::string problem = DriveProblem(path);
    if (problem.empty()) return {};
    return QString(
               "ERROR: The CD drive or disc image could not be accessed:\n"
               "%1 %2.\n"
               "It is named by Drive=%3 in the section [CDPlayer] of\n"
               "%4.\n"
               "Please correct the problem and then re-run the Tavrine.")
        .arg(QString::fromStdString(path), QString::fromStdString(problem),
             QString::fromStdString(setting),
             QString::fromStdString((programDir_ / "tavr.ini").string()));
}

bool PlayerShell::Start() {
    // 1. The single instance is checked by main() before anything else exists.
    // 2. The program directory.
    std::string why;
    const auto programDir = FindProgramDir(&why);
    if (!programDir && !why.empty()) {
        // An installed player keeps its files in the user's data directory; when that cannot
        // be made, the name of the executable and where it was started are not the cause.
        return Fail(kPlayerFilesUnusable,
                    QString("The Tavrine cannot make the directory for its settings, title "
                            "database and log.\n%1")
                        .arg(QString::fromStdString(why)));
    }
    if (!programDir) {
        return Fail(kPlayerFilesUnusable,
                    "The Tavrine cannot find a working directory.\n"
                    "Please ensure that the program is launched from the\n"
                    "correct directory, and that the executable is called\n"
                    "'tavr'.");
    }
    programDir_ = *programDir;
    settings_ = std::make_unique<Settings>(programDir_);

    // 3. The help is built in (F1). 4. The hourglass for the whole start-up.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // 5. The session log.
    if (HasDebugSwitch(arguments_) && log_.Open(programDir_)) log_.WriteLog(kStartLine);

    // 6. The installation check.
    if (!settings_->Installed()) {
        // There is no Setup to re-run here: the one line the settings lack is what to say.
        const auto ini = QString::fromStdString((programDir_ / "tavr.ini").string());
        QString missing =
            std::filesystem::exists(programDir_ / "tavr.ini")
                ? QString("%1 has no line Installed=1 in its section [Settings].").arg(ini)
                : QString(
                      "%1 does not exist; it needs the line Installed=1 in its section "
                      "[Settings].")
                      .arg(ini);
        // A settings file that could not be read at all says why: its lines are not the fault.
        if (const std::string problem = settings_->FileProblem(); !problem.empty())
            missing = QString::fromStdString(problem);
        log_.WriteLog(kNotInstalledLine);
        log_.Close();
        return Fail(kPlayerNotInstalled, "The Tavrine has not been properly installed.\n" +
                                             missing +
                                             "\nPlease add that line, or reinstall the Tavrine.");
    }

    // The engine needs its database and device to exist; the database opens (and is created)
    // here instead of after the settings, which only matters when it cannot be opened at all.
    try {
        database_ = std::make_unique<TitleDatabase>(programDir_ / "TAVR.DAT");
    } catch (const DatabaseError& error) {
        log_.WriteLog(std::string("*** Title database not available: ") + error.what() +
                      " Exiting... ***");
        log_.Close();
        return Fail(kPlayerFilesUnusable,
                    QString("The title database could not be opened:\n%1").arg(error.what()));
    }
    // A Drive setting that names nothing to play is the user's to mend, and says where: the
    // device would only show an empty drive, or fail without a reason.
    if (const QString problem = DriveProblemText(); !problem.isEmpty()) {
        log_.WriteLog(kDriverNotLoadedLine);
        log_.Close();
        return Fail(kPlayerDriveUnusable, problem);
    }
    device_ = makeDevice_(programDir_, *settings_);
    player_ = std::make_unique<Player>(*device_, *settings_, log_, *database_);
    device_->SetEvents(this);

    main_ = std::make_unique<PlayerWindow>(*this);
    mini_ = std::make_unique<MiniPlayerWindow>(*this);

    // 7. The settings, each applied at once.
    player_->LoadSettings();
    ApplyWindowSettings();
    // 8. The random generator.
    player_->SeedRandom(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    // 9. The database is open. 10. BaseCaption is the engine's.
    player_->SetExitRequest([this] {
        // The engine's Exit command closes the main window once the command has returned.
        QTimer::singleShot(0, this, [this] {
            if (main_) {
                main_->SetCloseReason(kCloseByExitCommand);
                main_->close();
            }
        });
    });
    player_->SetSwitchPlayer([this](int toSmall) { SwitchPlayer(toSmall); });
    player_->SetBusyPointer([](bool busy) {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    });
    // 11. The main window's volume bar. The Mixer's window stays unloaded (12.) until it is
    // shown or a volume reaches its bars.
    if (companions_.mixer) {
        mixer_ = companions_.mixer(*this, *player_, *device_, *settings_);
        player_->SetAuxAudio(&mixer_->Devices());
        player_->SetMixerView(&mixer_->View());
    }
    player_->RefreshVolume(Player::kMainVolumeLine, true);
    // 13.-17. Faces, lamps, version label, empty title lines.
    player_->ShowInitialState();

    // 18.-19. The device.
    const std::int16_t error = player_->OpenDevice();
    if (error == kErrorMustUseShareable) {
        log_.WriteLog(kDeviceNotAvailableLine);
        log_.Close();
        // No box, as ever; but a status and a line for whoever started the player.
        std::fprintf(stderr, "tavr: the CD device is in use by another player\n");
        return Fail(kPlayerDriveUnusable, {});
    }
    if (error == kErrorCannotLoadDriver) {
        log_.WriteLog(kDriverNotLoadedLine);
        log_.Close();
        const std::string drive = DrivePath(settings_->Drive(), programDir_);
        return Fail(kPlayerDriveUnusable,
                    QString("ERROR: The CD drive could not be accessed,\n"
                            "because the device service tavr-cdaudio did not start,\n"
                            "or could not open %1.\n"
                            "Please correct the problem and then\n"
                            "re-run the Tavrine.")
                        .arg(drive.empty() ? QString("the first CD drive or the demo disc")
                                           : QString::fromStdString(drive)));
    }
    // The CD output's gain (device 0) is the open device's own: only now can the gain of the
    // last run go back to it and the main bar show it. Read before the open, the bar showed
    // 0, and a step of L from there set level 8.
    if (mixer_) mixer_->DeviceOpened();
    player_->RefreshVolume(Player::kMainVolumeLine, true);
    TellSilentOutput();
    // 12. The Title Editor starts closed; the engine opens and closes it.
    if (companions_.titleEditor) {
        titleEditor_ = companions_.titleEditor(ToolWindowServices{
            *this, [this](const std::function<void()>& action) { RunAlone(action); }, *device_,
            *database_, *settings_});
        player_->SetTitleEditorView(titleEditor_.get());
        player_->SetTitleEditorCloser([this] {
            if (titleEditor_) titleEditor_->Unload();
        });
    }
    if (companions_.newDiscLookUp) {
        newDiscLookUp_ = companions_.newDiscLookUp(
            ToolWindowServices{*this,
                               [this](const std::function<void()>& action) { RunAlone(action); },
                               *device_, *database_, *settings_},
            *player_);
    }
    // 20.-22. Prepare the device, take a playing disc over, draw the grid.
    player_->PrepareDevice();
    // The CD output's gain is the device service's: before the device was open it read as 0,
    // and a first L would have stepped up from there, far below the gain in force.
    player_->RefreshVolume(Player::kMainVolumeLine, true);
    if (companions_.follower) follower_ = companions_.follower(*this, *player_);
    Render();

    // 23. The normal pointer.
    QApplication::restoreOverrideCursor();

    // 24.-25. The window in use.
    const bool minimised = settings_->CDPlayerIcon();
    const std::int16_t mini = settings_->MiniCDPlayer();
    player_->SetMiniMode(mini != 0 ? 1 : 0);
    if (mini != 0 || minimised) {
        MinimiseMain(mini != 0);
    } else {
        main_->show();
    }
    if (mini != 0) mini_->show();
    Render();
    started_ = true;
    // A terminate signal that came while the start-up ran ends the program as soon as it runs.
    if (terminating_) QTimer::singleShot(0, this, [this] { Terminate(); });
    return true;
}

void PlayerShell::TellSilentOutput() {
    const std::string why = device_->SilentOutput();
    if (why.empty()) return;
    log_.WriteLog("Init: No sound device, playing silently: " + why);
    std::fprintf(stderr, "tavr: no sound device could be opened (%s): the disc plays silently\n",
                 why.c_str());
    // Told beside the player, not in its way: the disc plays on, and the box waits for no one.
    auto* box = new QMessageBox(
        QMessageBox::Warning, kProgramTitle,
        QString("No sound device could be opened, so the disc plays without sound.\n%1\n"
                "Check the sound settings of the desktop, then start the Tavrine again.")
            .arg(QString::fromStdString(why)),
        QMessageBox::Ok, main_.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QTimer::singleShot(0, box, &QWidget::show);
}

void PlayerShell::ApplyWindowSettings() {
    main_->move(PixelsOf(settings_->CDPlayerLeft()), PixelsOf(settings_->CDPlayerTop()));
    mini_->move(PixelsOf(settings_->MiniCDPlayerLeft()), PixelsOf(settings_->MiniCDPlayerTop()));
    // TrayIcon: the notification-area icon, when the setting asks for it.
    if (companions_.notifyIcon) {
        notifyIcon_ = companions_.notifyIcon(*this, player_->GetPanel());
        player_->SetNotifyIcon(notifyIcon_.get());
    }
    player_->CreateNotifyIcon();
    main_->SetTitleBoxEnabled(settings_->NTTitles());
    main_->SetOnTop(settings_->CDPlayerOnTop());
}

void PlayerShell::Run(const EngineAction& action) {
    // One window event at a time: the action runs to its end on the engine, then both windows
    // show the panel it left. A question box inside an action keeps the event loop turning, so
    // device events and timers can arrive in the middle of it: they wait for its end.
    if (!player_ || shutDown_) return;
    if (running_) {
        deferred_.push_back(action);
        return;
    }
    running_ = true;
    action(*player_);
    while (!deferred_.empty() && player_ && !shutDown_) {
        const EngineAction next = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        next(*player_);
    }
    deferred_.clear();
    statusDeferred_ = false;
    running_ = false;
    Render();
}

void PlayerShell::RunAlone(const std::function<void()>& action) {
    if (running_ || !player_ || shutDown_) {
        action();
        return;
    }
    Run([&action](Player&) { action(); });
}

void PlayerShell::Render() {
    if (!player_ || shutDown_) return;
    const int contrast = player_->State().Contrast;
    main_->Render(player_->GetPanel(), contrast);
    mini_->Render(player_->GetPanel(), contrast);
    if (mixer_) mixer_->PanelChanged();
    if (follower_) follower_->PanelChanged();
}

void PlayerShell::Done(std::int32_t notifyCode) {
    Run([notifyCode](Player& player) { player.Done(notifyCode); });
}
void PlayerShell::StatusUpdate() {
    // Ticks that come while an action waits are one tick: the next reads the drive as it is.
    if (running_) {
        if (statusDeferred_) return;
        statusDeferred_ = true;
    }
    Run([](Player& player) { player.StatusUpdate(); });
}

void PlayerShell::SwitchPlayer(int toSmall) {
    if (!player_ || shutDown_) return;
    if (toSmall != 0) {
        main_->hide();
        MinimiseMain(true);
        mini_->show();
        mini_->raise();
        player_->SetMiniMode(1);
    } else {
        // Restoring the main window raises its state change while MiniMode is still 1, which
        // comes back here; the nested call finds everything in place.
        mini_->hide();
        player_->SetMainWindowMinimized(false);
        main_->showNormal();
        main_->show();
        main_->raise();
        main_->activateWindow();
        player_->SetMiniMode(0);
    }
    Render();
}

void PlayerShell::MinimiseMain(bool forSmall) {
    // Where the desktop never says whether a window is minimised (ui/WindowPlace.h), the small
    // player's main window is hidden instead: it has no task bar entry then, and comes back
    // with the small player's size button or S.
    if (forSmall && !MinimisedStateKnown()) {
        main_->hide();
    } else {
        main_->showMinimized();
    }
    player_->SetMainWindowMinimized(true);
}

bool PlayerShell::MainMinimised() const {
    return main_->isMinimized() || (player_->State().MiniMode != 0 && main_->isHidden());
}

void PlayerShell::MainWindowStateChanged() {
    if (!player_ || shutDown_) return;
    const bool minimised = main_->isMinimized();
    player_->SetMainWindowMinimized(minimised);
    if (player_->State().MiniMode != 0 && !minimised && main_->isVisible()) SwitchPlayer(0);
}

int PlayerShell::AskExit(int reason) {
    if (reason == kCloseSessionEnding) {
        const std::int16_t preset = settings_->ExitWinMode();
        if (preset == kAnswerNo) device_->SetCommand("stop");
        if (preset == kAnswerNone) {
            // A terminate signal leaves no one to answer (the desktop is going away, or a
            // service manager is stopping us): the question's default button, No, decides.
            const int answer = terminating_ ? kAnswerNo
                                            : dialogs_.ask("Exiting Windows",
                                                           "The Audio CD Player is currently "
                                                           "running. " +
                                                               kExitQuestion,
                                                           false);
            if (answer == kAnswerNo) device_->SetCommand("stop");
        }
        return preset;  // the end of the session is never refused
    }
    int answer = settings_->ExitMode();
    if (answer == kAnswerNone) {
        answer = reason == kCloseTerminating
                     ? dialogs_.ask("Terminating Audio CD Player", kExitQuestion, false)
                     : dialogs_.ask("Exiting Audio CD Player", kExitQuestion, true);
    }
    if (answer == kAnswerNo) device_->SetCommand("stop");
    return answer;
}

bool PlayerShell::CloseRequested(int reason) {
    if (!player_ || shutDown_) return true;
    if (exiting_) return false;  // a close while the exit question is open waits for its answer
    // A rip is the user's work of minutes: the player does not end it unasked. The end of the
    // session and a terminate signal leave no one to answer, and cancel it.
    if (rip_ && rip_->Running() && reason != kCloseSessionEnding && reason != kCloseTerminating &&
        !terminating_) {
        exiting_ = true;
        const int answer = dialogs_.ask(
            "Rip to FLAC",
            "A disc is being ripped to FLAC. Exiting cancels the rip; the tracks already "
            "finished are kept.\nExit anyway?",
            false);
        exiting_ = false;
        if (answer != kAnswerYes) {
            Run([](Player& player) { player.ExitCancelled(); });
            return false;
        }
    }
    log_.WriteLog("Starting Exit routine");
    int answer = kAnswerOk;
    if (device_->Mode() == kModePlay) {
        exiting_ = true;
        answer = AskExit(reason);
        exiting_ = false;
    }
    if (reason != kCloseSessionEnding && answer == kAnswerCancel) {
        Run([](Player& player) { player.ExitCancelled(); });
        return false;
    }
    ShutDown();
    return true;
}

void PlayerShell::SmallPlayerClosed() {
    if (!main_ || shutDown_) return;
    // After the window manager's event has returned, as the Exit command does: the exit routine
    // may ask its question, and the shut-down hides the small player.
    QTimer::singleShot(0, this, [this] {
        if (!main_ || shutDown_) return;
        main_->SetCloseReason(0);
        main_->close();
    });
}

void PlayerShell::ShutDown() {
    // 1. The disc's record goes back to the database.
    player_->UpdateDisc();
    // 2.-4. Window state. Positions only where the desktop tells them (ui/WindowPlace.h).
    const bool placesKnown = WindowPlacesKnown();
    if (MainMinimised()) {
        settings_->WriteSetting("Windows", "CDPlayerIcon", "1");
    } else {
        settings_->WriteSetting("Windows", "CDPlayerIcon", "0");
        if (placesKnown) {
            settings_->WritePosition("Windows", "CDPlayerTop", TwipsOf(main_->y()));
            settings_->WritePosition("Windows", "CDPlayerLeft", TwipsOf(main_->x()));
        }
    }
    settings_->WriteSetting("Windows", "MiniCDPlayer", player_->State().MiniMode != 0 ? "1" : "0");
    if (placesKnown) {
        settings_->WritePosition("Windows", "MiniCDPlayerTop", TwipsOf(mini_->y()));
        settings_->WritePosition("Windows", "MiniCDPlayerLeft", TwipsOf(mini_->x()));
    }
    settings_->WriteSetting("CDPlayer", "TitleBar", player_->State().TitleBar != 0 ? "1" : "0");
    shutDown_ = true;
    // 5. The other windows. The Title Editor may ask to save its changes; the engine wrote
    // nothing back for the disc while the editor was open. The Mixer stores its position as it
    // unloads.
    if (titleEditor_ && player_->State().TitleEditorOpen) titleEditor_->Unload();
    if (mixer_) mixer_->Unload();
    if (help_) help_->close();
    // A rip still running is cancelled: the command removes its partial file as it ends.
    rip_.reset();
    mini_->hide();
    player_->DestroyNotifyIcon();
    // Nothing outside the program may reach the engine once it is shutting down; a look-up
    // still under way is dropped.
    follower_.reset();
    newDiscLookUp_.reset();
    // 6. The notification-area icon goes whenever there is one. 7.-9. The database closes with the
    // program; the log gets its last line.
    log_.WriteLog(kEndLine);
    log_.Close();
    // 10. The event loop ends once the close has been carried out.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void PlayerShell::SessionEnding() {
    if (!started_ || shutDown_) return;
    main_->SetCloseReason(kCloseSessionEnding);
    main_->close();
}

void PlayerShell::Terminate() {
    if (!started_) {
        // Still starting: a start-up message box waits for a user who is not there. It closes,
        // and the start-up ends, or, when it was going on, the main loop ends at its start.
        terminating_ = true;
        if (auto* box = QApplication::activeModalWidget()) box->close();
        return;
    }
    if (shutDown_) {
        QCoreApplication::quit();
        return;
    }
    terminating_ = true;
    if (exiting_) {
        // The signal came while the exit question waits for a user: it takes the default
        // answer, and the exit routine that asked goes on to the shut-down.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::No);
        return;
    }
    // A terminate signal is how a desktop session or a service manager ends a program: it is
    // the end of the session, never refused and never waiting for an answer.
    main_->SetCloseReason(kCloseSessionEnding);
    main_->close();
}

void PlayerShell::OpenDisc(const std::string& path) {
    if (!player_ || shutDown_) return;
    if (const auto fault = DiscPathFault(path)) {
        dialogs_.message(
            QString("This disc cannot be played:\n%1").arg(QString::fromStdString(*fault)));
        return;
    }
    lastDiscDir_ = QFileInfo(QString::fromStdString(path)).absolutePath();
    // Read after Run: an open that arrived while another action waits on a question box runs
    // after it, and then tells its failure only in the session log.
    const auto error = std::make_shared<std::int16_t>(0);
    Run([path, error](Player& player) { *error = player.OpenDiscImage(path); });
    if (*error != 0)
        dialogs_.message(QString("The disc could not be loaded (error %1):\n%2")
                             .arg(*error)
                             .arg(QString::fromStdString(path)));
}

void PlayerShell::ChooseDisc() {
    // One dialog at a time: the tray menu still opens while the dialog is up.
    if (!player_ || shutDown_ || !dialogs_.chooseDisc || choosingDisc_) return;
    QWidget* parent = player_->State().MiniMode != 0 ? static_cast<QWidget*>(mini_.get())
                                                     : static_cast<QWidget*>(main_.get());
    const QString dir = lastDiscDir_.isEmpty() ? QDir::homePath() : lastDiscDir_;
    choosingDisc_ = true;
    const QString chosen = dialogs_.chooseDisc(parent, dir);
    choosingDisc_ = false;
    // The dialog keeps the event loop turning: the program may have ended meanwhile.
    if (chosen.isEmpty() || !player_ || shutDown_) return;
    OpenDisc(chosen.toStdString());
}

void PlayerShell::BringToFront() {
    if (!player_ || shutDown_) return;
    QWidget* window = main_.get();
    if (player_->State().MiniMode != 0) {
        window = mini_.get();
    } else if (main_->isMinimized()) {
        main_->showNormal();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void PlayerShell::RipDisc() {
    if (!player_ || shutDown_) return;
    if (!rip_) {
        // The command lies beside the player, wherever that is installed; never a look-up on
        // PATH, where another program of the name could stand.
        rip_ = std::make_unique<RipWindow>(
            QDir(QCoreApplication::applicationDirPath()).filePath("tavr-rip"));
        rip_->ended = [this](const QString& line) {
            if (!shutDown_) log_.WriteLog("Rip: " + line.toStdString());
        };
    }
    if (rip_->Running() || rip_->isVisible()) {
        if (rip_->isMinimized()) rip_->showNormal();
        rip_->show();
        rip_->raise();
        rip_->activateWindow();
        return;
    }
    const PlayerState& state = player_->State();
    // The disc the service plays, as it reads it: the same drive or image, however the
    // Drive setting or a disc change named it.
    const std::string source = state.DiscPresent != kFalse ? device_->DiscSource() : std::string();
    const DiscRecord& disc = state.CurrentDisc;
    QString name = QString::fromStdString(disc.CDTitle).trimmed();
    const QString artist = QString::fromStdString(disc.CDArtist).trimmed();
    if (!name.isEmpty() && !artist.isEmpty()) name = artist + " - " + name;
    log_.WriteLog("Rip: Start: " + source);
    rip_->Start(QString::fromStdString(source), name);
}

void PlayerShell::ShowHelp() {
    if (!help_) help_ = std::make_unique<HelpWindow>(programDir_);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

}  // namespace tavr
