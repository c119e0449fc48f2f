/*
 * Extends the playback Scenario with user-input steps and a fake shell that records what it is
 * asked. Step splits a line into words and maps the verbs cd, key, click, cell, toggle, dblclick,
 * bgright, aux, mixerpress and drag onto Player calls, then delivers the drive's pending
 * notifications; every other verb, mark included, goes to Scenario::Step. The constructor installs
 * the fake views, the fake auxiliary audio and callbacks that count into FakeShell. Value reads
 * those counters, the panel and the drive's commands before falling back to Scenario::Value, and
 * RunTransportStory runs one fresh scenario per story and checks it.
 */
#include "TransportScenario.h"

#include <sstream>

#include "common/NumberText.h"

namespace tavr::testing {

namespace {

// A missing word yields the fallback, so "click 1 40" gives a Y of 0.
double Arg(const std::vector<std::string>& words, std::size_t i, double fallback = 0) {
    return i < words.size() ? NumberOfText(words[i]) : fallback;
}

// LongOfText's result is narrowed to int; a missing word yields the fallback.
int IntArg(const std::vector<std::string>& words, std::size_t i, int fallback = 0) {
    return i < words.size() ? static_cast<int>(LongOfText(words[i])) : fallback;
}

// A transport command by its name in a story ("cd next"); a number gives any code, also one
// that is no command.
Transport CommandArg(const std::vector<std::string>& words, std::size_t i) {
    // Built once on first use and searched in order; a word that matches no name falls through to
    // the numeric reading below.
    static const std::vector<std::pair<std::string, Transport>> kNames = {
        {"eject", Transport::kEject},       {"stop", Transport::kStop},
        {"play", Transport::kPlay},         {"pause", Transport::kPause},
        {"previous", Transport::kPrevious}, {"next", Transport::kNext},
        {"back10s", Transport::kBack10s},   {"forward10s", Transport::kForward10s},
        {"back1min", Transport::kBack1min}, {"forward1min", Transport::kForward1min},
        {"exit", Transport::kExit},         {"first", Transport::kFirst},
        {"last", Transport::kLast},
    };
    for (const auto& [name, code] : kNames) {
        if (i < words.size() && words[i] == name) return code;
    }
    // The cast accepts any integer, including codes outside the enumeration such as the 13 and -1
    // the tests send; a missing word gives code 0.
    return static_cast<Transport>(IntArg(words, i));
}

// A tool window by its name ("toggle editor"), or any code as a number.
ToolWindow WindowArg(const std::vector<std::string>& words, std::size_t i) {
    // Only these two names are recognised; anything else is read as a number, and a missing word
    // gives code 0.
    if (i < words.size() && words[i] == "editor") return ToolWindow::kTitleEditor;
    if (i < words.size() && words[i] == "mixer") return ToolWindow::kMixer;
    return static_cast<ToolWindow>(IntArg(words, i));
}

// Separators go only between values: {1, 0} gives "1,0", and an empty vector gives an empty
// string.
std::string Joined(const std::vector<int>& values) {
    std::string text;
    for (int v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

}  // namespace

// Takes bits 8 to 15 for the left level and the top byte for the right, so the word 0x64806480
// reads as "100/100".
std::string Levels(std::uint32_t volume) {
    return std::to_string((volume >> 8) & 0xFF) + "/" + std::to_string(volume >> 24);
}

// Columns wrap every 24 cells, so cells 1 and 25 share an X. Cell 1 gives 12, cell 2 gives 26 and
// cell 24 gives 334; a cell of 0 gives column 0 and X of -2.
float CellX(int cell) {
    const int column = (cell - 1) % 24 + 1;
    return static_cast<float>(8 + 14 * (column - 1) + 4);
}

// Cells up to 24 lie on the first row at Y 4; every higher number lies on the second row at Y 12.
float CellY(int cell) {
    return cell <= 24 ? 4.0f : 12.0f;
}

TransportScenario::TransportScenario(const std::string& ini,
                                     const std::vector<DiscRecord>& database,
                                     ScriptedDrive::Options options)
    : scenario_(ini, database, options) {
    // The views dereference these pointers in every override, so they must be set before the
    // player can show, load or hide a window.
    editor_.shell = &shell_;
    mixer_.shell = &shell_;
    Player& p = scenario_.player();
    p.SetTitleEditorView(&editor_);
    p.SetMixerView(&mixer_);
    p.SetAuxAudio(&aux_);
    // Each callback captures this and writes only into shell_, which the Exits and Switches values
    // read back.
    p.SetExitRequest([this] { ++shell_.exits; });
    p.SetSwitchPlayer([this](int toSmall) { shell_.switches.push_back(toSmall); });
    // Depth goes up on true and down on false, and busyMax keeps the peak: on, on, off leaves busy
    // 1, busyMax 2 and busyCalls 3.
    p.SetBusyPointer([this](bool on) {
        ++shell_.busyCalls;
        shell_.busy += on ? 1 : -1;
        shell_.busyMax = std::max(shell_.busyMax, shell_.busy);
    });
}

// Steps run strictly in order, each seeing the state the previous one left.
void TransportScenario::Steps(const std::vector<std::string>& steps) {
    for (const std::string& step : steps)
        Step(step);
}

void TransportScenario::Step(const std::string& step) {
    const std::vector<std::string> w = Words(step);
    // A blank or all-space step does nothing, not even the notification delivery below.
    if (w.empty()) return;
    const std::string& verb = w[0];
    Player& p = scenario_.player();
    if (verb == "cd") {
        p.CDControl(CommandArg(w, 1));
    } else if (verb == "key") {
        // A missing modifier word gives 0.
        p.HandleKey(IntArg(w, 1), IntArg(w, 2));
    } else if (verb == "click") {
        // The second argument is always 0 here; X and Y are read as numbers and narrowed to float.
        p.JumpMouseDown(IntArg(w, 1), 0, static_cast<float>(Arg(w, 2)),
                        static_cast<float>(Arg(w, 3)));
    } else if (verb == "cell") {
        // Word 1 is the button and word 2 the cell number, turned into pixels by CellX and CellY.
        const int cell = IntArg(w, 2);
        p.JumpMouseDown(IntArg(w, 1), 0, CellX(cell), CellY(cell));
    } else if (verb == "toggle") {
        p.ToggleWindow(WindowArg(w, 1));
    } else if (verb == "dblclick") {
        p.ControlDoubleClick(IntArg(w, 1));
    } else if (verb == "bgright") {
        p.BackgroundRightPress();
    } else if (verb == "aux") {
        // Each level goes into the high byte with 128 below it: 100 becomes 100 * 256 + 128 =
        // 25728 (0x6480), which Levels reads back as 100.
        const int left = w.size() > 2 ? IntArg(w, 2) : 100;
        const int right = w.size() > 3 ? IntArg(w, 3) : 100;
        // Replaces the whole device list with N identical entries, so "aux 0" leaves no devices.
        aux_.devices.assign(static_cast<std::size_t>(IntArg(w, 1)),
                            {kAuxCapsVolume | kAuxCapsLRVolume,
                             VolumeWord(static_cast<std::uint16_t>(left * 256 + 128),
                                        static_cast<std::uint16_t>(right * 256 + 128)),
                             false, "Fake"});
        // Makes the player read the main volume line again so its bar reflects the devices just
        // installed.
        p.RefreshVolume(Player::kMainVolumeLine, true);
    } else if (verb == "mixerpress") {
        // The third and fifth arguments are fixed; words 1, 2 and 3 supply the bar, X and Y.
        p.VolumeBarPress(IntArg(w, 1), IntArg(w, 2), 15, IntArg(w, 3), 95);
    } else if (verb == "drag") {
        p.VolumeBarDrag(IntArg(w, 1), IntArg(w, 2), 95);
    } else {
        // Records the drive's command count before Scenario::Step handles the mark itself, so
        // Commands shows only what follows; these verbs return without the delivery below.
        if (verb == "mark") commandMark_ = scenario_.drive().Commands().size();
        scenario_.Step(step);
        return;
    }
    // Delivers what the drive queued during the player call, so that, for example, an eject's
    // CDEnded lines land in the log within the same step.
    scenario_.drive().DeliverPending();
}

std::string TransportScenario::Value(const std::string& name) {
    const Player& p = scenario_.player();
    const PlayerState& s = p.State();
    if (name == "TitleBar") return std::to_string(s.TitleBar);
    if (name == "MiniMode") return std::to_string(s.MiniMode);
    if (name == "Exits") return std::to_string(shell_.exits);
    if (name == "Switches") return Joined(shell_.switches);
    if (name == "Volume")
        return Levels(static_cast<std::uint32_t>(LongOfText(p.GetPanel().Volume.Tag)));
    if (name.rfind("Volume(", 0) == 0) {
        // The text after the prefix, e.g. "3)" for "Volume(3)", goes to LongOfText; at() throws
        // for an index past the Mixer's bars.
        const auto i = static_cast<std::size_t>(LongOfText(name.substr(7)));
        return Levels(static_cast<std::uint32_t>(LongOfText(p.GetPanel().MixerVolume.at(i).Tag)));
    }
    if (name.rfind("Device(", 0) == 0) {
        // at() throws when n is not below the device count set by the last aux step.
        const auto n = static_cast<std::size_t>(LongOfText(name.substr(7)));
        return Levels(aux_.devices.at(n).volume);
    }
    if (name == "MixerLoads") return std::to_string(shell_.mixerLoads);
    if (name == "EditorShows") return std::to_string(shell_.editorShows);
    if (name == "EditorUnloads") return std::to_string(shell_.editorUnloads);
    if (name == "MixerShows") return std::to_string(shell_.mixerShows);
    if (name == "MixerHides") return std::to_string(shell_.mixerHides);
    if (name == "MixerOpen") return p.MixerOpen() ? "1" : "0";
    if (name == "EditorOpen") return s.TitleEditorOpen ? "1" : "0";
    if (name == "mnuRemoteMixer") {
        const MenuItem& item = p.GetPanel().mnuRemoteMixer;
        // Gives the caption, then ",enabled" or ",disabled", then ",checked" only when checked.
        return item.caption + (item.enabled ? ",enabled" : ",disabled") +
               (item.checked ? ",checked" : "");
    }
    if (name.rfind("Bookmark(", 0) == 0)
        return std::to_string(s.CurrentDisc.Bookmark(static_cast<int>(LongOfText(name.substr(9)))));
    if (name == "Grid.draws") return std::to_string(p.GetPanel().Jump.drawCount);
    if (name == "Grid.bookmarks") {
        std::string text;
        // Comma-joined the same way as Joined, but over the grid's 32-bit bookmark values.
        for (std::int32_t b : p.GetPanel().Jump.bookmarks)
            text += (text.empty() ? "" : ",") + std::to_string(b);
        return text;
    }
    if (name == "To") return std::to_string(scenario_.drive().To());
    if (name == "Commands") {
        const auto& all = scenario_.drive().Commands();
        std::string text;
        // Starts at the last mark's count, or at 0 before any mark, and joins with "; ", e.g.
        // "pause; play 7001 182001".
        for (std::size_t i = commandMark_; i < all.size(); ++i)
            text += (text.empty() ? "" : "; ") + all[i];
        return text;
    }
    // Every name not matched above is answered by the base scenario.
    return scenario_.Value(name);
}

void RunTransportStory(const TransportStory& story) {
    // Labels every failure below with the story's name.
    SCOPED_TRACE(story.name);
    TransportScenario t(story.ini, story.database, story.options);
    t.Steps(story.steps);
    const std::vector<std::string> lines = t.LogSinceMark();
    EXPECT_TRUE(LogContains(lines, story.log));
    // A line fails when it starts with a forbidden prefix: "  CDControl:" rejects the indented
    // lines but not "CDControl:  13".
    for (const std::string& start : story.absent) {
        for (const std::string& got : lines)
            EXPECT_NE(got.rfind(start, 0), 0u) << "a line that must not appear: [" << got << "]";
    }
    // EXPECT keeps going after a mismatch, so every value is checked and named in the failure
    // text.
    for (const auto& [name, value] : story.values)
        EXPECT_EQ(t.Value(name), value) << name;
    // These names go to Scenario::RecordValue instead of Value.
    for (const auto& [name, value] : story.records)
        EXPECT_EQ(t.scenario().RecordValue(name), value) << name;
}

}  // namespace tavr::testing
