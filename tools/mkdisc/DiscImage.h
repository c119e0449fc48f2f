// Disc images for tests and the demo: a CUE sheet and a BIN file of raw 2352-byte sectors, or
// a FLAC file of the audio (the demo disc, small to ship).
// Audio tracks hold synthesized music (16-bit little-endian stereo at 44.1 kHz), data tracks
// raw mode-1 sectors. Track 1 starts at the first byte of the BIN file; a reader of the sheet
// places it at logical sector 0, which is 00:02:00 on the disc's time scale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavr::mkdisc {

constexpr int kFramesPerSecond = 75;
constexpr int kSamplesPerFrame = 588;
constexpr int kFrameBytes = 2352;
constexpr int kMaxTracks = 99;
// Track 1 at logical sector 0 is disc frame 150, 00:02:00.
constexpr int kLeadInFrames = 150;
// Longest CD-Text entry written to a sheet, in characters.
constexpr std::size_t kMaxCueTextLength = 80;

enum class TrackKind { Audio, Data };

struct TrackSpec {
    TrackKind kind = TrackKind::Audio;
    std::int32_t frames = 0;  // length in sectors, 75 to the second
    std::string title;        // CD-Text, UTF-8; empty: none
    std::string performer;
    int tune = -1;  // the music of an audio track; -1: chosen by the track's position
};

struct DiscSpec {
    std::string title;  // CD-Text, UTF-8; empty: none
    std::string performer;
    bool cdText = true;  // false: the sheet carries no TITLE or PERFORMER at all
    std::vector<TrackSpec> tracks;
};

class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Whole frames nearest to `seconds` (at least 1 for any positive length).
std::int32_t FramesOfSeconds(double seconds);

// Throws ImageError unless the disc has 1 to 99 tracks of at least one frame each.
void Validate(const DiscSpec& disc);

// Logical sector where `track` (1-based) starts; track count + 1 gives the lead-out.
std::int32_t TrackStartLsn(const DiscSpec& disc, int track);
std::int32_t TotalFrames(const DiscSpec& disc);
// The tune an audio track plays.
int TuneOf(const DiscSpec& disc, int track);

// A text made safe for a quoted field of a sheet, in ISO-8859-1 (the character set readers
// of sheets assume for CD-Text): double quotes become single quotes, tabs and line breaks
// become blanks, other control characters are dropped, characters outside ISO-8859-1 and
// malformed UTF-8 become '?', and the text is cut to kMaxCueTextLength characters.
// `changed` tells whether anything had to be altered.
std::string CueText(std::string_view utf8, bool* changed = nullptr);

// How the samples are kept beside the sheet.
enum class ImageFormat {
    kBin,   // raw sectors, audio and data alike
    kFlac,  // the audio tracks as one FLAC file (a disc of audio tracks only)
};

// The sheet for `disc` whose sectors are in the file `binName` next to it; fileType is the
// FILE line's type (BINARY for raw sectors, WAVE for a sound file).
std::string CueSheet(const DiscSpec& disc, std::string_view binName,
                     std::string_view fileType = "BINARY");

// OUT.cue names its BIN file OUT.bin, OUT.CUE names OUT.BIN. Readers of sheets open the BIN
// file by this rule, whatever the FILE line says.
std::filesystem::path BinPathFor(const std::filesystem::path& cue);

// OUT.cue names its FLAC file OUT.flac.
std::filesystem::path FlacPathFor(const std::filesystem::path& cue);

// Writes the sheet to `cue` and the sectors to BinPathFor(cue), or the audio to
// FlacPathFor(cue). Each file is written beside its final name and renamed into place, so an
// interrupted run leaves no half image.
void WriteDiscImage(const DiscSpec& disc, const std::filesystem::path& cue,
                    ImageFormat format = ImageFormat::kBin);

// Writes the audio of `count` sectors from logical sector `firstLsn` (audio tracks only) as a
// 16-bit stereo 44.1 kHz sound file of libsndfile's major format (SF_FORMAT_FLAC,
// SF_FORMAT_WAV, SF_FORMAT_AIFF...), in place at once. Throws ImageError.
void WriteSoundFile(const DiscSpec& disc, std::int32_t firstLsn, std::int32_t count,
                    const std::filesystem::path& file, int majorFormat);

// The exact bytes of `count` sectors from logical sector `firstLsn`, as the BIN file holds
// them. Throws std::out_of_range for sectors outside the disc.
std::vector<std::uint8_t> ImageBytes(const DiscSpec& disc, std::int32_t firstLsn,
                                     std::int32_t count);

// The PCM bytes (little-endian, left then right) of frames [firstFrame, firstFrame + count)
// counted from the start of audio track `track`. Throws std::out_of_range outside the track
// or for a data track.
std::vector<std::uint8_t> TrackPcm(const DiscSpec& disc, int track, std::int32_t firstFrame,
                                   std::int32_t count);

// All samples of an audio track, interleaved left and right.
std::vector<std::int16_t> TrackSamples(const DiscSpec& disc, int track);

// The demo disc: about two minutes, five tunes, with CD-Text.
DiscSpec DemoDisc();

// A small disc for tests: `audioTracks` audio tracks of `framesPerTrack` frames each, with
// CD-Text "Tavrine Test Disc" by "The Tavrine Ensemble" and titles "Track 1", "Track 2"...
DiscSpec TestDisc(int audioTracks, std::int32_t framesPerTrack);

}  // namespace tavr::mkdisc
