// A long random run: discs come and go, time passes, and a user presses every command, key,
// grid cell, lamp and menu entry, in any state and with any arguments. The run must end without
// a crash (the engine here is built with bounds-checked containers, and the test also runs
// under the sanitizers), with the player's state in range after every step, and with a title
// database whose every record is sound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>

#include "TransportScenario.h"
#include "common/Text.h"

namespace tavr::testing {
namespace {

class RandomUser {
  public:
    RandomUser(TransportScenario& t, std::uint64_t seed) : t_(t), rng_(seed) {}

    void Act() {
        const int pick = Int(0, 99);
        Player& p = t_.player();
        if (pick < 6) {
            static const char* const kDiscs[] = {"ten", "three", "one", "data", "fortytwo"};
            t_.Step(std::string("insert ") + kDiscs[Int(0, 4)]);
        } else if (pick < 9) {
            t_.Step("open");
        } else if (pick < 11) {
            t_.Step("close");
        } else if (pick < 12) {
            t_.Step("take");
        } else if (pick < 20) {
            t_.Step("run " + std::to_string(Int(0, 3) == 0 ? Int(0, 250000) : Int(0, 5000)));
        } else if (pick < 28) {
            t_.Step("tick");
        } else if (pick < 46) {
            t_.Step("cd " + std::to_string(Int(0, 9) == 0 ? Int(-3, 20) : Int(0, 12)));
        } else if (pick < 62) {
            static const int kKeys[] = {27, 32, 37, 38, 39, 40, 48, 49, 50, 51, 52, 53,
                                        54, 55, 56, 57, 67, 76, 77, 81, 83, 84, 88, 115};
            const int key = Int(0, 3) == 0 ? Int(0, 300) : kKeys[Int(0, 23)];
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
            t_.Step("draws " + std::to_string(Real(0, 1)));
        }
        t_.drive().DeliverPending();
    }

  private:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double Real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    void Click(Player& p) {
        const int button = Int(0, 5) == 0 ? Int(0, 7) : Int(1, 2);
        float x = 0, y = 0;
        switch (Int(0, 3)) {
            case 0:
            case 1: {
                const int cell = Int(1, 48);
                x = CellX(cell);
                y = CellY(cell);
                break;
            }
            case 2:
                x = static_cast<float>(Real(-60, 420));
                y = static_cast<float>(Real(-5, 20));
                break;
            default: {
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
        const int index = Int(0, 4) == 0 ? Int(-100000, 100000) : Int(-1, 13);
        switch (Int(0, 14)) {
            case 0:
                p.ControlClick(index);
                break;
            case 1:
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
                p.ExitCancelled();
                break;
            default:
                p.ExitCancelled();
                break;
        }
    }

    TransportScenario& t_;
    std::mt19937_64 rng_;
};

void ExpectStateInRange(const PlayerState& s) {
    EXPECT_GE(s.CurrentTrack, 0);
    EXPECT_LE(s.CurrentTrack, kMaxTracks);
    EXPECT_GE(s.CurrentDisc.TrackCount, 0);
    EXPECT_LE(s.CurrentDisc.TrackCount, kMaxTracks);
    EXPECT_TRUE(s.Paused == 0 || s.Paused == -1) << s.Paused;
    EXPECT_TRUE(s.DiscPresent == 0 || s.DiscPresent == -1) << s.DiscPresent;
    for (std::int16_t flag : s.CurrentDisc.TrackSelected)
        EXPECT_TRUE(flag == 0 || flag == -1) << flag;
}

void ExpectSoundDatabase(const TitleDatabase& database) {
    const auto size = std::filesystem::file_size(database.Path());
    EXPECT_EQ(size % kRecordLength, 0u) << size;
    const std::int32_t count = database.RecordCount();
    EXPECT_GE(count, 1);
    std::set<std::int32_t> keys;
    for (std::int32_t n = 2; n <= count; ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const auto record = database.ReadRecord(n);
        ASSERT_TRUE(record.has_value());
        EXPECT_GT(record->DiscLength, 0);
        EXPECT_TRUE(keys.insert(record->DiscLength).second) << "a disc stored twice";
        EXPECT_GE(record->TrackCount, 0);
        EXPECT_LE(record->TrackCount, kMaxTracks);
        EXPECT_GE(record->PlayCount(), 0);
        for (int b = 1; b <= 8; ++b)
            EXPECT_GE(record->Bookmark(b), 0);
        for (std::int16_t flag : record->TrackSelected)
            EXPECT_TRUE(flag == 0 || flag == -1) << flag;
        const auto found = database.FindDisc(record->DiscLength);
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.recordNo, n);
    }
}

class RandomRun : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(RandomRun, EveryCommandKeyAndCellInAnyState) {
    const std::uint64_t seed = GetParam();
    ScriptedDrive::Options options;
    options.pauseMode = seed % 2 == 0 ? kModeStop : kModePause;
    options.spinUpMs = seed % 3 == 0 ? 1500 : 0;
    TransportScenario t(kIni, {TestRecord("three", 3, -1)}, options);
    t.Step("startup");
    RandomUser user(t, seed);
    constexpr int kSteps = 3000;
    for (int i = 0; i < kSteps && !HasFatalFailure(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        user.Act();
        ExpectStateInRange(t.player().State());
        if (HasFailure()) break;
    }
    // The disc goes: its record is written back.
    t.Steps({"open", "tick", "tick"});
    ExpectSoundDatabase(t.scenario().database());
    EXPECT_GE(t.scenario().database().RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRun, ::testing::Values(1u, 2u, 3u, 20261213u));

}  // namespace
}  // namespace tavr::testing
