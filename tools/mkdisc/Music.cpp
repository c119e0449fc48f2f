#include "mkdisc/Music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace tavr::mkdisc {

namespace {

constexpr double kPi = std::numbers::pi;

// A sine table with linear interpolation: several times faster than std::sin, and every value
// depends only on the phase, so a sample never depends on where rendering started.
class SineTable {
  public:
    SineTable() {
        for (int i = 0; i <= kSize; ++i)
            table_[i] = std::sin(2.0 * kPi * i / kSize);
    }
    // cycles: phase in whole turns, any sign.
    double operator()(double cycles) const {
        // Truncation instead of std::floor, which is a library call on the baseline x86-64.
        auto whole = static_cast<std::int64_t>(cycles);
        if (static_cast<double>(whole) > cycles) --whole;
        double position = (cycles - static_cast<double>(whole)) * kSize;
        int index = static_cast<int>(position);
        if (index >= kSize) index = kSize - 1;
        double fraction = position - index;
        return table_[index] + (table_[index + 1] - table_[index]) * fraction;
    }

  private:
    static constexpr int kSize = 8192;
    std::array<double, kSize + 1> table_{};
};

const SineTable& Sine() {
    static const SineTable table;
    return table;
}

struct Partial {
    double ratio;  // frequency relative to the note
    double amplitude;
};

// A voice's sound: a few partials shaped by an attack, a decay towards a sustain level and a
// release at the note's end. Attack and release are raised-cosine ramps from and to silence,
// so no note starts or ends with a step in the waveform.
struct Timbre {
    std::array<Partial, 4> partials;
    double attack;        // seconds
    double decay;         // seconds, time constant of the fall to the sustain level
    double sustain;       // 0..1
    double release;       // seconds
    double damping;       // per second and per partial index: upper partials die sooner
    double fmIndex;       // brightness of the onset, fading with fmDecay
    double fmDecay;       // seconds
    double vibratoDepth;  // fraction of the frequency
    double vibratoRate;   // Hz
};

// Partial amplitudes of each timbre add up to at most 1, so a note never exceeds its gain.
const Timbre kElectricPiano{
    {{{1, 0.85}, {2, 0.1}, {3, 0.05}, {0, 0}}}, 0.005, 0.7, 0.25, 0.06, 1.5, 1.2, 0.25, 0, 0};
const Timbre kFlute{
    {{{1, 0.8}, {2, 0.14}, {3, 0.06}, {0, 0}}}, 0.06, 0.4, 0.8, 0.08, 0, 0, 1, 0.004, 5.2};
const Timbre kHarp{
    {{{1, 0.6}, {2, 0.25}, {3, 0.1}, {4, 0.05}}}, 0.003, 0.5, 0.0, 0.04, 2.5, 0, 1, 0, 0};
const Timbre kOcarina{
    {{{1, 0.89}, {3, 0.099}, {5, 0.011}, {0, 0}}}, 0.04, 0.3, 0.85, 0.09, 0, 0, 1, 0.003, 4.6};
const Timbre kOrgan{
    {{{1, 0.6}, {2, 0.25}, {3, 0.1}, {4, 0.05}}}, 0.15, 1.0, 1.0, 0.2, 0, 0, 1, 0, 0};
const Timbre kCelesta{
    {{{1, 0.62}, {2, 0.2}, {2.76, 0.13}, {5.4, 0.05}}}, 0.002, 0.9, 0.0, 0.08, 1.5, 0, 1, 0, 0};
const Timbre kClarinet{
    {{{1, 0.7}, {3, 0.2}, {5, 0.07}, {7, 0.03}}}, 0.03, 0.3, 0.8, 0.06, 0.3, 0, 1, 0.002, 5.0};
const Timbre kRoundBass{
    {{{1, 0.8}, {2, 0.2}, {0, 0}, {0, 0}}}, 0.01, 0.8, 0.5, 0.05, 0, 0, 1, 0, 0};
const Timbre kPluckBass{
    {{{1, 0.7}, {2, 0.2}, {3, 0.1}, {0, 0}}}, 0.004, 0.5, 0.15, 0.05, 2.0, 0, 1, 0, 0};

// One step of a part: a length in beats and up to three scale degrees sounding together
// (degree 0 is the tonic, 7 the octave above, negative degrees lie below).
struct Step {
    double beats;
    std::array<int, 3> degrees;
    int count;  // 0 is a rest
};

constexpr Step N(double beats, int degree) {
    return Step{beats, {degree, 0, 0}, 1};
}
constexpr Step R(double beats) {
    return Step{beats, {0, 0, 0}, 0};
}
constexpr Step C(double beats, int a, int b, int c) {
    return Step{beats, {a, b, c}, 3};
}

struct Part {
    const Timbre* timbre;
    int octave;           // semitones from the tune's tonic
    double gain;          // per sounding note
    double pan;           // -1 left .. +1 right
    double articulation;  // part of each step that sounds
    std::vector<Step> steps;
};

using Scale = std::array<int, 7>;
constexpr Scale kMajor{0, 2, 4, 5, 7, 9, 11};
constexpr Scale kMinor{0, 2, 3, 5, 7, 8, 10};

struct Tune {
    std::string_view name;
    double bpm;
    int beatsPerBar;
    int tonic;  // MIDI note number
    Scale scale;
    std::vector<Part> parts;
};

// Five tunes that a listener tells apart at once: a bright electric-piano walk in C, a flute
// waltz in D, harp arpeggios under an ocarina in A minor, a slow celesta over organ chords in
// E flat, and a clarinet over a walking bass in F.
// The tables are laid out a bar to a line.
// clang-format off
const std::vector<Tune>& Tunes() {
    static const std::vector<Tune> tunes{
        {"Morning Walk", 112, 4, 60, kMajor, {
            {&kElectricPiano, 12, 0.30, -0.25, 0.92, {
                N(1, 2), N(1, 4), N(1.5, 7), N(0.5, 6),     // C
                N(2, 4), N(1, 1), N(1, 4),                  // G
                N(1, 5), N(1, 4), N(1, 2), N(1, 0),         // Am
                N(3, 3), R(1),                              // F
                N(1, 2), N(1, 4), N(1.5, 7), N(0.5, 9),     // C
                N(2, 8), N(1, 6), N(1, 4),                  // G
                N(1, 5), N(1, 3), N(1, 2), N(1, 1),         // F
                N(3, 0), R(1)}},                            // C
            {&kOrgan, -12, 0.06, 0.3, 0.97, {
                C(4, 0, 2, 4), C(4, -1, 1, 4), C(4, 0, 2, 5), C(4, 0, 3, 5),
                C(4, 0, 2, 4), C(4, -1, 1, 4), C(4, 0, 3, 5), C(4, 0, 2, 4)}},
            {&kPluckBass, -24, 0.26, 0.0, 0.9, {
                N(2, 0), N(1, 4), N(1, 7),
                N(2, 4), N(1, 8), N(1, 11),
                N(2, 5), N(1, 9), N(1, 12),
                N(2, 3), N(1, 7), N(1, 10),
                N(2, 0), N(1, 4), N(1, 7),
                N(2, 4), N(1, 8), N(1, 11),
                N(2, 3), N(1, 7), N(1, 10),
                N(4, 0)}}}},
        {"Lantern Waltz", 144, 3, 62, kMajor, {
            {&kFlute, 12, 0.28, 0.2, 0.95, {
                N(2, 4), N(1, 2),   N(1, 1), N(1, 2), N(1, 4),   N(2, 5), N(1, 4),   N(3, 2),
                N(2, 3), N(1, 1),   N(1, -1), N(1, 1), N(1, 3),  N(2, 4), N(1, 3),   N(3, 1),
                N(2, 4), N(1, 2),   N(1, 1), N(1, 2), N(1, 4),   N(2, 7), N(1, 6),   N(3, 5),
                N(2, 4), N(1, 5),   N(1, 6), N(1, 4), N(1, 1),   N(2, 2), N(1, 1),   N(3, 0)}},
            // "Oom-pah-pah": the bass on the first beat, harp chords on the other two.
            {&kHarp, -12, 0.07, -0.3, 0.7, {
                R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   // D D
                R(1), C(1, 3, 5, 7), C(1, 3, 5, 7),   R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   // G D
                R(1), C(1, 1, 4, 6), C(1, 1, 4, 6),   R(1), C(1, 1, 4, 6), C(1, 1, 4, 6),   // A A
                R(1), C(1, 1, 4, 6), C(1, 1, 4, 6),   R(1), C(1, 1, 4, 6), C(1, 1, 4, 6),   // A A
                R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   // D D
                R(1), C(1, 3, 5, 7), C(1, 3, 5, 7),   R(1), C(1, 3, 5, 7), C(1, 3, 5, 7),   // G G
                R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   R(1), C(1, 1, 4, 6), C(1, 1, 4, 6),   // D A
                R(1), C(1, 2, 4, 7), C(1, 2, 4, 7),   R(1), C(1, 2, 4, 7), C(1, 2, 4, 7)}}, // D D
            {&kRoundBass, -24, 0.26, 0.0, 0.8, {
                N(1, 0), R(2),  N(1, 0), R(2),  N(1, 3), R(2),  N(1, 0), R(2),
                N(1, 4), R(2),  N(1, 4), R(2),  N(1, 4), R(2),  N(1, 4), R(2),
                N(1, 0), R(2),  N(1, 0), R(2),  N(1, 3), R(2),  N(1, 3), R(2),
                N(1, 0), R(2),  N(1, 4), R(2),  N(1, 0), R(2),  N(1, 0), R(2)}}}},
        {"Copper Rain", 92, 4, 57, kMinor, {
            {&kOcarina, 12, 0.24, 0.25, 0.95, {
                N(3, 4), N(1, 2),   N(2, 0), N(2, 2),   N(3, 4), N(1, 6),   N(4, 3),
                N(2, 7), N(2, 6),   N(3, 5), N(1, 4),   N(2, 4), N(2, 2),   N(3, 1), R(1)}},
            // Arpeggios in eighths over Am, F, C, G.
            {&kHarp, 0, 0.16, -0.3, 0.98, {
                N(0.5, 0), N(0.5, 2), N(0.5, 4), N(0.5, 7), N(0.5, 9), N(0.5, 7), N(0.5, 4), N(0.5, 2),
                N(0.5, -2), N(0.5, 0), N(0.5, 2), N(0.5, 5), N(0.5, 7), N(0.5, 5), N(0.5, 2), N(0.5, 0),
                N(0.5, 2), N(0.5, 4), N(0.5, 6), N(0.5, 9), N(0.5, 11), N(0.5, 9), N(0.5, 6), N(0.5, 4),
                N(0.5, -1), N(0.5, 1), N(0.5, 3), N(0.5, 6), N(0.5, 8), N(0.5, 6), N(0.5, 3), N(0.5, 1)}},
            {&kRoundBass, -12, 0.26, 0.0, 0.95, {
                N(4, 0), N(4, -2), N(4, -5), N(4, -1)}}}},
        {"Harbour Lights", 72, 4, 63, kMajor, {
            {&kCelesta, 12, 0.30, 0.3, 0.97, {
                N(1, 4), N(1, 2), N(2, 4),              // Eb
                N(1, 5), N(1, 4), N(2, 2),              // Cm
                N(1, 3), N(1, 5), N(1, 7), N(1, 5),     // Ab
                N(3, 4), R(1),                          // Bb
                N(1, 7), N(1, 6), N(2, 4),              // Eb
                N(1, 5), N(1, 7), N(2, 9),              // Cm
                N(2, 8), N(1, 7), N(1, 5),              // Ab
                N(2, 6), N(2, 4)}},                     // Bb
            {&kOrgan, -12, 0.075, -0.2, 0.98, {
                C(4, 0, 2, 4), C(4, 0, 2, 5), C(4, 0, 3, 5), C(4, -1, 1, 4)}},
            {&kRoundBass, -24, 0.24, 0.0, 0.95, {
                N(4, 0), N(4, -2), N(4, 3), N(4, 4)}}}},
        {"Evening Stroll", 104, 4, 65, kMajor, {
            {&kClarinet, 0, 0.28, -0.2, 0.9, {
                N(1.5, 4), N(0.5, 5), N(1, 4), N(1, 2),     // F
                N(2, 5), N(1, 4), N(1, 2),                  // Dm
                N(1, 1), N(1, 3), N(1, 5), N(1, 7),         // Gm
                N(3, 6), R(1),                              // C
                N(1.5, 7), N(0.5, 6), N(1, 7), N(1, 9),     // F
                N(2, 9), N(1, 7), N(1, 5),                  // Dm
                N(1, 8), N(1, 7), N(1, 5), N(1, 3),         // Gm
                N(2, 6), N(1, 4), R(1)}},                   // C
            // Short chords on the off-beats.
            {&kElectricPiano, -12, 0.06, 0.35, 0.45, {
                R(1), C(1, 2, 4, 7), R(1), C(1, 2, 4, 7),
                R(1), C(1, 2, 5, 7), R(1), C(1, 2, 5, 7),
                R(1), C(1, 1, 3, 5), R(1), C(1, 1, 3, 5),
                R(1), C(1, 1, 4, 6), R(1), C(1, 1, 4, 6)}},
            // A walking bass, a note to every beat.
            {&kPluckBass, -24, 0.26, 0.0, 0.85, {
                N(1, 0), N(1, 2), N(1, 4), N(1, 2),
                N(1, -2), N(1, 0), N(1, 2), N(1, 0),
                N(1, 1), N(1, 3), N(1, 5), N(1, 3),
                N(1, -3), N(1, -1), N(1, 1), N(1, -1)}}}},
    };
    return tunes;
}
// clang-format on

// Later rounds through the tunes move to another key and tempo so that a disc with many tracks
// still has no two alike.
struct Variant {
    int transpose;
    double tempo;
};
constexpr std::array<Variant, 4> kVariants{{{0, 1.0}, {3, 1.08}, {-2, 0.93}, {5, 1.15}}};

struct Note {
    std::int64_t start;   // sample frame within the track
    std::int64_t length;  // sounding sample frames
    std::array<double, 3> frequencies;
    int count;
    double gain;
};

double FrequencyOf(const Tune& tune, const Part& part, int transpose, int degree) {
    int octaves = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    int step = degree - octaves * 7;
    int midi = tune.tonic + transpose + part.octave + 12 * octaves + tune.scale[step];
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// The notes of one part from the start of the track to its end, in time order; each sounds
// within its own step, so notes of one part never overlap.
std::vector<Note> NotesOf(const Tune& tune, const Part& part, const Variant& variant,
                          std::int64_t trackSamples) {
    std::vector<Note> notes;
    double samplesPerBeat = kSampleRate * 60.0 / (tune.bpm * variant.tempo);
    double beat = 0;
    for (std::size_t i = 0;; i = (i + 1) % part.steps.size()) {
        const Step& step = part.steps[i];
        auto start = static_cast<std::int64_t>(std::llround(beat * samplesPerBeat));
        if (start >= trackSamples) break;
        if (step.count > 0) {
            Note note{};
            note.start = start;
            note.length = static_cast<std::int64_t>(
                std::llround(step.beats * part.articulation * samplesPerBeat));
            note.count = step.count;
            for (int k = 0; k < step.count; ++k)
                note.frequencies[k] = FrequencyOf(tune, part, variant.transpose, step.degrees[k]);
            // A light accent on the first beat of each bar.
            bool downbeat = std::fmod(beat, tune.beatsPerBar) < 1e-9;
            note.gain = part.gain * (downbeat ? 1.0 : 0.86);
            notes.push_back(note);
        }
        beat += step.beats;
    }
    return notes;
}

double RaisedCosine(double x) {
    return 0.5 - 0.5 * Sine()(x / 2 + 0.25);
}

// exp(-offset / (seconds * kSampleRate)) from two small tables, one for the high and one for
// the low bits of the offset: a pure function of the offset, and far cheaper than std::exp
// in the inner loop.
class Decay {
  public:
    explicit Decay(double seconds) : rate_(seconds > 0 ? 1.0 / (seconds * kSampleRate) : 0) {
        for (int i = 0; i < kLow; ++i)
            low_[i] = std::exp(-rate_ * i);
        for (int i = 0; i < kHigh; ++i)
            high_[i] = std::exp(-rate_ * kLow * i);
    }
    double operator()(std::int64_t offset) const {
        std::int64_t high = offset / kLow;
        if (high >= kHigh) return std::exp(-rate_ * static_cast<double>(offset));
        return high_[static_cast<std::size_t>(high)] *
               low_[static_cast<std::size_t>(offset % kLow)];
    }

  private:
    static constexpr int kLow = 512;
    static constexpr int kHigh = 1024;  // covers notes of about twelve seconds
    double rate_;
    std::array<double, kLow> low_{};
    std::array<double, kHigh> high_{};
};

struct Decays {
    Decay body, upper, brightness;
    explicit Decays(const Timbre& timbre)
        : body(timbre.decay),
          upper(timbre.damping > 0 ? 1.0 / timbre.damping : 0),
          brightness(timbre.fmDecay) {}
};

const Decays& DecaysOf(const Timbre& timbre) {
    static const std::array<std::pair<const Timbre*, Decays>, 9> decays{{
        {&kElectricPiano, Decays(kElectricPiano)},
        {&kFlute, Decays(kFlute)},
        {&kHarp, Decays(kHarp)},
        {&kOcarina, Decays(kOcarina)},
        {&kOrgan, Decays(kOrgan)},
        {&kCelesta, Decays(kCelesta)},
        {&kClarinet, Decays(kClarinet)},
        {&kRoundBass, Decays(kRoundBass)},
        {&kPluckBass, Decays(kPluckBass)},
    }};
    for (const auto& [key, value] : decays) {
        if (key == &timbre) return value;
    }
    return decays[0].second;
}

// The value of one note at `offset` samples after its start, before gain and panning.
double NoteValue(const Timbre& timbre, const Decays& decays, const Note& note,
                 std::int64_t offset) {
    const SineTable& sine = Sine();
    double t = static_cast<double>(offset) / kSampleRate;
    double remaining = static_cast<double>(note.length - offset) / kSampleRate;
    double noteSeconds = static_cast<double>(note.length) / kSampleRate;

    double attack = std::min(timbre.attack, noteSeconds / 2);
    double release = std::min(timbre.release, noteSeconds / 2);
    double envelope = timbre.sustain + (1.0 - timbre.sustain) * decays.body(offset);
    if (t < attack) envelope *= RaisedCosine(t / attack);
    if (remaining < release) envelope *= RaisedCosine(remaining / release);

    double upperDecay = timbre.damping > 0 ? decays.upper(offset) : 1.0;
    double modulation = timbre.fmIndex > 0 ? timbre.fmIndex * decays.brightness(offset) : 0;
    double vibrato = 0;
    if (timbre.vibratoDepth > 0)
        vibrato = timbre.vibratoDepth * (1.0 - sine(timbre.vibratoRate * t + 0.25)) /
                  (2 * kPi * timbre.vibratoRate);

    double sum = 0;
    for (int k = 0; k < note.count; ++k) {
        double f = note.frequencies[k];
        double cycles = f * (t + vibrato);
        double fm = modulation != 0 ? modulation * sine(cycles) / (2 * kPi) : 0;
        double damping = 1.0;
        for (const Partial& partial : timbre.partials) {
            if (partial.amplitude == 0) continue;
            // Partials near the top of the band would only alias.
            if (f * partial.ratio > 16000) continue;
            sum += partial.amplitude * damping * sine(partial.ratio * cycles + fm);
            damping *= upperDecay;
        }
    }
    return sum * envelope;
}

}  // namespace

std::string_view TuneName(int tune) {
    const auto& tunes = Tunes();
    return tunes[static_cast<std::size_t>(std::max(tune, 0)) % tunes.size()].name;
}

void RenderTune(int tune, std::int64_t trackSamples, std::int64_t firstSample,
                std::span<std::int16_t> out) {
    const auto& tunes = Tunes();
    int index = std::max(tune, 0);
    const Tune& music = tunes[static_cast<std::size_t>(index) % tunes.size()];
    const Variant& variant =
        kVariants[static_cast<std::size_t>(index) / tunes.size() % kVariants.size()];

    const auto frames = static_cast<std::int64_t>(out.size() / 2);
    std::vector<double> left(static_cast<std::size_t>(frames)), right(left.size());
    std::int64_t end = firstSample + frames;

    for (const Part& part : music.parts) {
        double angle = (part.pan + 1.0) * kPi / 4;
        double toLeft = std::cos(angle), toRight = std::sin(angle);
        const Decays& decays = DecaysOf(*part.timbre);
        std::vector<Note> notes = NotesOf(music, part, variant, trackSamples);
        // Skip the notes that end before the range.
        auto first = std::lower_bound(
            notes.begin(), notes.end(), firstSample,
            [](const Note& note, std::int64_t at) { return note.start + note.length <= at; });
        for (auto note = first; note != notes.end() && note->start < end; ++note) {
            std::int64_t from = std::max(firstSample, note->start);
            std::int64_t to = std::min({end, note->start + note->length, trackSamples});
            for (std::int64_t n = from; n < to; ++n) {
                double value = note->gain * NoteValue(*part.timbre, decays, *note, n - note->start);
                auto i = static_cast<std::size_t>(n - firstSample);
                left[i] += value * toLeft;
                right[i] += value * toRight;
            }
        }
    }

    // The whole track fades in briefly and out gently, so track boundaries never click and
    // a tune cut off by the track's length still ends softly.
    double fadeIn = std::min(0.01 * kSampleRate, trackSamples / 4.0);
    double fadeOut = std::min(1.5 * kSampleRate, trackSamples / 4.0);
    constexpr double kFullScale = 32767.0;
    // The parts' gains leave room for any chord to coincide with the melody; this lifts the
    // mix so that peaks sit about 4 dB below full scale.
    constexpr double kMasterGain = 1.6;
    for (std::int64_t i = 0; i < frames; ++i) {
        std::int64_t n = firstSample + i;
        double fade = 0;
        if (n >= 0 && n < trackSamples) {
            fade = 1.0;
            if (n < fadeIn) fade *= RaisedCosine((static_cast<double>(n) + 0.5) / fadeIn);
            if (trackSamples - n < fadeOut)
                fade *= RaisedCosine((static_cast<double>(trackSamples - n) - 0.5) / fadeOut);
        }
        auto u = static_cast<std::size_t>(i);
        for (int channel = 0; channel < 2; ++channel) {
            double value = (channel == 0 ? left[u] : right[u]) * fade * kMasterGain * kFullScale;
            value = std::clamp(std::round(value), -kFullScale, kFullScale);
            out[2 * u + static_cast<std::size_t>(channel)] = static_cast<std::int16_t>(value);
        }
    }
}

}  // namespace tavr::mkdisc
