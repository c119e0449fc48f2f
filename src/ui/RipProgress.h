// What tavr-rip tells of a rip under way: the lines it writes with --progress, one event a
// line, and the state a window shows of them (the bars, the speed, the time left, the folder,
// the error). Frames are the disc's sectors, 75 to a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavr {

constexpr int kFramesPerSecond = 75;

struct RipLine {
    enum class Kind { kDisc, kProgress, kTrack, kDone, kError };
    Kind kind = Kind::kDisc;
    int tracks = 0;  // disc
    int track = 0;   // progress, track
    std::int64_t trackDone = 0, trackFrames = 0, discDone = 0, discFrames = 0;
    double speed = 0;  // multiples of real time
    // The folder (disc, done), the file (track) or the message (error): the rest of the line,
    // blanks and all.
    std::string text;
};

// One line of the command's output, without its line end; nullopt for a line that is none of
// the events (the command may tell more in a later version).
std::optional<RipLine> ParseRipLine(std::string_view line);

class RipProgress {
  public:
    void Take(const RipLine& line);

    int Track() const { return track_; }
    int Tracks() const { return tracks_; }
    std::int64_t TrackDone() const { return trackDone_; }
    std::int64_t TrackFrames() const { return trackFrames_; }
    std::int64_t DiscDone() const { return discDone_; }
    std::int64_t DiscFrames() const { return discFrames_; }
    std::optional<double> Speed() const { return speed_; }
    // The disc's frames still to read at the speed last told, in whole seconds rounded up;
    // nullopt until a speed is known.
    std::optional<std::int64_t> SecondsLeft() const;
    const std::string& Folder() const { return folder_; }
    const std::vector<std::string>& Files() const { return files_; }
    // The message of the last error line; empty when there was none.
    const std::string& Error() const { return error_; }
    bool Done() const { return done_; }

  private:
    int track_ = 0, tracks_ = 0;
    std::int64_t trackDone_ = 0, trackFrames_ = 0, discDone_ = 0, discFrames_ = 0;
    std::optional<double> speed_;
    std::string folder_, error_;
    std::vector<std::string> files_;
    bool done_ = false;
};

// "12.4×": one decimal.
std::string SpeedText(double speed);
// "2:05", or "1:02:05" from an hour on.
std::string TimeLeftText(std::int64_t seconds);

}  // namespace tavr
