/*
 * Turns the command-line words into an Options value that holds the disc to write, the output
 * sheet path and the image format. Each word is either the output path or an option whose value
 * comes after '=' or in the next word. Options are first gathered into local optionals and flags,
 * so a later repeat of an option replaces an earlier one. Once every word is read, conflicting
 * combinations are rejected and the disc is built from DemoDisc or TestDisc plus any data tracks.
 * Tunes, titles and performers are then filled in, and the disc is passed through Validate.
 */
#include "mkdisc/Options.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace tavr::mkdisc {

namespace {

constexpr std::int32_t kDefaultDataFrames = 300;
constexpr double kDefaultSeconds = 4.0;
constexpr int kDefaultTracks = 3;

// Checks the whole text, so trailing characters fail: "12x" stops at 'x' and "" parses nothing. A
// leading '+' or space is also refused, and a number too large for int fails with
// result_out_of_range instead of wrapping.
int WholeNumber(std::string_view option, std::string_view text, int lowest, int highest) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < lowest ||
        value > highest)
        throw UsageError(std::string(option) + " needs a whole number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest) + ", not '" +
                         std::string(text) + "'");
    return value;
}

// Reports its failure with the same message for garbage, infinities and NaN, and for any value
// that FramesOfSeconds turns into fewer than one frame, such as zero or a negative number.
double Seconds(std::string_view option, std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        FramesOfSeconds(value) < 1)
        throw UsageError(std::string(option) + " needs a positive number of seconds, not '" +
                         std::string(text) + "'");
    return value;
}

std::vector<double> SecondsList(std::string_view option, std::string_view text) {
    std::vector<double> list;
    std::size_t from = 0;
    while (true) {
        std::size_t comma = text.find(',', from);
        // When no comma is left, comma - from is huge and substr takes the rest of the text.
        // "1.5,2" gives {1.5, 2}, while "1,,2" or a trailing comma hands Seconds an empty item,
        // which throws.
        list.push_back(Seconds(option, text.substr(from, comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return list;
}

// "N=TEXT": a track number and a text.
std::pair<int, std::string> TrackText(std::string_view option, std::string_view text) {
    // Splits at the first '=' only, so "2=A=B" gives track 2 with the text "A=B". The track number
    // must be from 1 to kMaxTracks.
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        throw UsageError(std::string(option) + " needs TRACK=TEXT, not '" + std::string(text) +
                         "'");
    return {WholeNumber(option, text.substr(0, equals), 1, kMaxTracks),
            std::string(text.substr(equals + 1))};
}

// Image readers find the BIN file by swapping ".cue" for ".bin" or ".CUE" for ".BIN"; a sheet
// named in mixed case would be written but never opened.
bool EndsWithCue(const std::filesystem::path& path) {
    return path.extension() == ".cue" || path.extension() == ".CUE";
}

// Only the kind, length and title are set; every other field keeps its TrackSpec default.
TrackSpec DataTrack(std::int32_t frames) {
    TrackSpec track;
    track.kind = TrackKind::Data;
    track.frames = frames;
    track.title = "Data";
    return track;
}

}  // namespace

std::string UsageText() {
    return "usage: tavr-mkdisc [options] OUT.cue\n"
           "Writes OUT.cue and OUT.bin (or OUT.flac): a disc image of synthesized music.\n"
           "  --tracks N            audio tracks (default 3)\n"
           "  --seconds S           length of each audio track in seconds (default 4)\n"
           "  --frames F            length of each audio track in frames, 75 to the second\n"
           "  --lengths S1,S2,...   one audio track of each length in seconds\n"
           "  --data-only           a single mode-1 data track instead of audio\n"
           "  --data-first          a mode-1 data track before the audio tracks\n"
           "  --data-last           a mode-1 data track after the audio tracks\n"
           "  --data-frames F       length of a data track in frames (default 300)\n"
           "  --demo                the demo disc: five tunes, about two minutes\n"
           "  --flac                the audio as OUT.flac instead of raw sectors in OUT.bin\n"
           "  --no-cdtext           no titles or performers in the sheet\n"
           "  --title T             disc title (default \"Tavrine Test Disc\")\n"
           "  --performer P         disc performer (default \"The Tavrine Ensemble\")\n"
           "  --track-title N=T     title of track N\n"
           "  --track-performer N=P performer of track N\n"
           "  --help                this text\n";
}

Options ParseArguments(std::span<const std::string_view> arguments) {
    Options options;
    std::optional<int> tracks;
    std::optional<double> seconds;
    std::optional<int> frames;
    std::optional<std::vector<double>> lengths;
    std::optional<int> dataFrames;
    bool dataOnly = false, dataFirst = false, dataLast = false, demo = false, cdText = true;
    std::optional<std::string> title, performer;
    std::map<int, std::string> trackTitles, trackPerformers;
    std::optional<std::filesystem::path> cue;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // An empty word, a word not starting with '-', or a lone "-" is taken as the output path.
        // Only one such word is accepted.
        if (argument.empty() || argument[0] != '-' || argument == "-") {
            if (cue) throw UsageError("more than one output file: '" + std::string(argument) + "'");
            cue = std::filesystem::path(argument);
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> inlineValue;
        if (std::size_t equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        // Called at most once per option. Without an inline value it consumes the next word by
        // advancing the loop index, so that word is never parsed as an option itself.
        auto value = [&]() -> std::string_view {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw UsageError(std::string(name) + " needs a value");
            return arguments[++i];
        };
        // Always yields true or throws, so "--flac=no" is an error rather than a way to switch the
        // flag off.
        auto flag = [&]() {
            if (inlineValue) throw UsageError(std::string(name) + " takes no value");
            return true;
        };
        if (name == "--help" || name == "-h") {
            options.help = flag();
        } else if (name == "--tracks") {
            tracks = WholeNumber(name, value(), 1, kMaxTracks);
        } else if (name == "--seconds") {
            seconds = Seconds(name, value());
        } else if (name == "--frames") {
            // The upper bound is 99 minutes of frames: 99 * 60 * 75 = 445500.
            frames = WholeNumber(name, value(), 1, 99 * 60 * kFramesPerSecond);
        } else if (name == "--lengths") {
            lengths = SecondsList(name, value());
        } else if (name == "--data-only") {
            dataOnly = flag();
        } else if (name == "--data-first") {
            dataFirst = flag();
        } else if (name == "--data-last") {
            dataLast = flag();
        } else if (name == "--data-frames") {
            dataFrames = WholeNumber(name, value(), 1, 99 * 60 * kFramesPerSecond);
        } else if (name == "--demo") {
            demo = flag();
        } else if (name == "--flac") {
            options.format = flag() ? ImageFormat::kFlac : ImageFormat::kBin;
        } else if (name == "--no-cdtext") {
            cdText = !flag();
        } else if (name == "--title") {
            title = std::string(value());
        } else if (name == "--performer") {
            performer = std::string(value());
        } else if (name == "--track-title") {
            auto [track, text] = TrackText(name, value());
            trackTitles.insert_or_assign(track, text);
        } else if (name == "--track-performer") {
            auto [track, text] = TrackText(name, value());
            trackPerformers.insert_or_assign(track, text);
        } else {
            throw UsageError("unknown option '" + std::string(argument) + "'");
        }
    }
    // Help returns before the output path and the layout are checked, so "--help" alone succeeds.
    // Words after it are still parsed, though, so an unknown option still throws.
    if (options.help) return options;
    if (!cue) throw UsageError("no output file given");
    if (!EndsWithCue(*cue))
        throw UsageError("the output file must end in .cue or .CUE: '" + cue->string() + "'");
    options.cue = *cue;

    if (seconds && frames) throw UsageError("give --seconds or --frames, not both");
    if (lengths && (tracks || seconds || frames))
        throw UsageError("--lengths already gives the tracks; drop --tracks, --seconds, --frames");
    // dataFrames counts as a layout option, so "--demo --data-frames 10" is refused even though no
    // data track would be made.
    bool layout =
        tracks || seconds || frames || lengths || dataOnly || dataFirst || dataLast || dataFrames;
    if (demo && layout) throw UsageError("--demo fixes the tracks; drop the track options");
    if (dataOnly && (tracks || seconds || frames || lengths || dataFirst || dataLast))
        throw UsageError("--data-only makes a disc of one data track; drop the audio options");

    DiscSpec& disc = options.disc;
    // Data tracks default to 300 frames, which is four seconds at 75 frames to the second.
    std::int32_t dataLength = dataFrames.value_or(kDefaultDataFrames);
    if (demo) {
        disc = DemoDisc();
    } else if (dataOnly) {
        disc = TestDisc(0, 0);
        disc.tracks.push_back(DataTrack(dataLength));
    } else if (lengths) {
        // The audio tracks are requested with a length of zero, and each one then gets its own
        // length from the list, in order.
        disc = TestDisc(static_cast<int>(lengths->size()), 0);
        for (std::size_t k = 0; k < lengths->size(); ++k)
            disc.tracks[k].frames = FramesOfSeconds((*lengths)[k]);
    } else {
        // An explicit --frames wins over the seconds default. With no options at all this gives 3
        // tracks of 4 seconds.
        disc = TestDisc(tracks.value_or(kDefaultTracks),
                        frames ? *frames : FramesOfSeconds(seconds.value_or(kDefaultSeconds)));
    }
    // Inserting at the front shifts every audio track up by one position. The tune and title loop
    // below runs after this, so it sees the final order.
    if (dataFirst) disc.tracks.insert(disc.tracks.begin(), DataTrack(dataLength));
    if (dataLast) disc.tracks.push_back(DataTrack(dataLength));
    // Audio tracks keep their tunes in the order of the audio tracks and their titles in the
    // order of the disc.
    int audio = 0;
    // With --data-first --tracks 2 the disc becomes "Data", then "Track 2" with tune 0, then
    // "Track 3" with tune 1. Tunes count audio tracks only, while titles use the disc position. A
    // tune already set (not negative) is kept, and demo titles are left untouched.
    for (std::size_t k = 0; k < disc.tracks.size(); ++k) {
        TrackSpec& track = disc.tracks[k];
        if (track.kind == TrackKind::Audio) {
            if (track.tune < 0) track.tune = audio;
            ++audio;
        }
        if (!demo) {
            track.title = track.kind == TrackKind::Data ? "Data" : "Track " + std::to_string(k + 1);
        }
    }

    if (title) disc.title = *title;
    // Only tracks whose performer still equals the old disc performer take the new one, so tracks
    // with their own performer keep it. This comparison needs disc.performer to be replaced
    // afterwards, not before.
    if (performer) {
        for (TrackSpec& track : disc.tracks) {
            if (track.performer == disc.performer) track.performer = *performer;
        }
        disc.performer = *performer;
    }
    int trackCount = static_cast<int>(disc.tracks.size());
    // Applied after the default titles so that they override them. Numbers are checked against the
    // final track count, which includes data tracks. The lower bound of 1 was already enforced by
    // TrackText.
    for (const auto& [track, text] : trackTitles) {
        if (track > trackCount)
            throw UsageError("--track-title: no track " + std::to_string(track));
        disc.tracks[static_cast<std::size_t>(track - 1)].title = text;
    }
    for (const auto& [track, text] : trackPerformers) {
        if (track > trackCount)
            throw UsageError("--track-performer: no track " + std::to_string(track));
        disc.tracks[static_cast<std::size_t>(track - 1)].performer = text;
    }
    disc.cdText = cdText;
    // Checked after the disc is built, so a demo disc in FLAC is allowed and any data track option
    // is refused.
    if (options.format == ImageFormat::kFlac && (dataOnly || dataFirst || dataLast))
        throw UsageError("--flac holds audio tracks only; drop the data tracks");
    // Validation failures become UsageError, so main prints the usage text and exits with 2
    // instead of 1.
    try {
        Validate(disc);
    } catch (const ImageError& error) {
        throw UsageError(error.what());
    }
    return options;
}

}  // namespace tavr::mkdisc
