// The player program around the engine: start-up and shut-down, the exit routine with its
// questions, the switch between the two windows, and the door through which every window event
// and device event reaches the engine, after which both windows are brought up to the panel.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/AuxAudio.h"
#include "device/CdAudioDevice.h"
#include "playback/NotifyIcon.h"
#include "playback/ToolWindows.h"
#include "shell/SessionLog.h"
#include "shell/Settings.h"
#include "ui/WindowDoor.h"

namespace tavr {

class Player;
class TitleDatabase;
class PlayerWindow;
class MiniPlayerWindow;
class HelpWindow;
class RipWindow;
struct Panel;

// Makes the device the shell's: the shell hands the events on to the engine and renders.
using DeviceFactory = std::function<std::unique_ptr<CdAudioDevice>(
    const std::filesystem::path& programDir, const Settings& settings)>;

// The message boxes of start-up and of the exit routine; tests answer them instead of a user.
struct Dialogs {
    // An OK-only message with the program's title.
    std::function<void(const QString& text)> message;
    // A question with Yes and No (and Cancel when asked for), No the default; returns a
    // MessageAnswer.
    std::function<int(const QString& title, const QString& text, bool withCancel)> ask;
    // The file dialog for a disc image, opened in dir; the path chosen, or empty when the user
    // cancelled.
    std::function<QString(QWidget* parent, const QString& dir)> chooseDisc;
};
Dialogs MessageBoxDialogs();

// What lives beside the windows from start-up to shut-down and is made by the program above
// this layer: the notification-area icon, and anything that follows the panel (the desktop's
// media controls). Each reaches the engine through the door, as a window does.
class PanelFollower {
  public:
    virtual ~PanelFollower() = default;
    // The engine has run an action or a device event; the panel may have changed.
    virtual void PanelChanged() = 0;
};
// The Mixer: the auxiliary audio devices behind the volume bars and the window with its bars.
class MixerCompanion : public PanelFollower {
  public:
    virtual AuxAudio& Devices() = 0;
    virtual MixerView& View() = 0;
    // Shut-down: the window unloads, and stores its position when it was loaded.
    virtual void Unload() = 0;
    // The CD device is open: what the devices keep between runs goes back to it.
    virtual void DeviceOpened() {}
};
// What a tool window may use beside the door: the device, the database and the settings the
// engine itself runs on.
struct ToolWindowServices {
    WindowDoor& door;
    // Runs a window's own action (one that may ask a question) so that engine events that
    // arrive meanwhile wait for its end; inside an engine action it simply runs.
    std::function<void(const std::function<void()>& action)> runAlone;
    CdAudioDevice& device;
    TitleDatabase& database;
    const Settings& settings;
};
struct Companions {
    std::function<std::unique_ptr<NotifyIcon>(WindowDoor& door, const Panel& panel)> notifyIcon;
    std::function<std::unique_ptr<PanelFollower>(WindowDoor& door, Player& player)> follower;
    std::function<std::unique_ptr<MixerCompanion>(WindowDoor& door, const Player& player,
                                                  CdAudioDevice& device, const Settings& settings)>
        mixer;
    std::function<std::unique_ptr<TitleEditorView>(const ToolWindowServices& services)> titleEditor;
    // Lives beside the engine from before the first disc is read to shut-down: the look-up
    // of the titles of discs the title database did not know.
    std::function<std::unique_ptr<QObject>(const ToolWindowServices& services, Player& player)>
        newDiscLookUp;
};

class PlayerShell : public QObject, public WindowDoor, public CdAudioEvents {
    Q_OBJECT
  public:
    PlayerShell(std::vector<std::string> arguments, DeviceFactory makeDevice,
                Dialogs dialogs = MessageBoxDialogs(), Companions companions = {});
    ~PlayerShell() override;

    // Runs the start-up. True when the program goes on running (the event loop takes over);
    // false when a start-up check ended it, with StartStatus() telling which.
    bool Start();
    // The process's exit status after a start-up that ended the program (PlayerExitStatus).
    int StartStatus() const { return startStatus_; }

    // Hooks for the desktop: the session is ending (reason 2), or a terminate signal came,
    // which ends the program as the end of the session does, without any question.
    void SessionEnding();
    void Terminate();

    PlayerWindow* MainWindow() const { return main_.get(); }
    MiniPlayerWindow* MiniWindow() const { return mini_.get(); }
    Player* Engine() const override { return player_.get(); }
    NotifyIcon* Icon() const { return notifyIcon_.get(); }
    MixerCompanion* Mixer() const { return mixer_.get(); }
    RipWindow* Rip() const { return rip_.get(); }

    // WindowDoor
    void Run(const EngineAction& action) override;
    void SwitchPlayer(int toSmall) override;
    void ShowHelp() override;
    void MainWindowStateChanged() override;
    bool CloseRequested(int reason) override;
    void SmallPlayerClosed() override;
    void OpenDisc(const std::string& path) override;
    void ChooseDisc() override;
    void RipDisc() override;

    // A second start asked for the player: the window in use comes to the front, restored
    // when it was minimised.
    void BringToFront();

    // CdAudioEvents: the device's events reach the engine through here.
    void Done(std::int32_t notifyCode) override;
    void StatusUpdate() override;

  private:
    // Ends the start-up: the message (when there is one) is shown and also written on stderr,
    // where a user who started the player from a terminal, or a script, reads it.
    bool Fail(int status, const QString& text);
    // Why the Drive setting names nothing to play, as the message says it; empty when it may.
    QString DriveProblemText() const;
    // The device service plays into its clock-paced silence: the user hears nothing and
    // learns why, once.
    void TellSilentOutput();
    void ApplyWindowSettings();
    int AskExit(int reason);
    void ShutDown();
    // The main window out of the way: minimised, or hidden for the small player where the
    // desktop keeps the minimised state from the program.
    void MinimiseMain(bool forSmall);
    bool MainMinimised() const;
    void Render();
    void RunAlone(const std::function<void()>& action);

    std::vector<std::string> arguments_;
    DeviceFactory makeDevice_;
    Dialogs dialogs_;
    Companions companions_;
    std::filesystem::path programDir_;
    std::unique_ptr<Settings> settings_;
    SessionLog log_;
    std::unique_ptr<TitleDatabase> database_;
    std::unique_ptr<CdAudioDevice> device_;
    std::unique_ptr<NotifyIcon> notifyIcon_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<PanelFollower> follower_;
    std::unique_ptr<MixerCompanion> mixer_;
    std::unique_ptr<PlayerWindow> main_;
    std::unique_ptr<MiniPlayerWindow> mini_;
    std::unique_ptr<HelpWindow> help_;
    std::unique_ptr<RipWindow> rip_;
    std::unique_ptr<TitleEditorView> titleEditor_;
    std::unique_ptr<QObject> newDiscLookUp_;
    QString lastDiscDir_;  // where the file dialog opens next
    bool choosingDisc_ = false;
    // An action runs to its end before the next: one that arrives while another runs (a
    // status tick while a question box of the running one waits) runs after it.
    bool running_ = false;
    bool statusDeferred_ = false;
    std::vector<EngineAction> deferred_;
    bool switching_ = false;
    bool shutDown_ = false;
    bool exiting_ = false;      // the exit routine is asking its question
    bool terminating_ = false;  // a terminate signal came: nobody answers questions
    int startStatus_ = 0;
    bool started_ = false;  // the start-up has ended and the main window is up
};

}  // namespace tavr
