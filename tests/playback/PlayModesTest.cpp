// The track-choice rules, case by case as their tables give them.
#include "playback/PlayModes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tavr {
namespace {

constexpr std::int16_t kOn = -1;
constexpr std::int16_t kOff = 0;

struct RuleCase {
    std::int16_t mode;
    std::int16_t cycle;
    std::int32_t current;
    std::vector<int> selected;
    bool playing;
    std::vector<double> draws;
    std::optional<std::int32_t> track;  // what the rule yields
};

DiscRecord Disc(std::int16_t mode, std::int16_t cycle, const std::vector<int>& selected,
                std::int32_t trackCount = 10) {
    DiscRecord disc;
    disc.TrackCount = trackCount;
    disc.PlayMode = mode;
    disc.PlayCycle = cycle;
    for (int k : selected)
        disc.SetSelected(k, true);
    return disc;
}

// Draws from a list, then fails the test if the rule asks for more.
RandomDraw Draws(std::vector<double> draws) {
    auto next = std::make_shared<std::size_t>(0);
    return [draws = std::move(draws), next]() {
        if (*next >= draws.size()) {
            ADD_FAILURE() << "more draws than the case gives";
            return 0.0;
        }
        return draws[(*next)++];
    };
}

using Rule = std::optional<std::int32_t> (*)(const TrackChoice&);

void Check(Rule rule, const std::vector<RuleCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RuleCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ": mode " << c.mode << ", cycle "
                                          << c.cycle << ", t " << c.current);
        const DiscRecord disc = Disc(c.mode, c.cycle, c.selected);
        const RandomDraw draw = Draws(c.draws);
        EXPECT_EQ(rule(TrackChoice{disc, c.current, c.playing, draw}), c.track);
    }
}

const std::optional<std::int32_t> kNothing;

TEST(PlayRule, ByModeAndCyclic) {
    Check(PlayRule, {
                        {0, kOff, 4, {}, false, {}, 4},
                        {1, kOff, 4, {}, false, {}, 4},
                        {2, kOn, 4, {}, false, {0.35}, 4},
                        {3, kOff, 1, {2, 3, 7}, false, {}, 2},
                        {3, kOff, 4, {2, 3, 7}, false, {}, 7},
                        {3, kOff, 8, {2, 3, 7}, false, {}, kNothing},
                        {3, kOn, 8, {2, 3, 7}, false, {}, 2},
                        // Stopped on the last track with Cyclic off: nothing, even selected.
                        {3, kOff, 10, {10}, false, {}, kNothing},
                        {3, kOn, 10, {10}, false, {}, 10},
                        {3, kOn, 4, {}, false, {}, kNothing},
                        // Only -1 is on here.
                        {3, 5, 8, {2, 3, 7}, false, {}, kNothing},
                        {4, kOn, 1, {3, 7}, false, {0.0, 0.65}, 7},
                        {4, kOn, 1, {}, false, {}, kNothing},
                        {7, kOn, 4, {2}, false, {}, kNothing},
                        {-1, kOn, 4, {2}, false, {}, kNothing},
                    });
}

TEST(PreviousRule, ByModeAndCyclic) {
    Check(PreviousRule, {
                            {0, kOff, 4, {}, false, {}, 3},
                            {0, kOff, 4, {}, true, {}, kNothing},
                            {0, kOn, 1, {}, false, {}, kNothing},
                            {1, kOff, 4, {}, true, {}, 3},
                            {1, kOn, 1, {}, false, {}, 10},
                            {1, kOff, 1, {}, false, {}, kNothing},
                            {2, kOn, 4, {}, true, {0.95}, 10},
                            {3, kOff, 7, {2, 3, 7}, true, {}, 3},
                            {3, kOff, 3, {2, 3, 7}, true, {}, 2},
                            {3, kOff, 2, {2, 3, 7}, true, {}, kNothing},
                            {3, kOn, 2, {2, 3, 7}, true, {}, 7},
                            {3, kOn, 1, {2, 3, 7}, false, {}, 7},
                            {3, kOn, 5, {}, false, {}, kNothing},
                            {4, kOn, 5, {5}, true, {0.45}, 5},
                            {4, kOn, 5, {}, true, {}, kNothing},
                            {9, kOn, 5, {5}, true, {}, kNothing},
                        });
}

TEST(NextRule, ByModeAndCyclic) {
    Check(NextRule, {
                        {0, kOff, 4, {}, false, {}, 5},
                        {0, kOff, 4, {}, true, {}, kNothing},
                        {0, kOn, 10, {}, false, {}, kNothing},
                        {1, kOff, 4, {}, true, {}, 5},
                        {1, kOn, 10, {}, true, {}, 1},
                        {1, kOff, 10, {}, true, {}, kNothing},
                        // All Random may choose the track that plays.
                        {2, kOn, 4, {}, true, {0.3}, 4},
                        {3, kOff, 3, {2, 3, 7}, true, {}, 7},
                        {3, kOff, 7, {2, 3, 7}, true, {}, kNothing},
                        {3, kOn, 7, {2, 3, 7}, true, {}, 2},
                        // Here any non-zero value is on.
                        {3, 5, 7, {2, 3, 7}, true, {}, 2},
                        {3, kOn, 7, {}, true, {}, kNothing},
                        {4, kOn, 7, {}, true, {}, kNothing},
                        {4, kOn, 7, {1, 9}, true, {0.5, 0.85}, 9},
                        {5, kOn, 7, {1}, true, {}, kNothing},
                    });
}

struct ActionCase {
    std::int16_t mode;
    std::int16_t cycle;
    std::int32_t current;
    std::vector<int> selected;
    std::vector<double> draws;
    PlayAction action;
};

using ActionRule = PlayAction (*)(const TrackChoice&);

void CheckActions(ActionRule rule, const std::vector<ActionCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ActionCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ": mode " << c.mode << ", cycle "
                                          << c.cycle << ", t " << c.current);
        const DiscRecord disc = Disc(c.mode, c.cycle, c.selected);
        const RandomDraw draw = Draws(c.draws);
        const PlayAction got = rule(TrackChoice{disc, c.current, false, draw});
        EXPECT_EQ(got.kind, c.action.kind);
        EXPECT_EQ(got.track, c.action.track);
        EXPECT_EQ(got.setsCurrent, c.action.setsCurrent);
    }
}

constexpr PlayAction kNone{};
PlayAction PlayTrack(std::int32_t t) {
    return {PlayAction::kPlayTrack, t, false};
}
PlayAction Restart(std::int32_t t, bool setsCurrent) {
    return {PlayAction::kRestart, t, setsCurrent};
}
PlayAction Cue(std::int32_t t, bool setsCurrent) {
    return {PlayAction::kCue, t, setsCurrent};
}

TEST(FirstRule, ByMode) {
    CheckActions(FirstRule, {
                                {0, kOn, 5, {}, {}, kNone},
                                {1, kOff, 5, {}, {}, PlayTrack(1)},
                                {2, kOn, 5, {}, {0.25}, PlayTrack(3)},
                                // No "PlayTrack:" line: From, CurrentTrack and RestartPlay.
                                {3, kOff, 5, {2, 3, 7}, {}, Restart(2, true)},
                                {3, kOff, 5, {}, {}, kNone},
                                {4, kOn, 5, {4}, {0.1, 0.35}, PlayTrack(4)},
                                {4, kOn, 5, {}, {}, kNone},
                                {6, kOn, 5, {4}, {}, kNone},
                            });
}

TEST(LastRule, ByMode) {
    CheckActions(LastRule, {
                               {0, kOn, 5, {}, {}, kNone},
                               {1, kOff, 5, {}, {}, PlayTrack(10)},
                               {2, kOn, 5, {}, {0.99}, PlayTrack(10)},
                               {3, kOff, 5, {2, 3, 7}, {}, PlayTrack(7)},
                               {3, kOff, 5, {}, {}, kNone},
                               {4, kOn, 5, {4}, {0.35}, PlayTrack(4)},
                               {4, kOn, 5, {}, {}, kNone},
                           });
}

TEST(EndOfPlayRule, ByModeAndCyclic) {
    CheckActions(EndOfPlayRule, {
                                    {0, kOn, 4, {}, {}, Restart(4, false)},
                                    {0, kOff, 4, {}, {}, kNone},
                                    // At the end of a play any non-zero value is on.
                                    {0, 5, 4, {}, {}, Restart(4, false)},
                                    {1, kOn, 10, {}, {}, Restart(1, false)},
                                    {1, kOff, 10, {}, {}, Cue(1, false)},
                                    {2, kOn, 4, {}, {0.75}, PlayTrack(8)},
                                    {3, kOff, 3, {2, 3, 7}, {}, Restart(7, true)},
                                    {3, kOff, 7, {2, 3, 7}, {}, Cue(2, true)},
                                    {3, kOn, 7, {2, 3, 7}, {}, Restart(2, true)},
                                    {3, 3, 7, {2, 3, 7}, {}, Restart(2, true)},
                                    {3, kOn, 7, {}, {}, kNone},
                                    {4, kOn, 7, {}, {}, kNone},
                                    {4, kOn, 7, {6}, {0.55}, PlayTrack(6)},
                                    {7, kOn, 7, {6}, {}, kNone},
                                });
}

TEST(RandomTrack, StaysOnTheDisc) {
    EXPECT_EQ(RandomTrack(0.0, 10), 1);
    EXPECT_EQ(RandomTrack(0.999999, 10), 10);
    EXPECT_EQ(RandomTrack(0.5, 10), 6);
    // A scripted source can return anything; the track stays within 1..TC.
    EXPECT_EQ(RandomTrack(1.0, 10), 10);
    EXPECT_EQ(RandomTrack(7.5, 10), 10);
    EXPECT_EQ(RandomTrack(-0.5, 10), 1);
    EXPECT_EQ(RandomTrack(std::nan(""), 10), 1);
    EXPECT_EQ(RandomTrack(std::numeric_limits<double>::infinity(), 10), 10);
    EXPECT_EQ(RandomTrack(0.5, 0), 1);
}

TEST(UniformRandom, DrawsLieInZeroToOne) {
    UniformRandom random(42);
    for (int i = 0; i < 10000; ++i) {
        const double r = random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
    UniformRandom a(7), b(7);
    EXPECT_EQ(a(), b());
}

TEST(RandomSelectedDraw, EndsEvenWhenAScriptedSourceNeverHitsASelectedTrack) {
    const DiscRecord disc = Disc(kSelectedRandom, kOn, {6});
    const RandomDraw alwaysFirst = [] { return 0.0; };
    EXPECT_EQ(NextRule(TrackChoice{disc, 1, true, alwaysFirst}), 6);
}

TEST(TrackChoice, SelectionFlagsBeyondTheLastTrackDoNotCount) {
    DiscRecord disc = Disc(kSelectedInOrder, kOff, {11, 40}, 10);
    const RandomDraw draw = [] { return 0.0; };
    const TrackChoice c{disc, 10, true, draw};
    EXPECT_FALSE(c.AnySelected());
    EXPECT_EQ(NextRule(c), kNothing);
    EXPECT_EQ(EndOfPlayRule(c).kind, PlayAction::kNothing);
}

TEST(TrackChoice, OddTrackCountsAndCurrentTracksStayInRange) {
    const RandomDraw draw = [] { return 0.999; };
    for (std::int32_t trackCount : {-5, 0, 1, 39, 40, 1000}) {
        for (std::int32_t current : {-1000, -1, 0, 1, 39, 40, 41, 1000}) {
            for (std::int16_t mode = -1; mode <= 7; ++mode) {
                DiscRecord disc = Disc(mode, kOn, {1, 5, 39}, trackCount);
                disc.TrackSelected.fill(-1);
                const TrackChoice c{disc, current, false, draw};
                for (Rule rule : {PlayRule, PreviousRule, NextRule}) {
                    const auto track = rule(c);
                    if (track && mode != kSingle && mode != kAllInOrder) {
                        EXPECT_GE(*track, 0);
                        EXPECT_LE(*track, 41);
                    }
                }
                for (ActionRule rule : {FirstRule, LastRule, EndOfPlayRule}) {
                    const PlayAction a = rule(c);
                    if (a.kind != PlayAction::kNothing && mode != kSingle) {
                        EXPECT_GE(a.track, 0);
                        EXPECT_LE(a.track, 41);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavr
