// Thousands of random commands, discs, trays and ticks against the scripted drive. The run
// must end without a crash or a sanitizer report, with the player's state in range and a
// title database that is still well formed.
//
// The seed is fixed; TAVR_RANDOM_SEED=<number> replays a run, TAVR_RANDOM_SEED=fresh draws a
// new one (printed, so a failing run can be replayed). TAVR_RANDOM_STEPS sets the length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "Scenario.h"

namespace tavr::testing {
namespace {

// Default seed when TAVR_RANDOM_SEED is unset or empty, so every plain run replays the same
// sequence.
constexpr std::uint64_t kFixedSeed = 20261213;

// Unset or empty gives kFixedSeed; "fresh" joins two 32-bit random_device values into one 64-bit
// seed; any other text is parsed as base 10, and text with no leading digits yields 0.
std::uint64_t RunSeed() {
    const char* text = std::getenv("TAVR_RANDOM_SEED");
    if (text == nullptr || *text == '\0') return kFixedSeed;
    if (std::string(text) == "fresh") {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    return std::strtoull(text, nullptr, 10);
}

// Default 4000 steps; atoi gives 0 for non-numeric text, and a zero or negative count makes the
// main loop run no steps.
int RunSteps() {
    const char* text = std::getenv("TAVR_RANDOM_STEPS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 4000;
}

// Every random decision of the run comes from this one engine, so a seed reproduces the same
// sequence only as long as the order of calls stays the same.
class Dice {
  public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    // Inclusive at both ends; low must not exceed high.
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    // Compares a draw from [0, 1) with p, so Chance(0) is never true and Chance(1) always is.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine_) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(Between(0, static_cast<int>(items.size()) - 1))];
    }
    std::mt19937_64& engine() { return engine_; }

  private:
    std::mt19937_64 engine_;
};

ScriptedDisc RandomDisc(Dice& dice) {
    // Track counts include zero, values around the 40-slot record limit and far beyond it; each
    // track lasts 4 s to 400 s, and about one disc in ten is marked not audio.
    const int tracks = dice.Pick(std::vector<int>{0, 1, 2, 9, 10, 38, 39, 40, 41, 45, 99});
    std::vector<std::int32_t> lengths;
    for (int k = 0; k < tracks; ++k)
        lengths.push_back(dice.Between(4000, 400000));
    ScriptedDisc disc = ScriptedDisc::FromLengths(lengths, dice.Between(150, 3000));
    disc.audio = !dice.Chance(0.1);
    return disc;
}

// Records with values a damaged or hand-edited file can hold, for discs the run inserts.
std::vector<DiscRecord> OddRecords(const std::vector<ScriptedDisc>& pool) {
    // Every second disc (indices 0, 2, 4, ...) gets a record, and i / 2 % 6 walks six rows of
    // values: i = 0 gives TrackCount 1000, PlayMode 7, PlayCycle 5, StartTrack 1000 and StartMode
    // 0.
    std::vector<DiscRecord> records;
    for (std::size_t i = 0; i < pool.size(); i += 2) {
        const ScriptedDisc& disc = pool[i];
        // Skipping discs without a positive length keeps these records within CheckDatabase's rule
        // that DiscLength is positive.
        if (disc.length <= 0) continue;
        DiscRecord r;
        r.DiscLength = disc.length;
        r.TrackCount = std::vector<std::int32_t>{1000, -3, 39, 40, 0, 5}[i / 2 % 6];
        r.PlayMode = static_cast<std::int16_t>(std::vector<int>{7, -1, 3, 4, 2, 0}[i / 2 % 6]);
        r.PlayCycle =
            static_cast<std::int16_t>(std::vector<int>{5, -1, 0, 1, -32768, 0}[i / 2 % 6]);
        r.StartTrack =
            static_cast<std::int16_t>(std::vector<int>{1000, -4, 39, 0, 32767, 2}[i / 2 % 6]);
        r.StartMode = static_cast<std::int16_t>(i / 2 % 2);
        // Across the 40 slots, every seventh start is pushed 2^30 past the disc's own start, every
        // fifth length is -1 and the others are the int32 maximum, and every third track is
        // selected.
        for (int k = 1; k <= 40; ++k) {
            r.SetTrackStart(k, disc.TrackStart(k) + (k % 7 == 0 ? 1 << 30 : 0));
            r.SetTrackLength(k, k % 5 == 0 ? -1 : std::numeric_limits<std::int32_t>::max());
            r.SetSelected(k, k % 3 == 0);
        }
        // The play count alternates between the int32 maximum and 3; bookmarks 1 and 8 get a
        // negative and the maximum value, and the title carries leading and trailing spaces.
        r.SetPlayCount(i / 2 % 2 ? std::numeric_limits<std::int32_t>::max() : 3);
        r.SetBookmark(1, -5);
        r.SetBookmark(8, std::numeric_limits<std::int32_t>::max());
        r.CDTitle = "  Odd title  ";
        records.push_back(r);
    }
    return records;
}

// PlayMode spans -1 to 7, so out-of-range stored modes reach the player; the interval settings
// include 0.
std::string RandomIni(Dice& dice) {
    std::string ini = "[Settings]\nInstalled=1\n[CDPlayer]\n";
    ini += "PlayMode=" + std::to_string(dice.Between(-1, 7)) + "\n";
    ini += "PlayCycle=" + std::to_string(dice.Pick(std::vector<int>{0, -1, 1, 5})) + "\n";
    ini += "TimeInterval=" + std::to_string(dice.Pick(std::vector<int>{0, 200, 500, 1000})) + "\n";
    ini += "OpenTimeInterval=" + std::to_string(dice.Pick(std::vector<int>{0, 300, 1000})) + "\n";
    ini += "DelayTimeInterval=2000\nTitleBar=" + std::to_string(dice.Between(0, 1)) + "\n";
    ini += "[Windows]\nTrayIcon=" + std::to_string(dice.Between(0, 1)) + "\n";
    return ini;
}

// ASSERT_* here only returns from this helper, which is why the main loop checks HasFatalFailure
// afterwards to stop the run.
void CheckState(const Player& player) {
    const PlayerState& s = player.State();
    ASSERT_GE(s.CurrentDisc.TrackCount, 0);
    ASSERT_LE(s.CurrentDisc.TrackCount, kMaxTracks);
    ASSERT_GE(player.GetPanel().Jump.trackCount, 0);
    ASSERT_LE(player.GetPanel().Jump.trackCount, kMaxTracks);
    ASSERT_TRUE(s.Paused == kTrue || s.Paused == kFalse);
    ASSERT_TRUE(s.DiscPresent == kTrue || s.DiscPresent == kFalse);
}

// The file as a whole: complete records, record 1 zero, every disc record within the
// record's limits, one record per disc, and the records the player built itself consistent.
void CheckDatabase(const std::filesystem::path& file, const std::set<std::int32_t>& oddLengths,
                   const std::map<std::int32_t, int>& trackCounts) {
    // A size that is not a whole number of records fails first; a file with no records leaves
    // nothing more to check.
    const auto size = std::filesystem::file_size(file);
    ASSERT_EQ(size % kRecordLength, 0u);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    const std::size_t records = size / kRecordLength;
    if (records == 0) return;
    // The first record, at offset 0, must be all zero bytes.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRecordLength); ++i)
        ASSERT_EQ(bytes[i], 0) << "record 1 byte " << i;

    std::set<std::int32_t> seen;
    // Record n starts at (n - 1) * kRecordLength, so record 2 begins at kRecordLength; each disc
    // length may appear only once across the file.
    for (std::size_t n = 2; n <= records; ++n) {
        SCOPED_TRACE(::testing::Message() << "record " << n);
        const DiscRecord r = DecodeRecord(std::span<const std::uint8_t, kRecordLength>(
            bytes.data() + (n - 1) * kRecordLength, kRecordLength));
        ASSERT_GT(r.DiscLength, 0);
        ASSERT_TRUE(seen.insert(r.DiscLength).second) << "two records for " << r.DiscLength;
        ASSERT_GE(r.TrackCount, 0);
        ASSERT_LE(r.TrackCount, kMaxTracks);
        ASSERT_GE(r.PlayCount(), 0);
        for (int k = 1; k <= 40; ++k)
            ASSERT_TRUE(r.TrackSelected[k - 1] == 0 || r.TrackSelected[k - 1] == -1);
        // Records not preloaded as odd ones must match the drive: a track count capped at
        // kMaxTracks, and the slot after the last track holding the disc end TrackStart(1) +
        // DiscLength, summed in 64 bits so large values cannot overflow.
        if (oddLengths.count(r.DiscLength) == 0) {
            // Built by the player from the drive's table of contents.
            const auto tracks = trackCounts.find(r.DiscLength);
            ASSERT_NE(tracks, trackCounts.end()) << "a length no disc has";
            ASSERT_EQ(r.TrackCount, std::min(tracks->second, kMaxTracks));
            ASSERT_EQ(r.TrackStart(r.TrackCount + 1),
                      static_cast<std::int64_t>(r.DiscLength) + r.TrackStart(1));
            ASSERT_TRUE(r.StartMode == 0 || r.StartMode == 1);
        }
    }
}

TEST(RandomRun, EndsWithAValidDatabase) {
    // The seed is printed, stored as a test property and attached to every failure message, so a
    // failing run can be replayed with TAVR_RANDOM_SEED.
    const std::uint64_t seed = RunSeed();
    const int steps = RunSteps();
    std::cout << "random run: seed " << seed << ", " << steps << " steps\n";
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(::testing::Message() << "TAVR_RANDOM_SEED=" << seed);
    Dice dice(seed);

    // The five fixed test discs come first and random ones fill up to 14; a disc whose length is
    // already in trackCounts is dropped, so the map keeps the first disc's track count for
    // CheckDatabase.
    std::vector<ScriptedDisc> pool = {TestDisc("ten"), TestDisc("three"), TestDisc("one"),
                                      TestDisc("data"), TestDisc("fortytwo")};
    while (pool.size() < 14)
        pool.push_back(RandomDisc(dice));
    // Two discs of one length are one disc to the database; keep the first of each length.
    std::map<std::int32_t, int> trackCounts;
    std::vector<ScriptedDisc> discs;
    for (const ScriptedDisc& disc : pool) {
        if (trackCounts.count(disc.length)) continue;
        trackCounts[disc.length] = static_cast<int>(disc.trackStarts.size());
        discs.push_back(disc);
    }
    // Odd records are built from the deduplicated list, so every odd record's length belongs to a
    // disc the run can insert.
    const std::vector<DiscRecord> odd = OddRecords(discs);
    std::set<std::int32_t> oddLengths;
    for (const DiscRecord& r : odd)
        oddLengths.insert(r.DiscLength);

    ScriptedDrive::Options options;
    // Half the runs have the drive report stop mode after a pause command, and about 30% add a
    // 1500 ms spin-up.
    options.pauseMode = dice.Chance(0.5) ? kModeStop : kModePause;
    options.spinUpMs = dice.Chance(0.3) ? 1500 : 0;
    Scenario s(RandomIni(dice), odd, options);
    Player& player = s.player();
    ScriptedDrive& drive = s.drive();

    // The player's draws come from the run's seed; now and then a scripted source misbehaves.
    UniformRandom uniform(seed ^ 0x9E3779B97F4A7C15ull);
    player.SetRandomSource([&] {
        if (dice.Chance(0.02)) return dice.Pick(std::vector<double>{1.0, -0.25, 3.0});
        return uniform();
    });
    // About 70% of runs start with a disc already in the drive.
    if (dice.Chance(0.7)) drive.InsertDisc(dice.Pick(discs));
    s.StartUp();

    for (int step = 0; step < steps; ++step) {
        // The roll picks one action by fixed weights: 0-24 tick, 25-34 advance, then narrow bands
        // for tray, drive and player calls, and 89-99 tick again; playing is read before the
        // action so the transport branch decides from the prior state.
        const int roll = dice.Between(0, 99);
        const bool playing = drive.Mode() == kModePlay;
        if (roll < 25) {
            drive.Tick();
        } else if (roll < 35) {
            // Most advances are under 20 s; 30% jump up to 900 s, long enough to run past track
            // and disc ends.
            drive.Advance(dice.Chance(0.3) ? dice.Between(0, 900000) : dice.Between(0, 20000));
        } else if (roll < 38) {
            drive.OpenTray();
        } else if (roll < 40) {
            drive.CloseTray();
        } else if (roll < 41) {
            drive.TakeDisc();
        } else if (roll < 45) {
            drive.InsertDisc(dice.Pick(discs));
        } else if (roll < 48) {
            // Commands set on the drive directly, bypassing the player, with notification
            // requested, so the player must cope with modes it did not ask for.
            drive.SetNotify(true);
            drive.SetWait(true);
            drive.SetCommand("eject");
        } else if (roll < 50) {
            drive.SetNotify(true);
            drive.SetCommand("stop");
        } else if (roll < 52) {
            drive.SetFrom(drive.Position());
            drive.SetCommand("pause");
        } else if (roll < 54) {
            // Indexes from -2 to 8 include values below 0 and above 5.
            player.ModeLampClick(static_cast<int>(dice.Between(-2, 8)));
        } else if (roll < 55) {
            player.ToggleCycle();
        } else if (roll < 59) {
            player.PlayTrack(static_cast<std::int16_t>(dice.Between(-5, 45)));
        } else if (roll < 61) {
            player.RestartPlay();
        } else if (roll < 63) {
            player.CDSkipTo(dice.Between(-100000, 3000000));
        } else if (roll < 64) {
            player.PlayFirst();
        } else if (roll < 65) {
            player.PlayLast();
        } else if (roll < 70) {
            // Previous, Next and Play as the transport carries them out.
            const int which = dice.Between(0, 2);
            // Previous, Next or Play chooses a track; while playing, or for Play, that track is
            // played, while stopped Previous and Next only move to its start through CDSkipTo, and
            // no choice means nothing happens.
            const auto track = which == 0   ? player.ChoosePreviousTrack(playing)
                               : which == 1 ? player.ChooseNextTrack(playing)
                                            : player.ChoosePlayTrack(playing);
            if (track && (playing || which == 2)) {
                player.PlayTrack(static_cast<std::int16_t>(*track));
            } else if (track) {
                player.CDSkipTo(player.State().CurrentDisc.TrackStart(*track));
            }
        } else if (roll < 72) {
            player.ShowTrack();
        } else if (roll < 74) {
            player.SetTitleEditorOpen(dice.Chance(0.5));
        } else if (roll < 75) {
            player.SetReloadPending();
        } else if (roll < 77) {
            player.SetMiniMode(static_cast<std::int16_t>(dice.Between(0, 1)));
        } else if (roll < 78) {
            player.SetMainWindowMinimized(dice.Chance(0.3));
        } else if (roll < 79) {
            player.SetTitleBar(static_cast<std::int16_t>(dice.Between(0, 1)));
        } else if (roll < 81) {
            player.UpdateDisc();
        } else if (roll < 83) {
            // Any value from -1 to 100 is cast to DisplayItem; half the calls pass a number from
            // -5000000 to 5000000, the rest a status word, an empty string or "x".
            const auto item = static_cast<DisplayItem>(dice.Between(-1, 100));
            if (dice.Chance(0.5))
                player.ShowItem(item, dice.Between(-5000000, 5000000));
            else
                player.ShowItem(item, dice.Pick(std::vector<std::string>{
                                          "Playing", "Paused", "Stopped", "Loaded", "Not Ready",
                                          "NonAudio", "Empty", "", "x"}));
        } else if (roll < 84) {
            // Arbitrary From and To values, including negatives and ones past any disc end, before
            // a play or seek.
            drive.SetFrom(dice.Between(-1000, 3000000));
            drive.SetTo(dice.Between(-1000, 3000000));
            drive.SetNotify(dice.Chance(0.5));
            drive.SetCommand(dice.Chance(0.5) ? "play" : "seek");
        } else if (roll < 85) {
            drive.ForceDoorOpen();
        } else if (roll < 86) {
            drive.CloseDoor();
        } else if (roll < 88) {
            player.ReadNewDisc();
        } else if (roll < 89) {
            player.EmptyCD();
        } else {
            drive.Tick();
        }
        // Pending notifications are delivered after every action and the state is checked then, so
        // a bad state fails at the step that caused it.
        drive.DeliverPending();
        CheckState(player);
        if (::testing::Test::HasFatalFailure()) return;
    }

    // Every disc once more through the drive, so every record read gets written back.
    player.SetTitleEditorOpen(false);
    for (const ScriptedDisc& disc : discs) {
        drive.InsertDisc(disc);
        // Two seconds exceed the 1500 ms spin-up; two ticks let the player read the disc, and
        // opening the tray with two more ticks lets it finish before the next disc goes in.
        drive.Advance(2000);  // past any spin-up
        drive.Tick();
        drive.Tick();
        drive.OpenTray();
        drive.Tick();
        drive.Tick();
    }
    CheckDatabase(s.dir() / "TAVR.DAT", oddLengths, trackCounts);

    // The run went through the paths that matter, not around them.
    std::map<std::string, int> seen;
    // rfind(key, 0) == 0 is a prefix test; all seven keys are counted and printed, and the five
    // checked below must each occur at least once, so a run that never identified, met an unknown
    // disc, cleared, rewrote or ended play fails.
    for (const std::string& line : s.Log()) {
        for (const char* key : {"ReadNewDisc: Identified CD", "ReadNewDisc: Unknown CD",
                                "EmptyCD: Clearing CD Display", "UpdateDisc: Rewritten",
                                "  CDEnded: Play, PlayMode:", "CDSkipTo: Stopped", "PlayTrack:"})
            if (line.rfind(key, 0) == 0) ++seen[key];
    }
    for (const auto& [key, count] : seen)
        std::cout << "  " << count << " x " << key << "\n";
    EXPECT_GT(seen["ReadNewDisc: Identified CD"], 0);
    EXPECT_GT(seen["ReadNewDisc: Unknown CD"], 0);
    EXPECT_GT(seen["EmptyCD: Clearing CD Display"], 0);
    EXPECT_GT(seen["UpdateDisc: Rewritten"], 0);
    EXPECT_GT(seen["  CDEnded: Play, PlayMode:"], 0);
}

}  // namespace
}  // namespace tavr::testing
