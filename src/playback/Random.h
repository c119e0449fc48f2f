// The player's one source of random draws: uniform over [0, 1).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

namespace tavr {

// A draw in [0, 1). The engine takes any callable, so tests can script the draws.
using RandomDraw = std::function<double()>;

class UniformRandom {
  public:
    explicit UniformRandom(std::uint64_t seed) : engine_(seed) {}

    // 53 random bits scaled by 2^-53: never 1.0, which std::uniform_real_distribution
    // can return through rounding.
    double operator()() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

    // The seed start-up takes from the clock; the engine itself never reads the clock.
    static std::uint64_t SeedFromClock(std::chrono::system_clock::time_point now) {
        return static_cast<std::uint64_t>(now.time_since_epoch().count());
    }

  private:
    std::mt19937_64 engine_;
};

// A random track, int(draw × trackCount) + 1. A draw outside [0, 1) from a scripted source
// is held to the disc, so the result always lies in 1..trackCount (1 on a disc without tracks).
std::int32_t RandomTrack(double draw, std::int32_t trackCount);

}  // namespace tavr
