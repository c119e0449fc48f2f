// Frames and milliseconds on the disc's position scale. The values are the ones the Windows
// CD audio device reports, because the disc's Length is the key of every title-database record
// written there: a record only matches when these numbers agree to the millisecond.
#pragma once

#include <cstdint>

namespace tavr::disc {

constexpr int kFramesPerSecond = 75;
constexpr int kBytesPerFrame = 2352;
constexpr int kSamplesPerFrame = kBytesPerFrame / 4;  // stereo 16-bit sample pairs
constexpr int kSampleRate = 44100;
constexpr int kPregapFrames = 150;  // track 1 normally starts at 00:02:00
// Frames between the end of a CD-Extra's audio session and the start of its data session:
// the first session's lead-out (6,750) and the second's lead-in (4,500).
constexpr std::int64_t kSessionGapFrames = 11400;

// The device turns every frame count, position or length alike, into milliseconds with one
// conversion; the extra millisecond makes the inverse below land on the same frame again.
constexpr std::int32_t FramesToMs(std::int64_t frames) {
    return static_cast<std::int32_t>(frames * 1000 / kFramesPerSecond + 1);
}

// A From or To value names this frame; the inverse of FramesToMs for every frame count.
constexpr std::int64_t MsToFrame(std::int32_t ms) {
    return ((static_cast<std::int64_t>(ms) - 1) * kFramesPerSecond + 500) / 1000;
}

}  // namespace tavr::disc
