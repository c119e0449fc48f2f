// The scenario harness of the engine, extended by the user's hands: buttons, keys, grid clicks
// and the tool windows. The shell's side (exit, window switch, volume, the Title Editor, the
// Mixer and the auxiliary devices) is a fake that records what the engine asks of it.
//
// Extra steps beside those of Scenario::Step:
//   cd NAME           CDControl: eject, stop, play, pause, previous, next, back10s,
//                     forward10s, back1min, forward1min, exit, first, last; or a number
//   key CODE [MODS]   HandleKey with a Windows key code and the modifier set
//   click B X Y       the Jump grid's mouse-down with button B at pixel (X, Y)
//   cell B N          the same at the middle of grid cell N (1..48)
//   toggle NAME       ToggleWindow: editor or mixer; or a number
//   dblclick N        the double-click of Control(N)
//   bgright           the right button on the main window's background
//   aux N [L R]       the system has N auxiliary audio devices, stereo, each at levels L and R
//                     (100 100 when not given); the main window's bar is read again
//   mixerpress B X Y  a press on the Mixer's bar B (0..6; 7 the main window's) at pixel (X, Y)
//   drag B Y          a drag on bar B to height Y
#pragma once

#include <string>
#include <vector>

#include "../playback/Scenario.h"
#include "device/testing/FakeAuxAudio.h"
#include "playback/ToolWindows.h"

namespace tavr::testing {

struct FakeShell {
    int editorShows = 0;
    int editorUnloads = 0;
    int mixerLoads = 0;
    int mixerShows = 0;
    int mixerHides = 0;
    bool mixerMinimized = false;  // as the window manager left the Mixer
    int exits = 0;
    std::vector<int> switches;
    int busy = 0;     // hourglass depth now
    int busyMax = 0;  // deepest it went
    int busyCalls = 0;
    bool busyWhileShown = false;  // the hourglass was on when a tool window was shown
};

class TransportScenario {
  public:
    explicit TransportScenario(const std::string& ini, const std::vector<DiscRecord>& database = {},
                               ScriptedDrive::Options options = {});

    void Step(const std::string& step);
    void Steps(const std::vector<std::string>& steps);

    // Scenario::Value, and: TitleBar, MiniMode, Exits, Switches ("1,0"), EditorShows,
    // EditorUnloads, MixerLoads, MixerShows, MixerHides, MixerOpen, mnuRemoteMixer, the levels
    // "L/R" of Volume (the main bar), Volume(i) (the Mixer's bars) and Device(n),
    // Bookmark(b), Grid.draws, To, Commands (the drive's commands since the last mark).
    std::string Value(const std::string& name);

    Scenario& scenario() { return scenario_; }
    Player& player() { return scenario_.player(); }
    ScriptedDrive& drive() { return scenario_.drive(); }
    FakeShell& shell() { return shell_; }
    FakeAuxAudio& aux() { return aux_; }
    std::vector<std::string> LogSinceMark() const { return scenario_.LogSinceMark(); }

  private:
    struct EditorView : TitleEditorView {
        FakeShell* shell = nullptr;
        void Show() override {
            ++shell->editorShows;
            shell->busyWhileShown = shell->busy > 0;
        }
        void Unload() override { ++shell->editorUnloads; }
    };
    struct MixerShowView : MixerView {
        FakeShell* shell = nullptr;
        void Load() override { ++shell->mixerLoads; }
        void Show() override {
            ++shell->mixerShows;
            shell->mixerMinimized = false;
            shell->busyWhileShown = shell->busy > 0;
        }
        void Hide() override { ++shell->mixerHides; }
        bool Minimized() const override { return shell->mixerMinimized; }
    };

    Scenario scenario_;
    FakeShell shell_;
    EditorView editor_;
    MixerShowView mixer_;
    FakeAuxAudio aux_;
    std::size_t commandMark_ = 0;
};

// The levels of a volume word as a bar shows them: "left/right".
std::string Levels(std::uint32_t volume);

// The middle of a grid cell: tracks 1 to 40, bookmarks 41 to 48.
float CellX(int cell);
float CellY(int cell);

struct TransportStory {
    std::string name = {};
    std::vector<DiscRecord> database = {};
    std::vector<std::string> steps = {};
    std::vector<std::string> log = {};  // in order since the last "mark"; others may stand between
    Expectations values = {};           // TransportScenario::Value names
    Expectations records = {};          // Scenario::RecordValue names
    std::vector<std::string> absent = {};  // starts of lines that must not appear since "mark"
    ScriptedDrive::Options options = {};
    std::string ini = kIni;
};

void RunTransportStory(const TransportStory& story);

}  // namespace tavr::testing
