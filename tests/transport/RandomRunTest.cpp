// A long random run: discs come and go, time passes, and a user presses every command, key,
// grid cell, lamp and menu entry, in any state and with any arguments. The run must end without
// a crash (the engine here is built with bounds-checked containers, and the test also runs
// under the sanitizers), with the player's state in range after every step, and with a title
// database whose every record is sound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "TransportScenario.h"

namespace tavr::testing {
namespace {

// Discs of every size a drive may report, data discs among them, each length once.
std::vector<ScriptedDisc> DiscPool(std::mt19937_64& rng) {
    // The five named test discs come first. When lengths are deduplicated below, they win over any
    // generated disc of the same length.
    std::vector<ScriptedDisc> pool = {TestDisc("ten"), TestDisc("three"), TestDisc("one"),
                                      TestDisc("data"), TestDisc("fortytwo")};
    // Track counts from an empty disc up past 40, plus a 99-track disc. Each size gets one
    // generated disc.
    const int sizes[] = {0, 1, 2, 9, 38, 39, 40, 41, 99};
    for (int tracks : sizes) {
        std::vector<std::int32_t> lengths;
        for (int k = 0; k < tracks; ++k)
            lengths.push_back(std::uniform_int_distribution<std::int32_t>(4000, 400000)(rng));
        ScriptedDisc disc = ScriptedDisc::FromLengths(
            lengths, std::uniform_int_distribution<std::int32_t>(150, 3000)(rng));
        // Sizes with tracks % 4 == 1 become data discs: here those are 1, 9 and 41. All the other
        // sizes stay audio.
        disc.audio = tracks % 4 != 1;
        pool.push_back(disc);
    }
    // The database keys records by disc length, and the final check rejects two records for the
    // same length. So only the first disc of each length is kept.
    std::vector<ScriptedDisc> unique;
    std::set<std::int32_t> lengths;
    for (const ScriptedDisc& disc : pool) {
        if (lengths.insert(disc.length).second) unique.push_back(disc);
    }
    return unique;
}

// Records as a damaged or hand-edited file may hold them: track counts beyond the record,
// modes and Cyclic values the player never writes, track tables off the disc, stray flags and
// bookmarks. Every other disc of the pool gets one.
std::vector<DiscRecord> OddRecords(const std::vector<ScriptedDisc>& pool) {
    std::vector<DiscRecord> records;
    // Only every other disc gets an odd record. The variant v cycles through the six columns
    // below: i = 0, 2, 4 give v = 0, 1, 2, and i = 12 starts over at 0.
    for (std::size_t i = 0; i < pool.size(); i += 2) {
        const ScriptedDisc& disc = pool[i];
        // Discs without a positive length get no record; the final check requires every stored
        // length to be positive.
        if (disc.length <= 0) continue;
        const std::size_t v = i / 2 % 6;
        DiscRecord r;
        r.DiscLength = disc.length;
        // Six track counts: 1000 and -3 lie outside any record, 0 is empty, and 39, 40 and 5 are
        // in between.
        r.TrackCount = std::vector<std::int32_t>{1000, -3, 39, 40, 0, 5}[v];
        r.PlayMode = static_cast<std::int16_t>(std::vector<int>{7, -1, 3, 4, 32767, 0}[v]);
        // Through std::int16_t, -32768 is the lowest value the field can hold.
        r.PlayCycle = static_cast<std::int16_t>(std::vector<int>{5, -1, 0, 1, -32768, -1}[v]);
        r.StartTrack = static_cast<std::int16_t>(std::vector<int>{1000, -4, 39, 0, 32767, 2}[v]);
        for (int k = 1; k <= 40; ++k) {
            // Every seventh start is pushed 1 << 30 past the disc's real start. Track 7, for
            // example, lands far beyond the disc's end.
            r.SetTrackStart(k, disc.TrackStart(k) + (k % 7 == 0 ? 1 << 30 : 0));
            // Every fifth track length is -1; every other track length is the int32 maximum.
            r.SetTrackLength(k, k % 5 == 0 ? -1 : std::numeric_limits<std::int32_t>::max());
            // Flags are -1 when k is divisible by 3, otherwise 7 when divisible by 4, else 0. So k
            // = 12 gives -1, k = 4 gives 7 and k = 5 gives 0. The 7 is one of the values the
            // player's own records must never hold.
            r.TrackSelected[static_cast<std::size_t>(k - 1)] =
                static_cast<std::int16_t>(k % 3 == 0   ? -1
                                          : k % 4 == 0 ? 7
                                                       : 0);
        }
        r.SetPlayCount(3);
        // Bookmarks: one negative, the two int32 extremes, and one 300 before the start of track
        // 2.
        r.SetBookmark(1, -5);
        r.SetBookmark(2, std::numeric_limits<std::int32_t>::max());
        r.SetBookmark(3, std::numeric_limits<std::int32_t>::min());
        r.SetBookmark(4, disc.TrackStart(2) - 300);
        records.push_back(r);
    }
    return records;
}

// Builds a settings file text. The choices include values outside the player's own range, such as
// PlayMode -1 and 7, and PlayCycle 1 and 5, as well as zero intervals.
std::string RandomIni(std::mt19937_64& rng) {
    // Picks one of the given values uniformly and returns it as decimal text.
    auto pick = [&rng](std::vector<int> values) {
        return std::to_string(
            values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)]);
    };
    return "[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=" + pick({-1, 0, 1, 2, 3, 4, 7}) +
           "\nPlayCycle=" + pick({0, -1, 1, 5}) + "\nTimeInterval=" + pick({0, 200, 500}) +
           "\nOpenTimeInterval=" + pick({0, 300, 1000}) +
           "\nDelayTimeInterval=2000\nTitleBar=" + pick({0, 1}) +
           "\n[Windows]\nTrayIcon=" + pick({0, 1}) + "\n";
}

// Drives one scenario with weighted random actions. It holds a reference, so the scenario must
// outlive the user.
class RandomUser {
  public:
    RandomUser(TransportScenario& t, std::uint64_t seed, std::vector<ScriptedDisc> discs)
        : t_(t), rng_(seed), discs_(std::move(discs)) {}

    // A draw from 0 to 99 picks the action, with these weights: disc insert 6, cd command 18, key
    // 16, grid click 18, routed control 7, run 8, tick 8, and smaller shares for the rest. The
    // user therefore spends most of its time pressing rather than waiting.
    void Act() {
        const int pick = Int(0, 99);
        Player& p = t_.player();
        if (pick < 6) {
            t_.drive().InsertDisc(
                discs_[static_cast<std::size_t>(Int(0, static_cast<int>(discs_.size()) - 1))]);
        } else if (pick < 9) {
            t_.Step("open");
        } else if (pick < 11) {
            t_.Step("close");
        } else if (pick < 12) {
            t_.Step("take");
        } else if (pick < 20) {
            // One run in four lasts up to 250000; the others last up to 5000.
            t_.Step("run " + std::to_string(Int(0, 3) == 0 ? Int(0, 250000) : Int(0, 5000)));
        } else if (pick < 28) {
            t_.Step("tick");
        } else if (pick < 46) {
            // One cd step in ten takes an index from -3 to 20, outside the usual 0 to 12.
            t_.Step("cd " + std::to_string(Int(0, 9) == 0 ? Int(-3, 20) : Int(0, 12)));
        } else if (pick < 62) {
            static const int kKeys[] = {27, 32, 37, 38, 39, 40, 48, 49, 50, 51, 52, 53,
                                        54, 55, 56, 57, 67, 76, 77, 81, 83, 84, 88, 115};
            // One key in four is any code from 0 to 300. The rest come from the fixed list, and
            // Int(0, 23) reaches all 24 of its entries.
            const int key = Int(0, 3) == 0 ? Int(0, 300) : kKeys[Int(0, 23)];
            // The key goes straight to HandleKey rather than through a step. One time in four the
            // modifiers are drawn from -8 to 15, past any real flag sum.
            p.HandleKey(key, Int(0, 3) == 0 ? Int(-8, 15) : Int(0, 7));
        } else if (pick < 80) {
            Click(p);
        } else if (pick < 84) {
            t_.Step("toggle " + std::to_string(Int(-1, 3)));
        } else if (pick < 85) {
            t_.Step("aux " + std::to_string(Int(0, 2)));
        } else if (pick < 92) {
            Route(p);
        } else if (pick < 95) {
            t_.Step("mode " + std::to_string(Int(-1, 6)));
        } else if (pick < 96) {
            t_.Step("editor close");  // the editor closed by its own means
        } else if (pick < 97) {
            p.MixerClosed();
        } else if (pick < 98) {
            t_.Step("reload");
        } else {
            // The window in use: the small player, or the full one minimized.
            t_.Step((Int(0, 1) == 0 ? "mini " : "minimized ") + std::to_string(Int(0, 1)));
        }
        // Runs after every action, so no drive notification is left waiting into the next step or
        // its state check.
        t_.drive().DeliverPending();
    }

  private:
    // Inclusive at both ends, as std::uniform_int_distribution is: Int(1, 2) yields 1 or 2.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Half-open: hi itself is never returned.
    double Real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    void Click(Player& p) {
        // Five times in six the button is 1 or 2; otherwise it is anything from 0 to 7.
        const int button = Int(0, 5) == 0 ? Int(0, 7) : Int(1, 2);
        float x = 0, y = 0;
        // Cases 0 and 1 both aim at a grid cell, so half the clicks hit one of the 48 cells
        // exactly.
        switch (Int(0, 3)) {
            case 0:
            case 1: {
                const int cell = Int(1, 48);
                x = CellX(cell);
                y = CellY(cell);
                break;
            }
            case 2:
                // A point anywhere with x from -60 to 420 and y from -5 to 20, negative
                // coordinates included.
                x = static_cast<float>(Real(-60, 420));
                y = static_cast<float>(Real(-5, 20));
                break;
            default: {
                // Values no real mouse gives: NaN, both infinities, ±1e30, the smallest denormal
                // and negative zero.
                const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::denorm_min(),
                                     -0.0f};
                x = odd[Int(0, 6)];
                y = odd[Int(0, 6)];
                break;
            }
        }
        p.JumpMouseDown(button, Int(0, 7), x, y);
    }

    void Route(Player& p) {
        // One index in five is drawn from ±100000. The rest run from -1 to 13, one step past each
        // end of the usual range.
        const int index = Int(0, 4) == 0 ? Int(-100000, 100000) : Int(-1, 13);
        // Fifteen outcomes. Draw 14 falls to default and only cancels an exit.
        switch (Int(0, 14)) {
            case 0:
                p.ControlClick(index);
                break;
            case 1:
                // Double-clicks take their own narrower index, from -1 to 11.
                p.ControlDoubleClick(Int(-1, 11));
                break;
            case 2:
                p.MenuRemoteControl(index);
                break;
            case 3:
                p.MenuRemoteTrack(index);
                break;
            case 4:
                p.MenuRemotePlayMode(index);
                break;
            case 5:
                p.MenuRemotePlayCycle();
                break;
            case 6:
                p.ModeLampClick(index);
                break;
            case 7:
                p.MenuRemoteTitleEdit();
                break;
            case 8:
                p.MenuRemoteMixer();
                break;
            case 9:
                p.DisplayDoubleClick();
                break;
            case 10:
                p.LampClick(index);
                break;
            case 11:
                p.VolumeRightPress();
                break;
            case 12:
                p.BackgroundRightPress();
                break;
            case 13:
                p.MenuRemoteExit();
                // Exit is always followed by ExitCancelled within the same action.
                p.ExitCancelled();
                break;
            default:
                p.ExitCancelled();
                break;
        }
    }

    TransportScenario& t_;
    // Seeded with the same value as the test's own engine, but it is a separate engine, so the
    // user's draws do not shift the disc pool or the ini.
    std::mt19937_64 rng_;
    std::vector<ScriptedDisc> discs_;
};

// Checks done after every step. Paused and DiscPresent are flags that only 0 or -1 may take.
void ExpectStateInRange(const PlayerState& s) {
    EXPECT_GE(s.CurrentTrack, 0);
    EXPECT_LE(s.CurrentTrack, kMaxTracks);
    EXPECT_GE(s.CurrentDisc.TrackCount, 0);
    EXPECT_LE(s.CurrentDisc.TrackCount, kMaxTracks);
    EXPECT_TRUE(s.Paused == 0 || s.Paused == -1) << s.Paused;
    EXPECT_TRUE(s.DiscPresent == 0 || s.DiscPresent == -1) << s.DiscPresent;
}

// The file as a whole: complete records, one per disc, every one within the record's limits;
// the records the player built itself also hold only its own flag and bookmark values.
void ExpectSoundDatabase(const TitleDatabase& database, const std::set<std::int32_t>& oddLengths,
                         const std::map<std::int32_t, int>& trackCounts) {
    // A size that is not a whole number of records would mean a partly written record.
    const auto size = std::filesystem::file_size(database.Path());
    EXPECT_EQ(size % kRecordLength, 0u) << size;
    const std::int32_t count = database.RecordCount();
    EXPECT_GE(count, 2);
    std::set<std::int32_t> keys;
    // Records are read from 2 on; record 1 is not checked here.
    for (std::int32_t n = 2; n <= count; ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const auto record = database.ReadRecord(n);
        ASSERT_TRUE(record.has_value());
        EXPECT_GT(record->DiscLength, 0);
        // Lengths are the lookup key, so a length seen twice means two records for one disc.
        EXPECT_TRUE(keys.insert(record->DiscLength).second) << "a disc stored twice";
        EXPECT_GE(record->TrackCount, 0);
        EXPECT_LE(record->TrackCount, kMaxTracks);
        EXPECT_GE(record->PlayCount(), 0);
        // A lookup by this record's length must land on this very record number.
        const auto found = database.FindDisc(record->DiscLength);
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.recordNo, n);
        // Planted records are only held to the general limits above. Their flags and bookmarks are
        // the test's own odd values.
        if (oddLengths.count(record->DiscLength) != 0) continue;
        const auto tracks = trackCounts.find(record->DiscLength);
        ASSERT_NE(tracks, trackCounts.end()) << "a length no disc has";
        // A disc with more tracks than the limit is stored with kMaxTracks. The 99-track disc, for
        // example, is stored with exactly kMaxTracks.
        EXPECT_EQ(record->TrackCount, std::min(tracks->second, kMaxTracks));
        // Records the player built may never keep a negative bookmark or any flag other than 0 or
        // -1.
        for (int b = 1; b <= 8; ++b)
            EXPECT_GE(record->Bookmark(b), 0);
        for (std::int16_t flag : record->TrackSelected)
            EXPECT_TRUE(flag == 0 || flag == -1) << flag;
    }
}

// One random run per seed given to INSTANTIATE_TEST_SUITE_P.
class TransportRandomRun : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(TransportRandomRun, EveryCommandKeyAndCellInAnyState) {
    const std::uint64_t seed = GetParam();
    std::mt19937_64 rng(seed);
    const std::vector<ScriptedDisc> discs = DiscPool(rng);
    std::map<std::int32_t, int> trackCounts;
    for (const ScriptedDisc& disc : discs)
        trackCounts[disc.length] = static_cast<int>(disc.trackStarts.size());
    const std::vector<DiscRecord> odd = OddRecords(discs);
    std::set<std::int32_t> oddLengths;
    for (const DiscRecord& r : odd)
        oddLengths.insert(r.DiscLength);

    ScriptedDrive::Options options;
    // The seed also picks the drive's behaviour. Even seeds use kModeStop and odd seeds
    // kModePause, and seeds divisible by 3 get a 1500 spin-up. Seed 3, for example, pauses with
    // spin-up 1500, and seed 2 stops with none.
    options.pauseMode = seed % 2 == 0 ? kModeStop : kModePause;
    options.spinUpMs = seed % 3 == 0 ? 1500 : 0;
    TransportScenario t(RandomIni(rng), odd, options);
    // Now and then a draw outside [0, 1), as a misbehaving source could give.
    UniformRandom uniform(seed);
    // About one draw in fifty, taken from a first draw below 0.02, returns a fixed value outside
    // [0, 1) chosen by seed % 3: seed 1 gives -0.25, seed 2 gives 3.0, seed 3 gives 1.0. Otherwise
    // a second, fresh draw is returned.
    t.player().SetRandomSource([&] {
        const double draw = uniform();
        if (draw < 0.02) return std::vector<double>{1.0, -0.25, 3.0}[seed % 3];
        return uniform();
    });
    t.Step("startup");
    RandomUser user(t, seed, discs);
    constexpr int kSteps = 4000;
    // The state is checked after every step. The run stops at the first failure, so one fault does
    // not repeat for thousands of steps.
    for (int i = 0; i < kSteps; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        user.Act();
        ExpectStateInRange(t.player().State());
        if (HasFailure()) return;
    }

    // Every disc once more through the drive, so that every record read is written back.
    t.Step("editor close");
    for (const ScriptedDisc& disc : discs) {
        t.drive().InsertDisc(disc);
        // Each disc gets time to be read, a close of the tray and more ticks, so its record is
        // written back before the next disc goes in.
        t.Steps({"run 2000", "tick", "tick", "open", "tick", "tick"});
    }
    ExpectSoundDatabase(t.scenario().database(), oddLengths, trackCounts);
}

// Four fixed seeds keep each run repeatable. Between them they cover both pause modes and both
// spin-up settings.
INSTANTIATE_TEST_SUITE_P(Seeds, TransportRandomRun, ::testing::Values(1u, 2u, 3u, 20261213u));

}  // namespace
}  // namespace tavr::testing
