/*
 * Builds and runs the test stories. Each Scenario makes a fresh temporary directory, writes the
 * given ini and database records into it, and wires a Player to a ScriptedDrive, a fake
 * notification icon, a queue of scripted random draws and a recorder of window switches. Step
 * parses one line of the story language and calls either the drive or the player, then delivers
 * the drive's pending notifications, so the engine has seen the drive's reaction before the next
 * step. Value and RecordValue turn panel, state, drive and database fields into text, and Log
 * reads the session log back with the time stamps cut off. RunStory runs the steps in order and
 * then checks the log since the last mark, the panel values and the record values.
 */
#include "Scenario.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/NumberText.h"
#include "common/Text.h"

namespace tavr::testing {

// The Scenario constructor writes this text verbatim as tavr.ini before Settings is created, so
// stories that pass a different ini change what LoadSettings sees.
const char* const kIni =
    "[Settings]\n"
    "Installed=1\n"
    "[CDPlayer]\n"
    "PlayMode=1\n"
    "PlayCycle=0\n"
    "TimeInterval=500\n"
    "OpenTimeInterval=1000\n"
    "DelayTimeInterval=2000\n"
    "TitleBar=0\n"
    "[Windows]\n"
    "TrayIcon=1\n";

// Stream extraction splits on any run of whitespace, so extra blanks or tabs between words are
// harmless. Blank text gives no words, which Step treats as a no-op.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

namespace {

// When the step has fewer words than asked for, the fallback is returned. For example, a bare
// "tick" yields Number(w, 1, 1) == 1, so the drive ticks once.
std::int32_t Number(const std::vector<std::string>& words, std::size_t i,
                    std::int32_t fallback = 0) {
    return i < words.size() ? LongOfText(words[i]) : fallback;
}

// Formats as "&H" followed by at least six upper-case hex digits, zero-padded. For example,
// 0x00C000 gives "&H00C000". The 16-byte buffer fits "&H", eight digits and the terminator.
std::string Colour(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "&H%06X", static_cast<unsigned>(value));
    return text;
}

// Caption, then ",enabled" or ",disabled", then ",checked" only when the item is checked. For
// example, a checked enabled item captioned X gives "X,enabled,checked".
std::string Item(const MenuItem& item) {
    std::string text = item.caption + (item.enabled ? ",enabled" : ",disabled");
    if (item.checked) text += ",checked";
    return text;
}

// The image number is printed in decimal, e.g. "Active(90)" or "Disabled(90)".
std::string Face(const ButtonFace& face) {
    return std::string(face.disabled ? "Disabled(" : "Active(") + std::to_string(face.image) + ")";
}

// "Status(3)" -> 3; -1 when the name does not have this form.
int IndexIn(const std::string& name, const std::string& prefix) {
    // rfind at position 0 accepts the prefix only at the very start, so "Mini.Status(1)" never
    // matches the prefix "Status". When the prefix test fails, the short-circuit keeps back() from
    // being called on an empty name. For "Status(3)", the text parsed is substr(7), which is "3)".
    if (name.rfind(prefix + "(", 0) != 0 || name.back() != ')') return -1;
    return static_cast<int>(LongOfText(name.substr(prefix.size() + 1)));
}

// The process id and a per-process atomic counter keep the directories of concurrent test
// processes and successive scenarios apart. remove_all clears anything left over under the same
// name before the directory is recreated.
std::filesystem::path NewDirectory() {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("tavr-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

ScriptedDisc TestDisc(const std::string& name) {
    if (name == "ten") {
        std::vector<std::int32_t> lengths;
        // With k running from 0 to 9, the lengths go from 180000 ms (3:00) up to 270000 ms (4:30)
        // in 10-second steps.
        for (int k = 0; k < 10; ++k)
            lengths.push_back(180000 + 10000 * k);
        return ScriptedDisc::FromLengths(lengths);
    }
    if (name == "three") return ScriptedDisc::FromLengths({60000, 60000, 60000});
    // Tracks shorter than a minute, as on the demo disc: a minute's skip crosses several.
    if (name == "six") return ScriptedDisc::FromLengths(std::vector<std::int32_t>(6, 10000));
    if (name == "one") return ScriptedDisc::FromLengths({240000});
    if (name == "data") {
        ScriptedDisc disc = ScriptedDisc::FromLengths({300000});
        // The same single-track layout as an audio disc, with only the audio flag cleared.
        disc.audio = false;
        return disc;
    }
    if (name == "fortytwo") return ScriptedDisc::FromLengths(std::vector<std::int32_t>(42, 60000));
    if (name == "album" || name == "compiled") {
        // Three tracks that carry their own titles; the compilation has a guest on track 2.
        ScriptedDisc disc = ScriptedDisc::FromLengths({61000, 62000, 63000});
        // The two discs differ only in the disc title and the performer of track 2. Track 3's
        // performer stays empty on both.
        disc.text.title = name == "album" ? "Harbour Lights" : "Night Mix";
        disc.text.performer = "The Tavrine Ensemble";
        disc.text.trackTitles = {"Morning Walk", "Lantern Waltz", "Copper Rain"};
        disc.text.trackPerformers = {
            "The Tavrine Ensemble", name == "album" ? "The Tavrine Ensemble" : "Guest Quartet", ""};
        return disc;
    }
    // A non-fatal gtest failure; the default disc is returned so the story keeps running and
    // reports its other mismatches.
    ADD_FAILURE() << "no test disc named " << name;
    return {};
}

DiscRecord TestRecord(const std::string& name, std::int16_t playMode, std::int16_t playCycle) {
    // Derives the record from the scripted disc's layout. The track count is the number of track
    // starts, and each length is the gap to the next start; for "three" these are three lengths of
    // 60000.
    const ScriptedDisc disc = TestDisc(name);
    DiscRecord record;
    record.DiscLength = disc.length;
    record.TrackCount = static_cast<std::int32_t>(disc.trackStarts.size());
    record.PlayMode = playMode;
    record.PlayCycle = playCycle;
    record.StartTrack = 1;
    // Only the first kMaxTracks tracks get a start and a length, however many tracks the disc has.
    for (int k = 1; k <= record.TrackCount && k <= kMaxTracks; ++k) {
        record.SetTrackStart(k, disc.TrackStart(k));
        record.SetTrackLength(k, disc.TrackStart(k + 1) - disc.TrackStart(k));
    }
    // The entry after the last track holds the disc's end, so a track's end can be read as the
    // next entry's start.
    record.SetTrackStart(record.TrackCount + 1, disc.End());
    return record;
}

Scenario::Scenario(const std::string& ini, const std::vector<DiscRecord>& database,
                   ScriptedDrive::Options options)
    : dir_(NewDirectory()), drive_(options) {
    // The ini must exist before Settings is constructed, since Settings is handed the directory it
    // lives in.
    std::ofstream(dir_ / "tavr.ini") << ini;
    settings_ = std::make_unique<Settings>(dir_);
    log_.Open(dir_);
    database_ = std::make_unique<TitleDatabase>(dir_ / "TAVR.DAT");
    // Story records are written to numbers 2, 3, ... in the order given.
    std::int32_t recordNo = 2;
    for (const DiscRecord& record : database)
        database_->WriteDisc(record, recordNo++);
    player_ = std::make_unique<Player>(drive_, *settings_, log_, *database_);
    // Hands out the draws queued by "draws" steps in order. Once the queue is used up, every
    // further draw is 0.5.
    player_->SetRandomSource([this] {
        if (nextDraw_ < draws_.size()) return draws_[nextDraw_++];
        return 0.5;
    });
    player_->SetNotifyIcon(&icon_);
    // Each SwitchPlayer request is kept, in order, for switches().
    player_->SetSwitchPlayer([this](int toSmall) { switches_.push_back(toSmall); });
}

Scenario::~Scenario() {
    // The player goes first because it holds references to the drive, settings, log and database.
    // The database and log are closed before their files are removed. The error_code form keeps
    // remove_all from throwing out of the destructor.
    player_.reset();
    database_.reset();
    log_.Close();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void Scenario::StartUp() {
    // The same sequence as the shell's start-up. The final DeliverPending lets the engine see the
    // drive's answers to the device being opened and prepared.
    player_->LoadSettings();
    player_->CreateNotifyIcon();
    player_->ShowInitialState();
    player_->OpenDevice();
    player_->PrepareDevice();
    drive_.DeliverPending();
}

void Scenario::Step(const std::string& step) {
    // w.at(1) throws std::out_of_range for insert, playing or editor without an argument. Numeric
    // arguments that are left out become 0, except the tick count, which becomes 1.
    const std::vector<std::string> w = Words(step);
    if (w.empty()) return;
    const std::string& verb = w[0];
    Player& p = *player_;
    if (verb == "startup") {
        StartUp();
    } else if (verb == "insert") {
        drive_.InsertDisc(TestDisc(w.at(1)));
    } else if (verb == "playing") {
        drive_.InsertDisc(TestDisc(w.at(1)));
        drive_.StartPlaying(Number(w, 2), Number(w, 3));
    } else if (verb == "tick") {
        // The tick count is re-read on each pass; the words don't change, so it stays the same.
        for (int i = 0; i < Number(w, 1, 1); ++i)
            drive_.Tick();
    } else if (verb == "run") {
        drive_.Advance(Number(w, 1));
    } else if (verb == "open") {
        drive_.OpenTray();
    } else if (verb == "close") {
        drive_.CloseTray();
    } else if (verb == "take") {
        drive_.TakeDisc();
    } else if (verb == "eject") {
        // Eject is sent with notify and wait both on. Stop, below, turns wait off.
        drive_.SetNotify(true);
        drive_.SetWait(true);
        drive_.SetCommand("eject");
    } else if (verb == "stop") {
        drive_.SetNotify(true);
        drive_.SetWait(false);
        drive_.SetCommand("stop");
    } else if (verb == "pause") {
        // The current position is set as the start point before pausing.
        drive_.SetFrom(drive_.Position());
        drive_.SetCommand("pause");
    } else if (verb == "mode") {
        p.ModeLampClick(static_cast<int>(Number(w, 1)));
    } else if (verb == "cycle") {
        p.ToggleCycle();
    } else if (verb == "playtrack") {
        p.PlayTrack(static_cast<std::int16_t>(Number(w, 1)));
    } else if (verb == "restart") {
        p.RestartPlay();
    } else if (verb == "from") {
        drive_.SetFrom(Number(w, 1));
    } else if (verb == "skipto") {
        p.CDSkipTo(Number(w, 1));
    } else if (verb == "first") {
        p.PlayFirst();
    } else if (verb == "last") {
        p.PlayLast();
    } else if (verb == "showtrack") {
        p.ShowTrack();
    } else if (verb == "editor") {
        p.SetTitleEditorOpen(w.at(1) == "open");
    } else if (verb == "reload") {
        p.SetReloadPending();
    } else if (verb == "mini") {
        p.SetMiniMode(static_cast<std::int16_t>(Number(w, 1)));
    } else if (verb == "minimized") {
        p.SetMainWindowMinimized(Number(w, 1) != 0);
    } else if (verb == "titlebar") {
        p.SetTitleBar(static_cast<std::int16_t>(Number(w, 1)));
    } else if (verb == "updatedisc") {
        p.UpdateDisc();
    } else if (verb == "draws") {
        // Draws are appended, so several "draws" steps queue up behind one another rather than
        // replacing earlier ones.
        for (std::size_t i = 1; i < w.size(); ++i)
            draws_.push_back(NumberOfText(w[i]));
    } else if (verb == "control") {
        p.CDControl(static_cast<Transport>(Number(w, 1)));
    } else if (verb == "icon") {
        p.NotifyIconCallBack(static_cast<std::int16_t>(Number(w, 1)));
    } else if (verb == "shutdown") {
        p.DestroyNotifyIcon();
    } else if (verb == "mark") {
        // Records how many log lines exist now; LogSinceMark drops exactly that many.
        mark_ = Log().size();
    } else {
        ADD_FAILURE() << "unknown step: " << step;
    }
    // Runs after every step, including unknown ones, so notifications raised by a step reach the
    // player before the next step.
    drive_.DeliverPending();
}

bool FakeNotifyIcon::Create(const std::string& toolTip) {
    // The call is recorded even when the tray is unavailable. In that case the icon stays hidden
    // and the tip is left unchanged.
    calls.push_back("create " + toolTip);
    if (!trayAvailable) return false;
    shown = true;
    tip = toolTip;
    return true;
}

void FakeNotifyIcon::SetToolTip(const std::string& toolTip) {
    calls.push_back("tip " + toolTip);
    // The tip is updated whether or not the icon is shown.
    tip = toolTip;
}

void FakeNotifyIcon::Destroy() {
    calls.push_back("destroy");
    // The tip is kept after removal, so IconTip still reports the last text.
    shown = false;
}

void FakeNotifyIcon::PopUpMenu() {
    calls.push_back("menu");
}

std::vector<std::string> Scenario::Log() const {
    // When the file does not exist yet, the stream fails and the result is empty. The trailing
    // '\r' is stripped so that CRLF and LF logs compare alike. Lines shorter than kLogStampLength
    // are kept whole.
    std::ifstream in(dir_ / "TAVR.DBG", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.size() >= kLogStampLength ? line.substr(kLogStampLength) : line);
    }
    return lines;
}

std::vector<std::string> Scenario::LogSinceMark() const {
    std::vector<std::string> lines = Log();
    // min() guards against a log that is now shorter than the mark. With no mark set, the whole
    // log is returned.
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, lines.size())));
    return lines;
}

// Names: Status(i) and Mini.Status(i) give the digits shown ("07", " 0:00"), with ".Tag" the
// Tag; CDStatus, TrackTitle, Caption, ToolTip; menu items by their names ("Eject,enabled");
// YCDMode(i) and YDisplay(i) back colours, YCDMControl(i) fore colours ("&H00C000");
// Control(i) and Mini.Control(i) faces ("Active(90)"); Jump ("T=10 C=3"); the state
// CurrentTrack, Paused, DiscPresent, ReloadPending, PlayMode, PlayCycle, TrackCount, DiscLength,
// StartTrack, Selected ("2,3,7"); the drive's Mode, Position, UpdateInterval, LastCommand.
std::string Scenario::Value(const std::string& name) const {
    const Panel& panel = player_->GetPanel();
    const PlayerState& s = player_->State();
    const DiscRecord& disc = s.CurrentDisc;
    // The drive's Mode, Position, UpdateInterval and Commands are called through this non-const
    // reference.
    auto& drive = const_cast<ScriptedDrive&>(drive_);

    // Both status arrays share one lookup; only the first two Mini.Status boxes can be addressed.
    // A trailing ".Tag" is stripped before matching. For example, "Status(2).Tag" becomes base
    // "Status(2)", i is 2, and boxes[2].Tag is returned; without the suffix, the shown text is
    // returned instead.
    for (const auto& [prefix, boxes] :
         {std::pair<std::string, const PanelBox*>{"Status", panel.Status.data()},
          {"Mini.Status", panel.MiniStatus.data()}}) {
        const std::size_t count = prefix == "Status" ? panel.Status.size() : 2;
        const std::string base =
            name.size() > 4 && name.ends_with(".Tag") ? name.substr(0, name.size() - 4) : name;
        const int i = IndexIn(base, prefix);
        if (i >= 0 && static_cast<std::size_t>(i) < count)
            return base == name ? ShownText(boxes[i]) : boxes[i].Tag;
    }
    if (name == "CDStatus") return panel.CDStatus;
    if (name == "TrackTitle") return panel.TrackTitle;
    if (name == "Caption") return panel.Caption;
    if (name == "ToolTip") return panel.ToolTip;
    // Each family checks its own bounds. An index out of range falls through the remaining checks
    // and ends in the unknown-name failure.
    if (int i = IndexIn(name, "mnuRemoteControl"); i >= 0 && i < 4)
        return Item(panel.mnuRemoteControl[i]);
    if (int i = IndexIn(name, "mnuRemotePlayMode"); i >= 0 && i < 5)
        return Item(panel.mnuRemotePlayMode[i]);
    if (name == "mnuRemotePlayCycle") return Item(panel.mnuRemotePlayCycle);
    if (name == "mnuRemoteTrackMenu") return Item(panel.mnuRemoteTrackMenu);
    if (name == "mnuRemotePlayModeMenu") return Item(panel.mnuRemotePlayModeMenu);
    if (name == "mnuRemoteTitleEdit") return Item(panel.mnuRemoteTitleEdit);
    if (name == "mnuRemoteMixer") return Item(panel.mnuRemoteMixer);
    if (name == "Icon") return icon_.shown ? "shown" : "none";
    if (name == "IconTip") return icon_.tip;
    if (int i = IndexIn(name, "YCDMode"); i >= 0 && i < 6)
        return Colour(panel.YCDMode[i].backColour);
    if (int i = IndexIn(name, "YCDMControl"); i >= 0 && i < 6)
        return Colour(panel.YCDMControl[i].foreColour);
    if (int i = IndexIn(name, "YDisplay"); i >= 0 && i < 3)
        return std::to_string(panel.YDisplay[i]);
    if (int i = IndexIn(name, "Control"); i >= 0 && i < 11) return Face(panel.Control[i]);
    if (int i = IndexIn(name, "Mini.Control"); i >= 0 && i < 4) return Face(panel.MiniControl[i]);
    if (name == "Jump")
        return "T=" + std::to_string(panel.Jump.trackCount) +
               " C=" + std::to_string(panel.Jump.currentTrack);
    if (name == "CurrentTrack") return std::to_string(s.CurrentTrack);
    if (name == "Paused") return std::to_string(s.Paused);
    if (name == "DiscPresent") return std::to_string(s.DiscPresent);
    if (name == "ReloadPending") return std::to_string(s.ReloadPending);
    if (name == "PlayMode") return std::to_string(disc.PlayMode);
    if (name == "PlayCycle") return std::to_string(disc.PlayCycle);
    if (name == "TrackCount") return std::to_string(disc.TrackCount);
    if (name == "DiscLength") return std::to_string(disc.DiscLength);
    if (name == "StartTrack") return std::to_string(disc.StartTrack);
    // Only tracks 1 to 40 are examined; the result is comma-joined with no spaces and empty when
    // nothing is selected.
    if (name == "Selected") {
        std::string list;
        for (int k = 1; k <= 40; ++k) {
            if (disc.Selected(k)) list += (list.empty() ? "" : ",") + std::to_string(k);
        }
        return list;
    }
    if (name == "Mode") return std::to_string(drive.Mode());
    if (name == "Position") return std::to_string(drive.Position());
    if (name == "UpdateInterval") return std::to_string(drive.UpdateInterval());
    // Returns the most recent drive command, or empty when none has been sent.
    if (name == "LastCommand") return drive.Commands().empty() ? "" : drive.Commands().back();
    ADD_FAILURE() << "unknown value name: " << name;
    return {};
}

std::string Scenario::RecordValue(const std::string& name) const {
    if (name == "records") return std::to_string(database_->RecordCount());
    // The record number is everything before the first dot. For example, "2.TrackTitles(3)" reads
    // record 2 and then field "TrackTitles(3)" with k equal to 3.
    const auto dot = name.find('.');
    if (dot == std::string::npos) {
        ADD_FAILURE() << "record value needs N.Field: " << name;
        return {};
    }
    const auto record = database_->ReadRecord(LongOfText(name.substr(0, dot)));
    // A record number past the stored records yields this text, so stories can assert that a
    // record is absent.
    if (!record) return "past the end";
    const std::string field = name.substr(dot + 1);
    if (field == "DiscLength") return std::to_string(record->DiscLength);
    if (field == "TrackCount") return std::to_string(record->TrackCount);
    if (field == "PlayMode") return std::to_string(record->PlayMode);
    if (field == "PlayCycle") return std::to_string(record->PlayCycle);
    if (field == "StartTrack") return std::to_string(record->StartTrack);
    if (field == "StartMode") return std::to_string(record->StartMode);
    if (field == "PlayCount") return std::to_string(record->PlayCount());
    if (field == "CDTitle") return TrimText(record->CDTitle);
    if (field == "CDArtist") return TrimText(record->CDArtist);
    if (field == "CDType") return std::to_string(record->CDType);
    // These indexed fields check only that the index is non-negative; no upper bound is applied
    // here.
    if (int k = IndexIn(field, "TrackTitles"); k >= 0) return record->TrackTitle(k);
    if (int k = IndexIn(field, "TrackArtists"); k >= 0) return record->TrackArtist(k);
    if (field == "Selected") {
        std::string list;
        for (int k = 1; k <= 40; ++k) {
            if (record->Selected(k)) list += (list.empty() ? "" : ",") + std::to_string(k);
        }
        return list;
    }
    if (int k = IndexIn(field, "TrackStarts"); k >= 0) return std::to_string(record->TrackStart(k));
    if (int k = IndexIn(field, "TrackLengths"); k >= 0)
        return std::to_string(record->TrackLength(k));
    if (int k = IndexIn(field, "Bookmarks"); k >= 0) return std::to_string(record->Bookmark(k));
    ADD_FAILURE() << "unknown record field: " << field;
    return {};
}

::testing::AssertionResult LogContains(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected) {
    // A greedy in-order match: each found line is consumed, so a duplicated expectation needs two
    // matching lines. For example, lines [A, B, C] satisfy [A, C] but not [C, A], which fails on A
    // after C has used up the scan. On failure, every line is listed in brackets.
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size()) {
            std::string all;
            for (const auto& line : lines)
                all += "\n  [" + line + "]";
            return ::testing::AssertionFailure()
                   << "log line not found in order: [" << want << "]; the log:" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

void RunStory(const Story& story) {
    // Every failure below is labelled with the story's name. The EXPECT macros let all checks run
    // even after an earlier mismatch.
    SCOPED_TRACE(story.name);
    Scenario scenario(story.ini, story.database);
    for (const std::string& step : story.steps)
        scenario.Step(step);
    // Only log lines written since the last "mark" step take part, or the whole log when the story
    // has no mark.
    EXPECT_TRUE(LogContains(scenario.LogSinceMark(), story.log));
    for (const auto& [name, value] : story.panel)
        EXPECT_EQ(scenario.Value(name), value) << name;
    for (const auto& [name, value] : story.records)
        EXPECT_EQ(scenario.RecordValue(name), value) << name;
}

}  // namespace tavr::testing
