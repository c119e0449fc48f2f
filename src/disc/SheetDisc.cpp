/*
 * Builds a playable disc from a cue sheet or table of contents by laying the sheet's files and
 * silences end to end in absolute frames, starting at kPregapFrames. Open(path) reads and parses
 * the sheet, then Open(sheet, dir) opens each named file once and records one Piece per stretch of
 * data or silence. It also builds the table of contents and the text, catalog and ISRC fields.
 * Read later maps a frame range onto those pieces by binary search and fills any gap with silence.
 */
#include "disc/SheetDisc.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "disc/DiscTime.h"

namespace tavr::disc {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads the whole sheet into a string, refusing anything over 1 MiB before allocating; the buffer
// is cut down to the byte count ReadAt returns, and read errors become ImageError naming the file.
std::string ReadSheet(const std::filesystem::path& path) {
    constexpr std::size_t kLargestSheet = 1 << 20;
    UniqueFd fd = OpenImageFile(path);
    std::int64_t size = fd.Status().st_size;
    if (size > static_cast<std::int64_t>(kLargestSheet))
        throw ImageError("\"" + path.string() + "\" is too large to be a sheet");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    try {
        bytes.resize(fd.ReadAt(bytes, 0));
    } catch (const std::system_error& e) {
        throw ImageError("\"" + path.string() + "\" cannot be read: " + e.what());
    }
    return std::string(bytes.begin(), bytes.end());
}

// Opens one file the sheet names: sound files are decoded through SoundFile, anything else is read
// as raw sectors at the sheet's offset, sector size and byte order.
std::unique_ptr<SampleSource> OpenSource(const SheetFile& file, const std::filesystem::path& dir) {
    std::filesystem::path path = FindNamedFile(dir, file.name);
    UniqueFd fd = OpenImageFile(path);
    if (file.kind == SheetFile::Kind::kSound)
        return std::make_unique<SoundFileSamples>(SoundFile(std::move(fd), path.string()));
    return std::make_unique<RawSectors>(std::move(fd), file.offset, file.sectorBytes,
                                        file.bigEndian);
}

}  // namespace

std::filesystem::path FindNamedFile(const std::filesystem::path& dir, const std::string& name) {
    std::string portable = name;
    // Backslashes become slashes so sheets written on Windows resolve here; a name with no
    // directory part is unaffected.
    std::replace(portable.begin(), portable.end(), '\\', '/');
    std::filesystem::path path = dir / portable;  // an absolute name stays itself
    std::error_code ec;
    // symlink_status counts a dangling link as present rather than following it; errors go to ec
    // and fall through to the case-blind search.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
    // Listing a directory never waits on what it holds, unlike opening the entries.
    const std::string wanted = Lower(path.filename().string());
    // A directory that cannot be listed yields no entries, so the name as written is returned.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        if (Lower(entry.path().filename().string()) == wanted) return entry.path();
    }
    return path;
}

SheetDisc SheetDisc::Open(const std::filesystem::path& sheet) {
    std::string text = ReadSheet(sheet);
    try {
        ImageSheet parsed =
            Lower(sheet.extension().string()) == ".toc" ? ParseTocFile(text) : ParseCueSheet(text);
        return Open(parsed, sheet.parent_path());
    } catch (const ImageError& e) {
        // Prefixes the sheet's file name to every layout or parse error, so the message says which
        // sheet failed.
        throw ImageError(sheet.filename().string() + ": " + e.what());
    }
}

SheetDisc SheetDisc::Open(const ImageSheet& sheet, const std::filesystem::path& dir) {
    SheetDisc disc;
    // The shared silence source is owned by sources_ like the files, so pieces of silence can
    // point at it for the disc's lifetime.
    auto silence = std::make_unique<Silence>();
    SampleSource* quiet = silence.get();
    disc.sources_.push_back(std::move(silence));
    // Caches each opened file by its index in sheet.files, so several steps over one file share a
    // single source.
    std::map<int, SampleSource*> opened;
    // -1 marks a track whose index 1 never appears; toc_.Problem() then decides whether that is
    // acceptable.
    std::vector<std::int64_t> starts(sheet.tracks.size(), -1);

    std::int64_t at = kPregapFrames;
    // Appends a piece at the running position and advances it; empty or negative lengths add
    // nothing.
    auto lay = [&](SampleSource* source, std::int64_t from, std::int64_t frames) {
        if (frames <= 0) return;
        // The disc cannot go on past its last address; neither can the sum of the files.
        if (frames > kLastDiscFrame - at)
            throw ImageError("the disc would be longer than 99:59:74, more than a disc holds");
        disc.pieces_.push_back({at, frames, source, from});
        at += frames;
    };
    for (const SheetStep& step : sheet.steps) {
        switch (step.kind) {
            case SheetStep::Kind::kData: {
                SampleSource*& source = opened[step.file];
                const SheetFile& file = sheet.files[static_cast<std::size_t>(step.file)];
                if (!source) {
                    disc.sources_.push_back(OpenSource(file, dir));
                    source = disc.sources_.back().get();
                }
                // A negative end means to the end of the file: a step from 200 with to = -1 over a
                // 1000-frame file lays 800 frames.
                std::int64_t end = step.to < 0 ? source->Frames() : step.to;
                if (end > source->Frames() || step.from > end)
                    throw ImageError("\"" + file.name + "\" ends before the sheet's times in it");
                lay(source, step.from, end - step.from);
                break;
            }
            case SheetStep::Kind::kSilence:
                lay(quiet, 0, step.frames);
                break;
            case SheetStep::Kind::kMark:
                // Only index 1 sets a track's start, as an offset from the current position, which
                // is where the next data or silence will be laid.
                if (step.index == 1) starts[static_cast<std::size_t>(step.track)] = at + step.from;
                break;
        }
    }
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const SheetTrack& t = sheet.tracks[i];
        disc.toc_.tracks.push_back({t.number, starts[i], t.audio});
        disc.isrcs_.push_back(t.isrc);
    }
    // The lead-out is where the last piece ends, so it covers trailing silence too.
    disc.toc_.leadOutFrame = at;
    if (std::string problem = disc.toc_.Problem(); !problem.empty())
        throw ImageError("no disc: " + problem);

    disc.text_.title = sheet.title;
    disc.text_.performer = sheet.performer;
    bool anyTrackText = std::any_of(sheet.tracks.begin(), sheet.tracks.end(), [](const auto& t) {
        return !t.title.empty() || !t.performer.empty();
    });
    // Per-track lists are filled only when some track has a title or performer; otherwise they
    // stay empty rather than holding blank entries.
    if (anyTrackText) {
        for (const SheetTrack& t : sheet.tracks) {
            disc.text_.trackTitles.push_back(t.title);
            disc.text_.trackPerformers.push_back(t.performer);
        }
    }
    disc.catalog_ = sheet.catalog;
    return disc;
}

const std::string& SheetDisc::Isrc(int n) const {
    // A function-local empty string lets an out-of-range track number return a reference that
    // stays valid.
    static const std::string none;
    if (n < 1 || n > static_cast<int>(isrcs_.size())) return none;
    return isrcs_[static_cast<std::size_t>(n - 1)];
}

bool SheetDisc::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    // Two samples per stereo sample frame, so one frame is kSamplesPerFrame * 2 values.
    constexpr std::size_t kFrameSamples = kSamplesPerFrame * 2;
    if (count <= 0 || out.size() < static_cast<std::size_t>(count) * kFrameSamples) return false;
    std::int64_t end = frame + count;
    // Finds the first piece that starts after frame, then steps back to the one that may contain
    // it. Reading frame 0 for 200 frames, with the first piece at 150, fills 150 frames of silence
    // and then reads 50 from that piece.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), frame,
                                  [](std::int64_t f, const Piece& p) { return f < p.start; });
    if (piece != pieces_.begin()) --piece;
    while (frame < end) {
        std::span<std::int16_t> to =
            out.subspan(0, static_cast<std::size_t>(end - frame) * kFrameSamples);
        if (piece == pieces_.end() || frame < piece->start) {
            // Before the first piece, or past the lead-out: what a drive reads there is silence.
            std::int64_t n =
                piece == pieces_.end() ? end - frame : std::min(end, piece->start) - frame;
            std::fill_n(to.begin(), static_cast<std::size_t>(n) * kFrameSamples, std::int16_t{0});
            out = out.subspan(static_cast<std::size_t>(n) * kFrameSamples);
            frame += n;
            continue;
        }
        std::int64_t pieceEnd = piece->start + piece->frames;
        if (frame >= pieceEnd) {
            ++piece;
            continue;
        }
        std::int64_t n = std::min(end, pieceEnd) - frame;
        // A failing source stops the read at once and returns false, with out filled only up to
        // that point.
        if (!piece->source->Read(piece->sourceFrame + (frame - piece->start), n, to)) return false;
        out = out.subspan(static_cast<std::size_t>(n) * kFrameSamples);
        frame += n;
    }
    return true;
}

}  // namespace tavr::disc
