// The scenario harness: a program directory with a tavr.ini and a TAVR.DAT, the scripted
// drive and the engine, driven by a small story language and checked against the session
// log (without time stamps), the panel and the database.
//
//   Story{"unknown disc plays track 1", kIni, {}, {"startup", "insert ten", "tick"},
//         {"ReadNewDisc: Unknown CD", "PlayTrack: Track  1"},
//         {{"CurrentTrack", "1"}, {"Mode", "526"}},
//         {{"records", "2"}, {"2.PlayCount", "0"}}}
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "playback/NotifyIcon.h"
#include "playback/Player.h"
#include "playback/testing/ScriptedDrive.h"
#include "shell/SessionLog.h"
#include "shell/Settings.h"
#include "titledb/TitleDatabase.h"

namespace tavr::testing {

// A tavr.ini for the stories: All In Order, Cyclic off, a status tick every 500 ms with a
// disc, 1000 ms without, 2000 ms after an eject, the tray icon on.
extern const char* const kIni;

// The discs the stories insert, by name:
//   ten     ten tracks of 3:00, 3:10, ..., 4:30 from 2001 ms
//   three   three tracks of 1 minute each
//   one     one audio track of 4 minutes
//   data    one track on a data disc, which never plays
//   fortytwo  42 tracks of 1 minute
//   album, compiled  three tracks with CD-Text (one performer, or a guest on track 2)
ScriptedDisc TestDisc(const std::string& name);
// The record the player stores for a test disc on first sight, with the given preferences.
DiscRecord TestRecord(const std::string& name, std::int16_t playMode = 1,
                      std::int16_t playCycle = 0);

// The blank-separated words of a story step.
std::vector<std::string> Words(const std::string& text);

using Expectations = std::vector<std::pair<std::string, std::string>>;

// A notification area that records what the engine does with its icon.
class FakeNotifyIcon : public NotifyIcon {
  public:
    bool Create(const std::string& toolTip) override;
    void SetToolTip(const std::string& toolTip) override;
    void Destroy() override;
    void PopUpMenu() override;

    bool trayAvailable = true;  // false: the desktop has no notification area
    bool shown = false;
    std::string tip;                 // the text the icon shows
    std::vector<std::string> calls;  // "create TIP", "tip TIP", "destroy", "menu"
};

struct Story {
    std::string name;
    std::string ini;
    std::vector<DiscRecord> database;  // records 2, 3, ... of TAVR.DAT
    std::vector<std::string> steps;
    std::vector<std::string> log;  // lines expected in this order; other lines may stand between
    Expectations panel;            // Scenario::Value names
    Expectations records;          // Scenario::RecordValue names
};

class Scenario {
  public:
    explicit Scenario(const std::string& ini, const std::vector<DiscRecord>& database = {},
                      ScriptedDrive::Options options = {});
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // The engine's part of start-up, in the shell's order.
    void StartUp();

    // One step of a story:
    //   startup | insert DISC | playing DISC FROM TO (before start-up: the drive already plays)
    //   tick [N] | run MS | open | close | take
    //   eject | stop | pause (the device commands as the transport buttons give them)
    //   mode V | cycle | playtrack N | restart | from MS | skipto MS | first | last | showtrack
    //   editor open|close | reload | mini 0|1 | minimized 0|1 | titlebar 0|1 | updatedisc
    //   draws R... (the next random draws) | mark (log expectations start here)
    //   control N (CDControl) | icon B (NotifyIconCallBack) | shutdown (the icon removed)
    void Step(const std::string& step);

    // Session-log lines without their time stamp: all, or those since the last "mark".
    std::vector<std::string> Log() const;
    std::vector<std::string> LogSinceMark() const;
    // A value of the panel, the player state or the drive, as text (see Scenario.cpp).
    std::string Value(const std::string& name) const;
    // "records" (complete records, record 1 included) or "N.Field" of record N.
    std::string RecordValue(const std::string& name) const;

    Player& player() { return *player_; }
    ScriptedDrive& drive() { return drive_; }
    TitleDatabase& database() { return *database_; }
    const std::filesystem::path& dir() const { return dir_; }
    FakeNotifyIcon& icon() { return icon_; }
    // Windows the engine asked to switch to (SwitchPlayer's argument), in order.
    const std::vector<int>& switches() const { return switches_; }

  private:
    std::filesystem::path dir_;
    ScriptedDrive drive_;
    FakeNotifyIcon icon_;
    std::vector<int> switches_;
    std::unique_ptr<Settings> settings_;
    SessionLog log_;
    std::unique_ptr<TitleDatabase> database_;
    std::unique_ptr<Player> player_;
    std::vector<double> draws_;
    std::size_t nextDraw_ = 0;
    std::size_t mark_ = 0;
};

// Runs a story with gtest expectations.
void RunStory(const Story& story);

// Whether `expected` appears in `lines` in order (other lines may stand between); on failure
// the message names the first line not found.
::testing::AssertionResult LogContains(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected);

}  // namespace tavr::testing
