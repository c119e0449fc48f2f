// tavr-rip: rips the disc in the drive, or a disc image, to FLAC files named and tagged from
// the disc's record in the player's title database.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "disc/DiscDrive.h"
#include "disc/DiscId.h"
#include "rip/Ripper.h"
#include "shell/DriveSetting.h"
#include "shell/ProgramDir.h"
#include "shell/ProgramVersion.h"
#include "shell/Settings.h"
#include "titledb/TitleDatabase.h"

namespace {

namespace fs = std::filesystem;

// These are the exit statuses that --help lists: 1 for a failed rip or a bad [Rip] setting, 2 for
// a bad command line, and 3 when a signal cancelled the rip.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

constexpr const char* kUsage =
    "usage: tavr-rip [--to DIR] [--image] [--progress] [DRIVE-OR-IMAGE] | --help | --version";

// Only OnSignal sets this flag, and main passes it to Rip by reference. A signal therefore becomes
// a request to stop instead of killing the process.
std::atomic<bool> cancelled{false};

extern "C" void OnSignal(int) {
    cancelled.store(true);
}

// A line of the progress protocol holds one event: a text that runs to the end of the line
// must not break it.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

void PrintHelp(const std::string& music) {
    std::cout << kUsage << "\n"
              << "Rips the audio tracks of a CD, or of a disc image the player plays, to FLAC\n"
                 "files named and tagged from the disc's record in the title database, with a\n"
                 "log of their CRC32 and AccurateRip checksums.\n"
                 "  --to DIR     make the disc's folder in DIR (default "
              << music
              << ")\n"
                 "  --image      one FLAC file of the whole disc and its cue sheet\n"
                 "  --progress   report progress on standard output, one event a line\n"
                 "Without DRIVE-OR-IMAGE: the disc the player's Drive setting names.\n"
                 "Settings in tavr.ini, section [Rip]: Level (FLAC level 0-8, default 5),\n"
                 "ReadOffset (the drive's read offset in samples).\n"
                 "Exit status: 0 done, 1 failed, 2 usage, 3 cancelled. See tavr-rip(1).\n";
}

int BadUsage(const std::string& why) {
    std::cerr << "tavr-rip: " << why << ". " << kUsage << '\n';
    return kExitUsage;
}

// The user's music folder, as the desktop names it.
fs::path MusicDir() {
    // An unset or empty HOME falls back to /. XDG_CONFIG_HOME counts only when it is an absolute
    // path.
    const char* homeEnv = std::getenv("HOME");
    const fs::path home = homeEnv && *homeEnv ? fs::path(homeEnv) : fs::path("/");
    const char* configEnv = std::getenv("XDG_CONFIG_HOME");
    const fs::path config = configEnv && *configEnv == '/' ? fs::path(configEnv) : home / ".config";
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        // Only lines that start with the key are used, and the last quote ends the value. A line
        // whose only quote is the key's own is skipped, because then end equals key.size()-1.
        if (line.rfind(key, 0) != 0) continue;
        const auto end = line.rfind('"');
        if (end <= key.size() - 1) continue;
        std::string value = line.substr(key.size(), end - key.size());
        // For example, "$HOME/Music" leaves "/Music", whose relative path "Music" is joined to
        // home. Any other value counts only when it is absolute, so an empty or relative value
        // moves on to the next line and finally to home/Music.
        if (value.rfind("$HOME", 0) == 0) return home / fs::path(value.substr(5)).relative_path();
        if (!value.empty() && value.front() == '/') return value;
    }
    return home / "Music";
}

// An integer setting of [Rip]; fallback when unset, nullopt when it is no number in range.
std::optional<int> IntSetting(const tavr::Settings& settings, const char* key, int fallback,
                              int least, int most) {
    std::string text = settings.ReadSetting("Rip", key);
    // Spaces are trimmed from both ends, so " 7 " counts as 7.
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty()) return fallback;
    // std::from_chars takes no plus sign, so one leading + is dropped first. A lone "+" becomes
    // empty and fails, as do "7x" or a Level of 9, all giving nullopt.
    if (text.front() == '+') text.erase(text.begin());
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

// Reports a rip either as machine event lines on stdout (with --progress) or as human text on
// stderr. The overrides are the RipObserver callbacks reached through the reporter that main gives
// to Rip. Done, Error and EndHumanLine are called by main.
class Reporter : public tavr::rip::RipObserver {
  public:
    explicit Reporter(bool machine) : machine_(machine) {}

    // In machine form the line reads "disc TRACKS FRAMES FOLDER". The folder is forced onto one
    // line so that a name with a line break cannot split the event.
    void Disc(int tracks, std::int64_t frames, const fs::path& folder) override {
        tracks_ = tracks;
        if (machine_)
            Line("disc " + std::to_string(tracks) + " " + std::to_string(frames) + " " +
                 OneLine(folder.string()));
        else
            std::cerr << "Ripping " << tracks << " tracks to " << folder.string() << "\n";
    }
    void Progress(int track, std::int64_t trackDone, std::int64_t trackFrames,
                  std::int64_t discDone, std::int64_t discFrames, double speed) override {
        char text[160];
        if (machine_) {
            std::snprintf(text, sizeof text, "progress %d %lld %lld %lld %lld %.1f", track,
                          static_cast<long long>(trackDone), static_cast<long long>(trackFrames),
                          static_cast<long long>(discDone), static_cast<long long>(discFrames),
                          speed);
            Line(text);
        } else {
            // The human line starts with a carriage return, so each update overwrites the last one
            // on a terminal. With 294000 of 588000 track frames it shows 50%, and a zero total
            // shows 0% instead of dividing by zero. dirty_ then records that the line still lacks
            // its newline.
            std::snprintf(text, sizeof text, "\rTrack %d: %3lld%%   disc: %3lld%%   %.1fx ", track,
                          trackFrames ? static_cast<long long>(trackDone * 100 / trackFrames) : 0LL,
                          discFrames ? static_cast<long long>(discDone * 100 / discFrames) : 0LL,
                          speed);
            std::cerr << text << std::flush;
            dirty_ = true;
        }
    }
    void Track(int track, const fs::path& file) override {
        if (machine_) Line("track " + std::to_string(track) + " " + OneLine(file.string()));
    }
    void Done(const fs::path& folder) {
        // The progress line is ended first, so the closing message never starts on the tail of a
        // progress line.
        EndHumanLine();
        if (machine_)
            Line("done " + OneLine(folder.string()));
        else
            std::cerr << "The files are in " << folder.string() << "\n";
    }
    void Error(const std::string& message) {
        EndHumanLine();
        // The error always goes to stderr, and with --progress it is also sent as an "error" event
        // on stdout.
        std::cerr << "tavr-rip: " << message << '\n';
        if (machine_) Line("error " + OneLine(message));
    }
    void EndHumanLine() {
        if (dirty_) std::cerr << '\n';
        dirty_ = false;
    }

  private:
    // Each event is written and flushed at once, so a program reading the pipe sees it when it
    // happens.
    static void Line(const std::string& text) {
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    bool machine_;
    bool dirty_ = false;
    int tracks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        PrintHelp(MusicDir().string());
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "tavr-rip (Tavrine) " << tavr::kProgramVersion << '\n';
        return 0;
    }
    std::optional<fs::path> to;
    bool image = false, progress = false;
    std::optional<std::string> source;
    // Options may come in any order around one source, and a lone "-" counts as a source. "--to
    // DIR" and "--to=DIR" both set the folder. "--" takes the next word as the source even if it
    // starts with '-', but only when that word is the last one.
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "--to") {
            if (to) return BadUsage("--to is given twice");
            if (k + 1 >= args.size() || args[k + 1].empty()) return BadUsage("--to needs a DIR");
            to = args[++k];
        } else if (arg.rfind("--to=", 0) == 0 && !to && arg.size() > 5) {
            to = arg.substr(5);
        } else if (arg == "--image") {
            image = true;
        } else if (arg == "--progress") {
            progress = true;
        } else if (arg == "--") {
            if (k + 2 != args.size() || source) return BadUsage("one DRIVE-OR-IMAGE at most");
            source = args[++k];
        } else if (arg.size() > 1 && arg.front() == '-') {
            return BadUsage("unknown option " + arg);
        } else {
            if (source) return BadUsage("one DRIVE-OR-IMAGE at most");
            source = arg;
        }
    }

    Reporter reporter(progress);
    // A cancel by signal ends the rip cleanly: the partial file goes, the log stays. A file
    // larger than the system allows fails its write instead of ending the program.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
    // A write to a closed pipe, such as a --progress reader that has gone away, then fails with an
    // error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const auto exeDir = tavr::ExecutableDir();
    // Without a known executable directory, the current directory is used in its place. Settings
    // and TAVR.DAT then come from the chosen program directory.
    const fs::path executableDir = exeDir.value_or(fs::current_path());
    const fs::path programDir =
        tavr::ChosenProgramDir(executableDir, tavr::UserDataDir(), tavr::UserMayWrite)
            .value_or(executableDir);
    tavr::Settings settings(programDir);
    const auto level = IntSetting(settings, "Level", 5, 0, 8);
    const auto offset = IntSetting(settings, "ReadOffset", 0, -100000, 100000);
    // When level has a value, ReadOffset is the setting that failed. When both fail, the message
    // names Level.
    if (!level || !offset) {
        reporter.Error(std::string("the setting ") + (level ? "ReadOffset" : "Level") +
                       " in section [Rip] of " + (programDir / "tavr.ini").string() + " is not " +
                       (level ? "a number of samples" : "a FLAC level from 0 to 8"));
        return kExitFailed;
    }

    std::string path;
    if (source) {
        // A /dev/ device is used as named; any other source is made absolute from the current
        // directory.
        path = source->rfind("/dev/", 0) == 0 ? *source : fs::absolute(*source).string();
    } else {
        // As the device service resolves the player's drive: the first drive, else the demo.
        path = tavr::disc::ResolveDrive(tavr::DrivePath(settings.Drive(), programDir),
                                        tavr::SharedFilesDir(executableDir).string());
    }

    std::unique_ptr<tavr::rip::RipSource> disc;
    try {
        disc = tavr::rip::OpenRipSource(path);
    } catch (const std::exception& e) {
        reporter.Error(e.what());
        return kExitFailed;
    }

    tavr::rip::DiscInfo info;
    // When no IDs can be computed, discId stays empty and the rip still goes on.
    if (const auto ids = tavr::disc::ComputeDiscIds(disc->Toc())) info.discId = ids->musicBrainz;
    const auto tracks = static_cast<std::size_t>(disc->Toc().TrackCount());
    std::optional<tavr::DiscRecord> record;
    const fs::path database = programDir / "TAVR.DAT";
    std::error_code ec;
    if (fs::exists(database, ec)) {
        try {
            // The record is looked up by the disc's length in milliseconds. A database that cannot
            // be read only costs the titles, not the rip.
            auto found = tavr::TitleDatabase(database, tavr::TitleDatabase::Access::ReadOnly)
                             .FindDisc(disc->Toc().LengthMs());
            if (found.found) record = std::move(found.record);
        } catch (const std::exception& e) {
            std::cerr << "tavr-rip: the title database cannot be read (" << e.what()
                      << "); the disc's own texts are used\n";
        }
    }
    if (record) {
        info.origin = "the title database " + database.string();
        info.title = record->CDTitle;
        info.artist = record->CDArtist;
        while (!info.title.empty() && info.title.back() == ' ')
            info.title.pop_back();
        while (!info.artist.empty() && info.artist.back() == ' ')
            info.artist.pop_back();
        // Any CDType other than 0 marks a compilation, so -1 counts as well as 1. In that case
        // track artists come from the record; otherwise each one is an empty string, one per track
        // in the TOC.
        info.compiled = record->CDType != 0;
        for (std::size_t k = 1; k <= tracks; ++k) {
            info.trackTitles.push_back(record->TrackTitle(static_cast<int>(k)));
            info.trackArtists.push_back(info.compiled ? record->TrackArtist(static_cast<int>(k))
                                                      : std::string());
        }
    } else if (const auto text = disc->CdText(); !text.empty()) {
        info.origin = "the disc's CD-Text (no record in " + database.string() + ")";
        info.title = text.title;
        info.artist = text.performer;
        info.trackTitles = text.trackTitles;
        // The disc counts as a compilation when any track performer is set and differs from the
        // disc performer. Only then are the track performers passed on as artists.
        for (const auto& performer : text.trackPerformers) {
            if (!performer.empty() && performer != text.performer) info.compiled = true;
        }
        if (info.compiled) info.trackArtists = text.trackPerformers;
    } else {
        info.origin = "none: the disc is unknown";
    }

    tavr::rip::RipOptions options;
    // --to is made absolute from the current directory; without it the rip goes to MusicDir.
    options.dir = to ? fs::absolute(*to) : MusicDir();
    options.image = image;
    options.level = *level;
    options.readOffset = *offset;
    options.program = "tavr-rip (Tavrine) " + std::string(tavr::kProgramVersion);
    const auto report = tavr::rip::Rip(*disc, info, options, reporter, cancelled);
    // kDone prints where the files are. kCancelled ends the progress line and exits with 3.
    // kFailed leaves the switch and reaches the error report below.
    switch (report.outcome) {
        case tavr::rip::RipOutcome::kDone:
            reporter.Done(report.folder);
            return 0;
        case tavr::rip::RipOutcome::kCancelled:
            reporter.EndHumanLine();
            std::cerr << "tavr-rip: cancelled\n";
            return kExitCancelled;
        case tavr::rip::RipOutcome::kFailed:
            break;
    }
    // The failure message goes to stderr and, with --progress, also out as an error event before
    // exit status 1.
    reporter.Error(report.message);
    return kExitFailed;
}
