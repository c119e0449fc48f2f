// Rips a disc to FLAC: one file per audio track, or one file of the whole disc with its cue
// sheet, tagged, checked (CRC32 and AccurateRip v1 and v2 per track) and logged. A reader
// thread reads the disc in order while encoders, one per core, each take the next track, so
// the tracks are encoded on every core while the next is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rip/RipSource.h"

namespace tavr::rip {

// What the rip is called and tagged with, as UTF-8.
struct DiscInfo {
    std::string artist, title;
    bool compiled = false;                 // the tracks' own artists; the disc's is the album's
    std::vector<std::string> trackTitles;  // [0] is the disc's first track
    std::vector<std::string> trackArtists;
    std::string discId;  // MusicBrainz; empty when the disc has none
    std::string origin;  // where the texts came from, for the log
};

struct RipOptions {
    std::filesystem::path dir;  // the folder is made in here
    bool image = false;         // one FLAC of the disc and its cue sheet
    int level = 5;              // FLAC compression level, 0 to 8
    int readOffset = 0;         // a drive's read offset in samples
    int encoders = 0;           // 0: one per core
    std::string program;        // the program and version, for the log
};

// Told from the thread that runs Rip, never from its helpers.
class RipObserver {
  public:
    virtual ~RipObserver() = default;
    virtual void Disc(int /*tracks*/, std::int64_t /*frames*/,
                      const std::filesystem::path& /*folder*/) {}
    // At most five times a second.
    virtual void Progress(int /*track*/, std::int64_t /*trackDone*/, std::int64_t /*trackFrames*/,
                          std::int64_t /*discDone*/, std::int64_t /*discFrames*/,
                          double /*speed*/) {}
    // A file is whole, in the order of the tracks.
    virtual void Track(int /*track*/, const std::filesystem::path& /*file*/) {}
};

struct TrackReport {
    int number = 0;
    std::string title;
    std::filesystem::path file;
    std::int64_t firstFrame = 0, frames = 0;
    std::uint32_t crc = 0, accurateRipV1 = 0, accurateRipV2 = 0;
    ReadCounts counts;
    bool done = false;
};

enum class RipOutcome { kDone, kFailed, kCancelled };

struct RipReport {
    RipOutcome outcome = RipOutcome::kDone;
    std::string message;  // why it failed
    std::filesystem::path folder, log;
    std::vector<TrackReport> tracks;
};

// The folder's name for a disc: "Artist - Title", or one made of its disc ID when the disc is
// unknown, made safe as a file name.
std::string FolderName(const DiscInfo& info);

// Never throws; a failure before the folder exists leaves nothing behind.
RipReport Rip(RipSource& source, const DiscInfo& info, const RipOptions& options,
              RipObserver& observer, const std::atomic<bool>& cancel);

}  // namespace tavr::rip
