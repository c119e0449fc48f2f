// The track-choice rules, case by case as their tables give them.
#include "playback/PlayModes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace tavr {
namespace {

// Records store true as -1 and false as 0; cases with other values, such as 3 or 5, show how each
// rule reads a non-zero cycle.
constexpr std::int16_t kOn = -1;
constexpr std::int16_t kOff = 0;

// One row of a rule table: stored mode, cycle flag, current track, selected tracks, whether a play
// is running, the draws the random source returns in order, and the track the rule should yield or
// none.
struct RuleCase {
    std::int16_t mode;
    std::int16_t cycle;
    std::int32_t current;
    std::vector<int> selected;
    bool playing;
    std::vector<double> draws;
    std::optional<std::int32_t> track;  // what the rule yields
};

// The modes as a record stores them; the tables also give stored values that name no mode.
constexpr std::int16_t kSingle = StoredValue(PlayMode::kSingle);
// kSingle and these constants are the values a record stores; rows also use 5, 6, 7, 9 and -1,
// which name no mode, and every rule yields nothing for them.
constexpr std::int16_t kAllInOrder = StoredValue(PlayMode::kAllInOrder);
constexpr std::int16_t kAllRandom = StoredValue(PlayMode::kAllRandom);
constexpr std::int16_t kSelectedInOrder = StoredValue(PlayMode::kSelectedInOrder);
constexpr std::int16_t kSelectedRandom = StoredValue(PlayMode::kSelectedRandom);

// Builds a ten-track record unless told otherwise, with only the listed tracks marked selected.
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
    // The position lives behind a shared_ptr because the lambda's call operator is const, and any
    // copy of the RandomDraw then reads the same list position rather than starting over.
    auto next = std::make_shared<std::size_t>(0);
    return [draws = std::move(draws), next]() {
        // Past the end of the list the case fails, yet 0.0 comes back so the rule still returns
        // and the rest of the table runs.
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
        // The fields go in the order disc, current track, playing, random source.
        EXPECT_EQ(rule(TrackChoice{disc, c.current, c.playing, draw}), c.track);
    }
}

const std::optional<std::int32_t> kNothing;

TEST(PlayRule, ByModeAndCyclic) {
    // Worked rows: with {2,3,7} selected, from track 4 the rule yields 7 and from 8 yields nothing
    // unless Cyclic wraps it to 2. Selected Random draws 0.0 (track 1, not selected), then 0.65
    // (track 7, selected), so it returns 7.
    Check(PlayRule, {
                        {kSingle, kOff, 4, {}, false, {}, 4},
                        {kAllInOrder, kOff, 4, {}, false, {}, 4},
                        {kAllRandom, kOn, 4, {}, false, {0.35}, 4},
                        {kSelectedInOrder, kOff, 1, {2, 3, 7}, false, {}, 2},
                        {kSelectedInOrder, kOff, 4, {2, 3, 7}, false, {}, 7},
                        {kSelectedInOrder, kOff, 8, {2, 3, 7}, false, {}, kNothing},
                        {kSelectedInOrder, kOn, 8, {2, 3, 7}, false, {}, 2},
                        // Stopped on the last track with Cyclic off: nothing, even selected.
                        {kSelectedInOrder, kOff, 10, {10}, false, {}, kNothing},
                        {kSelectedInOrder, kOn, 10, {10}, false, {}, 10},
                        {kSelectedInOrder, kOn, 4, {}, false, {}, kNothing},
                        // Only -1 is on here.
                        {kSelectedInOrder, 5, 8, {2, 3, 7}, false, {}, kNothing},
                        {kSelectedRandom, kOn, 1, {3, 7}, false, {0.0, 0.65}, 7},
                        {kSelectedRandom, kOn, 1, {}, false, {}, kNothing},
                        {7, kOn, 4, {2}, false, {}, kNothing},
                        {-1, kOn, 4, {2}, false, {}, kNothing},
                    });
}

TEST(PreviousRule, ByModeAndCyclic) {
    // While playing, Single steps back nothing, but stopped it gives track 3. In order, track 1
    // wraps to the last (10, or 7 of {2,3,7}) only with Cyclic; All Random's 0.95 gives track 10.
    Check(PreviousRule, {
                            {kSingle, kOff, 4, {}, false, {}, 3},
                            {kSingle, kOff, 4, {}, true, {}, kNothing},
                            {kSingle, kOn, 1, {}, false, {}, kNothing},
                            {kAllInOrder, kOff, 4, {}, true, {}, 3},
                            {kAllInOrder, kOn, 1, {}, false, {}, 10},
                            {kAllInOrder, kOff, 1, {}, false, {}, kNothing},
                            {kAllRandom, kOn, 4, {}, true, {0.95}, 10},
                            {kSelectedInOrder, kOff, 7, {2, 3, 7}, true, {}, 3},
                            {kSelectedInOrder, kOff, 3, {2, 3, 7}, true, {}, 2},
                            {kSelectedInOrder, kOff, 2, {2, 3, 7}, true, {}, kNothing},
                            {kSelectedInOrder, kOn, 2, {2, 3, 7}, true, {}, 7},
                            {kSelectedInOrder, kOn, 1, {2, 3, 7}, false, {}, 7},
                            {kSelectedInOrder, kOn, 5, {}, false, {}, kNothing},
                            {kSelectedRandom, kOn, 5, {5}, true, {0.45}, 5},
                            {kSelectedRandom, kOn, 5, {}, true, {}, kNothing},
                            {9, kOn, 5, {5}, true, {}, kNothing},
                        });
}

TEST(NextRule, ByModeAndCyclic) {
    // Single moves on only when stopped; in order, the last track wraps to the first only with
    // Cyclic. Selected Random with {1,9} draws 0.5 (track 6, not selected), then 0.85 (track 9),
    // so 9.
    Check(NextRule, {
                        {kSingle, kOff, 4, {}, false, {}, 5},
                        {kSingle, kOff, 4, {}, true, {}, kNothing},
                        {kSingle, kOn, 10, {}, false, {}, kNothing},
                        {kAllInOrder, kOff, 4, {}, true, {}, 5},
                        {kAllInOrder, kOn, 10, {}, true, {}, 1},
                        {kAllInOrder, kOff, 10, {}, true, {}, kNothing},
                        // All Random may choose the track that plays.
                        {kAllRandom, kOn, 4, {}, true, {0.3}, 4},
                        {kSelectedInOrder, kOff, 3, {2, 3, 7}, true, {}, 7},
                        {kSelectedInOrder, kOff, 7, {2, 3, 7}, true, {}, kNothing},
                        {kSelectedInOrder, kOn, 7, {2, 3, 7}, true, {}, 2},
                        // Here any non-zero value is on.
                        {kSelectedInOrder, 5, 7, {2, 3, 7}, true, {}, 2},
                        {kSelectedInOrder, kOn, 7, {}, true, {}, kNothing},
                        {kSelectedRandom, kOn, 7, {}, true, {}, kNothing},
                        {kSelectedRandom, kOn, 7, {1, 9}, true, {0.5, 0.85}, 9},
                        {5, kOn, 7, {1}, true, {}, kNothing},
                    });
}

// Like RuleCase, but with no playing flag, because the actions are always judged with play
// stopped, and the expected result is a whole PlayAction.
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
        // All three fields are compared, so an action with the right track but the wrong
        // setsCurrent fails.
        EXPECT_EQ(got.kind, c.action.kind);
        EXPECT_EQ(got.track, c.action.track);
        EXPECT_EQ(got.setsCurrent, c.action.setsCurrent);
    }
}

// The default action stands for "do nothing"; its kind is what kNothing checks elsewhere compare
// against.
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
    // Single has no first track to jump to. All Random's 0.25 gives track 3; Selected Random with
    // {4} draws 0.1 (track 2, not selected), then 0.35 (track 4).
    CheckActions(FirstRule, {
                                {kSingle, kOn, 5, {}, {}, kNone},
                                {kAllInOrder, kOff, 5, {}, {}, PlayTrack(1)},
                                {kAllRandom, kOn, 5, {}, {0.25}, PlayTrack(3)},
                                // No "PlayTrack:" line: From, CurrentTrack and RestartPlay.
                                {kSelectedInOrder, kOff, 5, {2, 3, 7}, {}, Restart(2, true)},
                                {kSelectedInOrder, kOff, 5, {}, {}, kNone},
                                {kSelectedRandom, kOn, 5, {4}, {0.1, 0.35}, PlayTrack(4)},
                                {kSelectedRandom, kOn, 5, {}, {}, kNone},
                                {6, kOn, 5, {4}, {}, kNone},
                            });
}

TEST(LastRule, ByMode) {
    // All Random's 0.99 lands on track 10; the in-order modes go to the last track, or the last
    // selected one, 7 of {2,3,7}.
    CheckActions(LastRule, {
                               {kSingle, kOn, 5, {}, {}, kNone},
                               {kAllInOrder, kOff, 5, {}, {}, PlayTrack(10)},
                               {kAllRandom, kOn, 5, {}, {0.99}, PlayTrack(10)},
                               {kSelectedInOrder, kOff, 5, {2, 3, 7}, {}, PlayTrack(7)},
                               {kSelectedInOrder, kOff, 5, {}, {}, kNone},
                               {kSelectedRandom, kOn, 5, {4}, {0.35}, PlayTrack(4)},
                               {kSelectedRandom, kOn, 5, {}, {}, kNone},
                           });
}

TEST(EndOfPlayRule, ByModeAndCyclic) {
    // Single with Cyclic restarts its own track. All In Order at track 10 restarts from 1 with
    // Cyclic and only cues 1 without it. All Random's 0.75 gives 8. Selected In Order from 7 wraps
    // to 2, cued when Cyclic is off.
    CheckActions(EndOfPlayRule, {
                                    {kSingle, kOn, 4, {}, {}, Restart(4, false)},
                                    {kSingle, kOff, 4, {}, {}, kNone},
                                    // At the end of a play any non-zero value is on.
                                    {kSingle, 5, 4, {}, {}, Restart(4, false)},
                                    {kAllInOrder, kOn, 10, {}, {}, Restart(1, false)},
                                    {kAllInOrder, kOff, 10, {}, {}, Cue(1, false)},
                                    {kAllRandom, kOn, 4, {}, {0.75}, PlayTrack(8)},
                                    {kSelectedInOrder, kOff, 3, {2, 3, 7}, {}, Restart(7, true)},
                                    {kSelectedInOrder, kOff, 7, {2, 3, 7}, {}, Cue(2, true)},
                                    {kSelectedInOrder, kOn, 7, {2, 3, 7}, {}, Restart(2, true)},
                                    {kSelectedInOrder, 3, 7, {2, 3, 7}, {}, Restart(2, true)},
                                    {kSelectedInOrder, kOn, 7, {}, {}, kNone},
                                    {kSelectedRandom, kOn, 7, {}, {}, kNone},
                                    {kSelectedRandom, kOn, 7, {6}, {0.55}, PlayTrack(6)},
                                    {7, kOn, 7, {6}, {}, kNone},
                                });
}

TEST(RandomTrack, StaysOnTheDisc) {
    // The track is floor(r × count) + 1: 0.5 × 10 = 5 gives 6.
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

TEST(PlayModeTable, EachModeHasItsOwnStoredValueAndLamp) {
    // Each mode in the table must round-trip through its stored value, its traits and its lamp;
    // the set catches two modes sharing a lamp.
    std::set<int> lamps;
    for (const PlayModeTraits& traits : kPlayModes) {
        SCOPED_TRACE(StoredValue(traits.mode));
        EXPECT_EQ(PlayModeOf(StoredValue(traits.mode)), traits.mode);
        EXPECT_EQ(&TraitsOf(traits.mode), &traits);
        EXPECT_EQ(ModeAtLamp(traits.lamp), traits.mode);
        EXPECT_NE(traits.lamp, kCyclicLamp);
        EXPECT_TRUE(lamps.insert(traits.lamp).second) << "lamp shared";
    }
    // Values that name no mode yield nullopt, down to the ends of the 16-bit range.
    for (std::int32_t stored : {-1, 5, 7, 32767, -32768})
        EXPECT_EQ(PlayModeOf(stored), std::nullopt) << stored;
    EXPECT_EQ(ModeAtLamp(kCyclicLamp), std::nullopt);
}

TEST(UniformRandom, DrawsLieInZeroToOne) {
    // Fixed seeds make the draws repeatable: two generators seeded alike give the same first
    // value.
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
    // A source that always returns 0.0 keeps landing on track 1, yet NextRule still returns and
    // yields the one selected track, 6.
    EXPECT_EQ(NextRule(TrackChoice{disc, 1, true, alwaysFirst}), 6);
}

TEST(TrackChoice, SelectionFlagsBeyondTheLastTrackDoNotCount) {
    // Flags for tracks 11 and 40 lie past the count of 10, so no track counts as selected and
    // neither rule finds anything.
    DiscRecord disc = Disc(kSelectedInOrder, kOff, {11, 40}, 10);
    const RandomDraw draw = [] { return 0.0; };
    const TrackChoice c{disc, 10, true, draw};
    EXPECT_FALSE(c.AnySelected());
    EXPECT_EQ(NextRule(c), kNothing);
    EXPECT_EQ(EndOfPlayRule(c).kind, PlayAction::kNothing);
}

TEST(TrackChoice, OddTrackCountsAndCurrentTracksStayInRange) {
    const RandomDraw draw = [] { return 0.999; };
    // Sweeps track counts and current tracks far outside a normal disc over modes -1 to 7, with
    // every selection flag set.
    for (std::int32_t trackCount : {-5, 0, 1, 39, 40, 1000}) {
        for (std::int32_t current : {-1000, -1, 0, 1, 39, 40, 41, 1000}) {
            for (std::int16_t mode = -1; mode <= 7; ++mode) {
                DiscRecord disc = Disc(mode, kOn, {1, 5, 39}, trackCount);
                disc.TrackSelected.fill(-1);
                const TrackChoice c{disc, current, false, draw};
                for (Rule rule : {PlayRule, PreviousRule, NextRule}) {
                    const auto track = rule(c);
                    // Bounds are checked only for modes other than Single and All In Order on the
                    // stepping rules, and only for modes other than Single on the action rules;
                    // any track returned must then lie in 0..41.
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
