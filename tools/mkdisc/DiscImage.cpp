/*
 * Turns a DiscSpec into a CUE sheet plus either a BIN file of raw sectors or a FLAC file of the
 * audio. Track positions are sums of the frames of the tracks before them. ImageBytes walks any
 * range of logical sectors track by track, taking audio from RenderTune through TrackPcm and data
 * from FillDataSector. WriteDiscImage builds the sheet first, which validates the disc, then
 * writes the sample file and only then the sheet. Each file goes through a ".part" file that is
 * renamed into place, and text for the sheet passes through CueText.
 */
#include "mkdisc/DiscImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <sndfile.h>

#include "mkdisc/DataSector.h"
#include "mkdisc/Music.h"

namespace tavr::mkdisc {

namespace {

// Tracks are 1-based, so 0 and count + 1 are rejected here; TrackStartLsn, by contrast, accepts
// count + 1 as the lead-out.
void CheckTrack(const DiscSpec& disc, int track) {
    if (track < 1 || track > static_cast<int>(disc.tracks.size()))
        throw std::out_of_range("no track " + std::to_string(track) + " on the disc");
}

const TrackSpec& TrackAt(const DiscSpec& disc, int track) {
    CheckTrack(disc, track);
    return disc.tracks[static_cast<std::size_t>(track - 1)];
}

// Adds no lead-in, so a value of 1875 becomes 00:25:00.
std::string Msf(std::int32_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / (60 * kFramesPerSecond),
                  frames / kFramesPerSecond % 60, frames % kFramesPerSecond);
    return text;
}

// Decodes one UTF-8 sequence at `at`; returns -1 for a malformed one (and skips one byte).
std::int32_t NextCodePoint(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte gives the number of continuation bytes. A stray continuation byte (10xxxxxx)
    // and bytes from 0xF8 upwards get -1.
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    // Fails when the last continuation byte would lie past the end; a lone "\xC3" at the end is an
    // example.
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
        ++at;
        return -1;
    }
    // 0x3F >> extra keeps 5, 4 or 3 payload bits of the lead byte.
    std::int32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = byte(at + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++at;
            return -1;
        }
        code = code << 6 | (next & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below 0x80. Each failure advances only one byte, so the following bytes of a bad
    // sequence each fail on their own.
    static constexpr std::array<std::int32_t, 4> kSmallest{0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[static_cast<std::size_t>(extra)] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return -1;
    }
    at += static_cast<std::size_t>(extra) + 1;
    return code;
}

void AppendCdText(std::string& sheet, std::string_view indent, std::string_view keyword,
                  std::string_view text) {
    bool changed = false;
    std::string safe = CueText(text, &changed);
    // An empty or all-blank text writes no field at all.
    if (safe.find_first_not_of(' ') == std::string::npos) return;
    if (changed) {
        sheet += indent;
        sheet += "REM The next text was adjusted to fit the sheet\n";
    }
    sheet += indent;
    sheet += keyword;
    sheet += " \"";
    sheet += safe;
    sheet += "\"\n";
}

void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) {
        // A sample of -1 is written as FF FF.
        auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
}

// Writes `bytes` in steps to `target` through a file beside it and renames it into place.
template <typename Producer>
void WriteReplacing(const std::filesystem::path& target, Producer produce) {
    // The target keeps its old contents until the rename succeeds.
    std::filesystem::path partial = target;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw ImageError("cannot create " + partial.string());
        produce(out);
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw ImageError("cannot write " + partial.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        // The rename failed, so the partial file is removed and the target is left untouched.
        std::filesystem::remove(partial, error);
        throw ImageError("cannot rename " + partial.string() + " to " + target.string());
    }
}

}  // namespace

std::int32_t FramesOfSeconds(double seconds) {
    // This also catches NaN, because every comparison with NaN is false.
    if (!(seconds > 0)) return 0;
    double frames = std::round(seconds * kFramesPerSecond);
    // The cap keeps the cast below from overflowing. For example, 0.001 s gives 0.075, which
    // rounds to 0 and is then raised to 1.
    if (frames > 100 * 60 * kFramesPerSecond) frames = 100 * 60 * kFramesPerSecond;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(frames));
}

void Validate(const DiscSpec& disc) {
    if (disc.tracks.empty() || disc.tracks.size() > kMaxTracks)
        throw ImageError("a disc has 1 to 99 tracks, not " + std::to_string(disc.tracks.size()));
    // Summed in 64 bits so that 99 large tracks cannot overflow.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        if (disc.tracks[i].frames < 1)
            throw ImageError("track " + std::to_string(i + 1) + " has no frames");
        total += disc.tracks[i].frames;
    }
    // Logical sector numbers and MSF fields stop at 99:59:74.
    if (total + kLeadInFrames >= 100 * 60 * kFramesPerSecond)
        throw ImageError("the disc is longer than 99:59:74");
}

std::int32_t TrackStartLsn(const DiscSpec& disc, int track) {
    if (track < 1 || track > static_cast<int>(disc.tracks.size()) + 1)
        throw std::out_of_range("no track " + std::to_string(track) + " on the disc");
    std::int32_t lsn = 0;
    // For tracks of 100, 200 and 300 frames, track 3 starts at 300 and the lead-out (track 4) at
    // 600.
    for (int k = 1; k < track; ++k)
        lsn += disc.tracks[static_cast<std::size_t>(k - 1)].frames;
    return lsn;
}

std::int32_t TotalFrames(const DiscSpec& disc) {
    return TrackStartLsn(disc, static_cast<int>(disc.tracks.size()) + 1);
}

int TuneOf(const DiscSpec& disc, int track) {
    const TrackSpec& entry = TrackAt(disc, track);
    // -1 picks by position: track 3 plays tune 2.
    return entry.tune >= 0 ? entry.tune : track - 1;
}

std::string CueText(std::string_view utf8, bool* changed) {
    std::string out;
    bool altered = false;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        std::int32_t code = NextCodePoint(utf8, at);
        // The checks run in order: quote, whitespace, out of range, then the other C0 and C1
        // controls, which are dropped. Dropped characters skip the length check below.
        if (code == '"') {
            // A double quote would end the field early in every reader of sheets.
            code = '\'';
            altered = true;
        } else if (code == '\t' || code == '\n' || code == '\r') {
            code = ' ';
            altered = true;
        } else if (code < 0 || code > 0xFF) {
            code = '?';
            altered = true;
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            altered = true;
            continue;
        }
        // Any further character that would be kept, once 80 have been written, marks the text as
        // cut.
        if (characters == kMaxCueTextLength) {
            altered = true;
            break;
        }
        // Each byte is a Latin-1 code point: "é" (C3 A9) becomes 0xE9.
        out += static_cast<char>(static_cast<unsigned char>(code));
        ++characters;
    }
    if (changed) *changed = altered;
    return out;
}

std::string CueSheet(const DiscSpec& disc, std::string_view binName, std::string_view fileType) {
    // Validating here means that WriteDiscImage rejects a bad disc before it writes any file.
    Validate(disc);
    // The file name goes into the quoted field unaltered, so it has to be rejected rather than
    // adjusted.
    for (char c : binName) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20)
            throw ImageError("the image file name cannot stand in a sheet: " +
                             std::string(binName));
    }
    std::string sheet = "REM Synthesized disc image of Tavrine's disc generator\n";
    if (disc.cdText) {
        AppendCdText(sheet, "", "TITLE", disc.title);
        AppendCdText(sheet, "", "PERFORMER", disc.performer);
    }
    sheet += "FILE \"";
    sheet += binName;
    sheet += "\" ";
    sheet += fileType;
    sheet += "\n";
    std::int32_t lsn = 0;
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        const TrackSpec& track = disc.tracks[i];
        char line[40];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", static_cast<int>(i + 1),
                      track.kind == TrackKind::Audio ? "AUDIO" : "MODE1/2352");
        sheet += line;
        if (disc.cdText) {
            AppendCdText(sheet, "    ", "TITLE", track.title);
            AppendCdText(sheet, "    ", "PERFORMER", track.performer);
        }
        // Positions count from the start of the file: with 1800-frame tracks, track 2 is at
        // 00:24:00.
        sheet += "    INDEX 01 " + Msf(lsn) + "\n";
        lsn += track.frames;
    }
    return sheet;
}

std::filesystem::path BinPathFor(const std::filesystem::path& cue) {
    std::filesystem::path bin = cue;
    // Only an exact ".CUE" gives ".BIN"; ".Cue" or a missing extension gives ".bin".
    bin.replace_extension(cue.extension() == ".CUE" ? ".BIN" : ".bin");
    return bin;
}

std::vector<std::uint8_t> ImageBytes(const DiscSpec& disc, std::int32_t firstLsn,
                                     std::int32_t count) {
    std::int32_t total = TotalFrames(disc);
    // Written as count > total - firstLsn so that firstLsn + count cannot overflow. A count of 0
    // returns an empty vector.
    if (firstLsn < 0 || count < 0 || firstLsn > total || count > total - firstLsn)
        throw std::out_of_range("sectors outside the disc");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(count) * kFrameBytes);
    std::int32_t lsn = firstLsn;
    std::int32_t end = firstLsn + count;
    // Starting from track 1, tracks that end at or before lsn are skipped. Since end is at most
    // the total, some track always holds lsn.
    for (int track = 1; lsn < end; ++track) {
        std::int32_t start = TrackStartLsn(disc, track);
        std::int32_t next = TrackStartLsn(disc, track + 1);
        if (lsn >= next) continue;
        std::int32_t upTo = std::min(end, next);
        if (TrackAt(disc, track).kind == TrackKind::Audio) {
            // The audio is asked for in track-relative frames. Each frame is 588 samples, times 2
            // channels, times 2 bytes, which is 2352 bytes, the same size as a data sector.
            std::vector<std::uint8_t> pcm = TrackPcm(disc, track, lsn - start, upTo - lsn);
            bytes.insert(bytes.end(), pcm.begin(), pcm.end());
        } else {
            std::array<std::uint8_t, kSectorBytes> sector{};
            for (std::int32_t s = lsn; s < upTo; ++s) {
                FillDataSector(s, sector);
                bytes.insert(bytes.end(), sector.begin(), sector.end());
            }
        }
        lsn = upTo;
    }
    return bytes;
}

std::vector<std::uint8_t> TrackPcm(const DiscSpec& disc, int track, std::int32_t firstFrame,
                                   std::int32_t count) {
    const TrackSpec& entry = TrackAt(disc, track);
    if (entry.kind != TrackKind::Audio)
        throw std::out_of_range("track " + std::to_string(track) + " is a data track");
    if (firstFrame < 0 || count < 0 || firstFrame > entry.frames ||
        count > entry.frames - firstFrame)
        throw std::out_of_range("frames outside track " + std::to_string(track));
    // Two interleaved channels per sample frame.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count) * kSamplesPerFrame * 2);
    // Passing the whole track's length keeps fades and note cut-offs identical to rendering the
    // whole track. The first sample is the frame times 588: frame 75 starts at sample 44100.
    RenderTune(TuneOf(disc, track), std::int64_t{entry.frames} * kSamplesPerFrame,
               std::int64_t{firstFrame} * kSamplesPerFrame, samples);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    AppendLittleEndian(bytes, samples);
    return bytes;
}

std::vector<std::int16_t> TrackSamples(const DiscSpec& disc, int track) {
    const TrackSpec& entry = TrackAt(disc, track);
    if (entry.kind != TrackKind::Audio)
        throw std::out_of_range("track " + std::to_string(track) + " is a data track");
    std::vector<std::int16_t> samples(static_cast<std::size_t>(entry.frames) * kSamplesPerFrame *
                                      2);
    RenderTune(TuneOf(disc, track), std::int64_t{entry.frames} * kSamplesPerFrame, 0, samples);
    return samples;
}

std::filesystem::path FlacPathFor(const std::filesystem::path& cue) {
    std::filesystem::path flac = cue;
    // Always lowercase, even for ".CUE".
    flac.replace_extension(".flac");
    return flac;
}

void WriteSoundFile(const DiscSpec& disc, std::int32_t firstLsn, std::int32_t count,
                    const std::filesystem::path& file, int majorFormat) {
    // Any data track overlapping the half-open range throws before a file is opened.
    for (int track = 1; track <= static_cast<int>(disc.tracks.size()); ++track) {
        if (TrackAt(disc, track).kind == TrackKind::Data &&
            TrackStartLsn(disc, track) < firstLsn + count &&
            TrackStartLsn(disc, track + 1) > firstLsn)
            throw ImageError("a sound file holds no data track");
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = majorFormat | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) throw ImageError("cannot write " + file.string() + ": " + sf_strerror(nullptr));
    // 25 frames, a third of a second, per step.
    constexpr std::int32_t kStep = kFramesPerSecond / 3;
    bool written = true;
    for (std::int32_t lsn = firstLsn; lsn < firstLsn + count && written; lsn += kStep) {
        std::int32_t n = std::min(kStep, firstLsn + count - lsn);
        std::vector<std::uint8_t> bytes = ImageBytes(disc, lsn, n);
        std::vector<short> samples(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        // libsndfile counts frames of both channels together.
        sf_count_t pairs = static_cast<sf_count_t>(samples.size() / 2);
        written = sf_writef_short(out, samples.data(), pairs) == pairs;
    }
    // The file is closed even after a short write, then reported.
    if (sf_close(out) != 0 || !written) throw ImageError("cannot write " + file.string());
}

void WriteDiscImage(const DiscSpec& disc, const std::filesystem::path& cue, ImageFormat format) {
    if (format == ImageFormat::kFlac) {
        std::filesystem::path flac = FlacPathFor(cue);
        // A sheet named "x.flac" would otherwise be overwritten by its own audio.
        if (flac == cue) throw ImageError("the sheet needs a name other than " + flac.string());
        // The sheet is built before any file is written, so an invalid disc leaves nothing behind.
        std::string sheet = CueSheet(disc, flac.filename().string(), "WAVE");
        std::filesystem::path partial = flac;
        partial += ".part";
        try {
            WriteSoundFile(disc, 0, TotalFrames(disc), partial, SF_FORMAT_FLAC);
            std::filesystem::rename(partial, flac);
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw;
        }
        // The sheet is written last, so it only appears once the audio it names is in place.
        WriteReplacing(cue, [&](std::ofstream& out) { out << sheet; });
        return;
    }
    std::filesystem::path bin = BinPathFor(cue);
    // A sheet named "x.bin" would otherwise be its own BIN file.
    if (bin == cue) throw ImageError("the sheet needs a name other than " + bin.string());
    std::string sheet = CueSheet(disc, bin.filename().string());
    WriteReplacing(bin, [&](std::ofstream& out) {
        // A third of a second at a time: the buffers stay small enough to be reused by the
        // allocator instead of being mapped and cleared afresh for every step.
        constexpr std::int32_t kStep = kFramesPerSecond / 3;
        std::int32_t total = TotalFrames(disc);
        // The loop stops at the first failed write; WriteReplacing then sees the failed stream and
        // removes the partial file.
        for (std::int32_t lsn = 0; lsn < total && out; lsn += kStep) {
            std::vector<std::uint8_t> bytes = ImageBytes(disc, lsn, std::min(kStep, total - lsn));
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    });
    WriteReplacing(cue, [&](std::ofstream& out) { out << sheet; });
}

DiscSpec DemoDisc() {
    DiscSpec disc;
    disc.title = "Tavrine Demo Disc";
    disc.performer = "The Tavrine Ensemble";
    // Five tunes of 24 seconds: two minutes in all.
    for (int tune = 0; tune < kTuneCount; ++tune) {
        TrackSpec track;
        // Each track is 1800 frames, and track k + 1 plays tune k.
        track.frames = 24 * kFramesPerSecond;
        track.title = std::string(TuneName(tune));
        track.performer = disc.performer;
        track.tune = tune;
        disc.tracks.push_back(track);
    }
    return disc;
}

// Leaves tune at -1 so that TuneOf picks the tune by position. Nothing is checked here; a disc
// with 0 tracks is rejected later by Validate.
DiscSpec TestDisc(int audioTracks, std::int32_t framesPerTrack) {
    DiscSpec disc;
    disc.title = "Tavrine Test Disc";
    disc.performer = "The Tavrine Ensemble";
    for (int k = 1; k <= audioTracks; ++k) {
        TrackSpec track;
        track.frames = framesPerTrack;
        track.title = "Track " + std::to_string(k);
        track.performer = disc.performer;
        disc.tracks.push_back(track);
    }
    return disc;
}

}  // namespace tavr::mkdisc
