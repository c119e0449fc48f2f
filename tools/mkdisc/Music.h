// The music on generated discs: a handful of short tunes, each with its own key, tempo, metre
// and instruments, synthesized from a pure function of the sample number. Any stretch of a
// track can therefore be rendered on its own and comes out bit for bit the same as the same
// stretch inside the whole track, which is what lets tests compare a drive's output with the
// image exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavr::mkdisc {

constexpr int kSampleRate = 44100;

// Distinct tunes before they repeat in another key and tempo. Tune numbers of 0 and up are all
// valid; tune k and tune k + 1 always differ in melody, tempo and instruments.
constexpr int kTuneCount = 5;

// A short name for the tune, for default track titles.
std::string_view TuneName(int tune);

// Writes interleaved stereo samples (left, right) of the sample frames [firstSample,
// firstSample + out.size() / 2) of a track that plays `tune` for `trackSamples` sample frames.
// Frames outside the track are silence. The track fades in over its first milliseconds and out
// over its last second or so, so adjacent tracks join without a click.
void RenderTune(int tune, std::int64_t trackSamples, std::int64_t firstSample,
                std::span<std::int16_t> out);

}  // namespace tavr::mkdisc
