// The playback engine: the one object that holds the player's state and runs the play
// primitives, the play modes, the status poller, disc identification, the play statistics and
// the display items. The windows hold it by reference, call its entry points and render its
// Panel; the device reaches it through the CdAudioEvents it implements.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "device/AuxAudio.h"
#include "device/CdAudioDevice.h"
#include "playback/DisplayItem.h"
#include "playback/NotifyIcon.h"
#include "playback/Panel.h"
#include "playback/PlayModes.h"
#include "playback/Random.h"
#include "playback/ToolWindows.h"
#include "playback/Transport.h"
#include "titledb/DiscRecord.h"

namespace tavr {

class Settings;
class SessionLog;
class TitleDatabase;

// The value of a display item: a whole number (milliseconds for times) or a text.
using DisplayValue = std::variant<std::int32_t, std::string>;

// Flags hold -1 for true and 0 for false, as they are stored and compared.
constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

struct PlayerState {
    DiscRecord CurrentDisc;
    std::int32_t CurrentTrack = 0;
    std::int16_t Paused = kFalse;
    std::int16_t DiscPresent = kFalse;
    std::int16_t ReloadPending = kFalse;
    std::int16_t TimeInterval = 0;
    std::int16_t OpenTimeInterval = 1000;
    std::int16_t DelayTimeInterval = 1000;
    std::int16_t TitleBar = 0;
    std::int16_t MiniMode = 0;
    std::int16_t Contrast = 0;
    std::string BaseCaption = "Tavrine";
    // The auxiliary audio device behind each volume bar: 0 to 6 the Mixer's, 7 the main
    // window's.
    std::array<std::int32_t, 8> DisplayLine{};
    // Which channels a press on a volume bar sets, and its drag after it: 1 left, 2 right,
    // 3 both.
    std::int32_t ChannelMask = 3;
    // The Title Editor lock; the lamp YDisplay(0) on the panel shows it.
    bool TitleEditorOpen = false;
    // The full player window is minimized: the times are then not drawn.
    bool MainWindowMinimized = false;
    // Counts the discs read and left: what was learnt about one disc in the background is
    // taken only while this still has the value it had when that disc arrived.
    std::uint64_t DiscArrival = 0;
};

// What became of titles found for a new disc after it arrived.
enum class FoundTitles {
    kTaken,        // in the record, in TAVR.DAT and on view
    kDiscChanged,  // the disc left or another came: nothing written
    kHasTitles,    // the record has titles already (CD-Text, the user, another program)
    kEditorOpen,   // the Title Editor holds the record; its Look Up is the way
    kNotStored,    // the record is gone from TAVR.DAT, or the file refused the write
};

// What the desktop's media controls show of the player.
enum class MediaStatus { Stopped, Playing, Paused };
struct MediaState {
    MediaStatus status = MediaStatus::Stopped;
    bool hasDisc = false;
    std::int32_t track = 0;  // 0: none
    std::string title, album, artist;
    std::int64_t lengthMs = 0;
    std::int64_t positionMs = 0;      // in the track
    std::int64_t discPositionMs = 0;  // on the disc's scale, where positionMs is known
    bool shuffle = false;             // a random play mode
    bool loop = false;                // Cyclic
    // The CD output's gain (auxiliary device 0), 0..1 for its louder channel; nullopt while
    // it cannot be read.
    std::optional<double> volume;
};

class Player : public CdAudioEvents {
  public:
    Player(CdAudioDevice& device, const Settings& settings, SessionLog& log,
           TitleDatabase& database);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const PlayerState& State() const { return state_; }
    const Panel& GetPanel() const { return panel_; }

    // --- Start-up, in the order the shell runs them ---------------------------------------
    // PlayMode and PlayCycle (into CurrentDisc), TitleBar, the three update periods, Contrast,
    // DisplayLine.
    void LoadSettings();
    // Button faces, play-mode lamps and menu checks, empty title lines; ReloadPending off.
    void ShowInitialState();
    // Opens the device with the "Init:" log lines; returns the device's error number, which
    // the shell judges (291 and 266 end the program).
    std::int16_t OpenDevice();
    // Millisecond format, tray closed, then takes over a disc that is already playing or stops
    // the drive; CurrentTrack 0; the grid drawn.
    void PrepareDevice();

    void SeedRandom(std::uint64_t seed);
    void SetRandomSource(RandomDraw draw);
    // Closes the Title Editor window when a new disc forces it closed (the ui installs it).
    void SetTitleEditorCloser(std::function<void()> closer);

    // --- State the windows change ----------------------------------------------------------
    void SetTitleBar(std::int16_t titleBar);
    void SetMiniMode(std::int16_t miniMode);
    void SetMainWindowMinimized(bool minimized);
    // The Title Editor lock, its lamp, menu check, the play-mode captions and submenu.
    void SetTitleEditorOpen(bool open);
    void SetReloadPending();

    // --- Play primitives -------------------------------------------------------------------
    void RestartPlay();
    void PlayTrack(std::int16_t track);
    void CDSkipTo(std::int32_t position);
    void ShowTrack();
    // The track that holds a position: tracks starting less than 400 ms after it count.
    std::int32_t TrackAtPosition(std::int64_t position) const;

    // --- Play modes ------------------------------------------------------------------------
    std::optional<std::int32_t> ChoosePlayTrack(bool playing);
    std::optional<std::int32_t> ChoosePreviousTrack(bool playing);
    std::optional<std::int32_t> ChooseNextTrack(bool playing);
    void PlayFirst();
    void PlayLast();
    // Both refused while the Title Editor is open.
    void SetPlayMode(PlayMode mode);
    void ToggleCycle();

    // --- Status polling and end of play ----------------------------------------------------
    void StatusUpdate() override;
    void Done(std::int32_t notifyCode) override;
    void ReadNewCD();
    void CDEnded(std::int16_t notifyCode);

    // --- Disc identification and play statistics -------------------------------------------
    void ReadNewDisc();
    void EmptyCD();
    void UpdateDisc();
    // Called at the end of ReadNewDisc for a disc the title database did not know, once its
    // new record is in CurrentDisc and (when the file took it) in TAVR.DAT.
    void SetNewDiscHook(std::function<void()> hook);
    // Titles found elsewhere for the disc that arrived as `arrival` (State().DiscArrival
    // then), filled in as CD-Text fills a new record: the disc's title and artist, the track
    // titles in order, and the track artists of a compiled disc. Never over titles already
    // there.
    FoundTitles TakeFoundTitles(std::uint64_t arrival, const DiscText& text, bool compiled);
    // A line of the session log (when it is kept), for what runs beside the engine.
    void LogLine(std::string_view text) { Log(text); }

    // --- Display items ---------------------------------------------------------------------
    void ShowItem(DisplayItem item, const DisplayValue& value);
    void DrawJumpGrid();

    // --- Volume control --------------------------------------------------------------------
    // The display lines: 0 to 6 the Mixer's bars, 7 the main window's bar.
    static constexpr int kMainVolumeLine = 7;
    // The auxiliary device that is the CD output's own gain.
    static constexpr std::int32_t kCdGainDevice = 0;
    // Reads the device behind a line and shows it on every bar bound to that device (only the
    // main window's bar with mainOnly).
    void RefreshVolume(int line, bool mainOnly = false);
    // Sets the device behind a line from a height y in a bar (pixels from its top) and shows
    // what the device then reads.
    void SetVolumeFromBar(int line, int barHeight, int y);
    // The keys L (1, louder) and Q (0, quieter) on the main window's device, keeping the
    // balance between the channels.
    void VolumeStep(int direction);
    // A press on a volume bar (any button on the Mixer's, any but the right alone on the main
    // window's): the channels from x, then the level from y. The drag keeps the channels.
    void VolumeBarPress(int line, int x, int barWidth, int y, int barHeight);
    void VolumeBarDrag(int line, int y, int barHeight);
    // A press on the Mixer's background reads every device again.
    void MixerBackgroundPress();
    // The Mixer's load: its window placed, then all eight volumes read. Once per run.
    void LoadMixer();
    bool MixerLoaded() const { return mixerLoaded_; }

    // --- Transport commands, Jump grid, keyboard -------------------------------------------
    // The transport command of every button, menu entry, key and tray click. A code outside
    // the commands leaves only its log line.
    void CDControl(Transport code);
    // The Jump grid's mouse-down as the window gets it: button 1 left, 2 right; x, y in pixels.
    void JumpMouseDown(int button, int shift, float x, float y);
    // The grid cell under a point: 1 to 40 the tracks, 41 to 48 the bookmarks, 0 no cell.
    static std::int32_t JumpCell(float x, float y);
    // A key of CDPlayer, MiniCDPlayer or Mixer: a key::Code and key::Modifier bits.
    void HandleKey(std::int32_t keyCode, std::int32_t modifiers);
    // Other codes than the two windows do nothing, and so does the Title Editor's code while
    // no editor window is installed: the player is never locked without an editor to close.
    void ToggleWindow(ToolWindow window);
    bool MixerOpen() const { return mixerOpen_; }

    // The controls of the windows, one entry each, so that every handler is one call.
    void ControlClick(int index);        // Control(index) of CDPlayer or MiniCDPlayer
    void ControlDoubleClick(int index);  // Control(0) forces the tray open; others nothing
    void MenuRemoteControl(int index);   // "Eject", "Stop", "Play", "Pause"
    void MenuRemoteTrack(int index);     // "Previous" 4, "Next" 5, "First" 11, "Last" 12
    void MenuRemoteExit();
    void MenuRemotePlayMode(int index);
    void MenuRemotePlayCycle();
    void ModeLampClick(int index);  // YCDMode(index) and YCDMControl(index); or Cyclic's
    void MenuRemoteTitleEdit();
    void MenuRemoteMixer();
    void DisplayDoubleClick();  // ControlBox, CDStatus and the Status boxes of both windows
    void LampClick(int index);  // YDisplay(index)
    void VolumeRightPress();
    void BackgroundRightPress();  // the right button on CDPlayer's background: title-bar mode
    void MixerClosed();           // the Mixer was closed by its own means
    void ExitCancelled();         // the exit routine was cancelled: Exit is usable again

    // What the shell and the tool windows provide. The exit request unloads the main window
    // and may end the program: it is the last thing the engine does before returning.
    void SetExitRequest(std::function<void()> request);
    void SetSwitchPlayer(std::function<void(int)> switchPlayer);  // SwitchPlayer(toSmall)
    void SetBusyPointer(std::function<void(bool)> busy);          // the hourglass on, off
    void SetTitleEditorView(TitleEditorView* editor);
    void SetMixerView(MixerView* mixer);
    void SetAuxAudio(AuxAudio* aux);

    // --- Notification-area icon ------------------------------------------------------------
    void SetNotifyIcon(NotifyIcon* icon);
    // Start-up: the icon with the tip "Remote Control" when TrayIcon is not 0.
    void CreateNotifyIcon();
    // Shut-down: removes the icon whenever one exists, whatever TrayIcon says by then.
    void DestroyNotifyIcon();
    bool NotifyIconCreated() const { return notifyIconCreated_; }
    // A mouse event on the icon as a button code (IconButton).
    void NotifyIconCallBack(std::int16_t button);

    // --- The desktop's media controls ------------------------------------------------------
    MediaState GetMediaState();
    // A point in the current track, or a distance from the position, while a disc plays.
    void MediaSeekTo(std::int64_t msInTrack);
    void MediaSeekBy(std::int64_t offsetMs);
    // Shuffle: the random twin of the play mode (SetPlayMode); loop: Cyclic.
    void MediaShuffle(bool on);
    void MediaLoop(bool on);
    // Volume: the CD output's gain (device 0), 0..1, the balance between the channels kept;
    // every bar bound to it follows.
    void MediaVolume(double volume);
    // Changes the disc for the one of an image file (an absolute path): the departed disc is
    // written back and cleared as when its tray opens, the new one read and played as when a
    // tray closes on it. A file the device does not take leaves everything as it was; its
    // error number is returned (0 when the disc changed). A drive's device path changes to
    // that drive in the same way.
    std::int16_t OpenDiscImage(const std::string& path);

  private:
    TrackChoice Choice(bool playing) const;
    void CarryOut(const PlayAction& action);
    void ShowPlayModeLamps();
    void PlayModeControl(int index);
    void SetEndPoint();
    void ShowTimes(std::int32_t position, bool withMainOnlyTimes);
    bool TimesVisible() const;
    // A button of the main window, and of the small one when it has that button: with its
    // own face, or with the given face image.
    void SetTransportFaces(Transport button, bool disabled);
    void SetTransportFaces(Transport button, bool disabled, int image);
    void ShowTitleLine(DisplayItem item, const std::string& text);
    void ShowTrackState(const std::string& value);
    void ShowDriveState(const std::string& value);
    void ResetNumericBoxes(DisplayItem item);
    void Draw(PanelBox& box, DrawRoutine routine, std::int16_t flag);
    void ShowDisplayBox(PanelBox& box, std::int32_t value, DrawRoutine routine, std::int16_t flag);
    void SetUpdateInterval(std::string_view who, std::string_view name, std::int16_t value);
    void AppendNewDisc();
    void ReadNewRecord(DiscRecord& record) const;
    // The titles a disc carries itself, for a record built on first sight.
    static void TakeDiscText(DiscRecord& record, const DiscText& text);
    void CloseTitleEditorState();
    void Log(std::string_view text);
    void Changed() { ++panel_.revision; }

    CdAudioDevice& device_;
    const Settings& settings_;
    SessionLog& log_;
    TitleDatabase& database_;
    PlayerState state_;
    Panel panel_;
    RandomDraw draw_;
    std::function<void()> closeTitleEditor_;
    std::function<void()> newDiscHook_;

    // --- Transport commands, Jump grid, keyboard -------------------------------------------
    void EjectOrClose();
    void StopCommand();
    void PlayCommand();
    void PauseCommand();
    void TrackCommand(Transport code);
    void SkipCommand(Transport code, std::int32_t step);
    bool SkipAllowed(std::int64_t target) const;
    void PlayTrackNumber(std::int32_t n);
    void ToggleTitleBar();
    void ToggleTitleEditor();
    void ToggleMixer();
    std::function<void()> exitRequest_;
    std::function<void(int)> switchPlayer_;
    std::function<void(bool)> busyPointer_;
    TitleEditorView* titleEditor_ = nullptr;
    MixerView* mixer_ = nullptr;
    AuxAudio* aux_ = nullptr;
    bool mixerOpen_ = false;
    bool mixerLoaded_ = false;
    // The main bar was drawn without a reading of its device: its 0 is no level.
    bool mainVolumeUnread_ = true;

    // --- Volume control --------------------------------------------------------------------
    int AuxNumDevs() const;
    // The device's volume when it has volume control and answers; else 0.
    // The device's volume; nullopt when the number names no device with a volume control, or
    // the device cannot be read now. ReadVolume takes that as 0.
    std::optional<std::uint32_t> TryReadVolume(std::int32_t device) const;
    std::int32_t ReadVolume(std::int32_t device) const;
    std::string VolumeDeviceName(std::int32_t device) const;
    void ShowVolume(PanelBox& bar, std::string& toolTip, std::int32_t device, std::int32_t volume);

    // --- Notification-area icon ------------------------------------------------------------
    // The tool tip kept for the icon; the icon shows it cut to what it can hold.
    void SetToolTip(const std::string& text);
    NotifyIcon* notifyIcon_ = nullptr;
    bool notifyIconCreated_ = false;
};

}  // namespace tavr
