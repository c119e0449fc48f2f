/*
 * Rips a disc to FLAC: one file per audio track, or one image of the whole disc with a cue sheet,
 * and always a log. Go plans segments and files, makes a fresh folder, then starts one reader
 * thread and up to options_.encoders encoder threads. The reader fills per-file queues with
 * one-second chunks in file order, pausing while buffered bytes are at the bound. Each encoder
 * claims the next file in order and drains its queue into a FlacWriter, summing CRC32 and
 * AccurateRip per track. The main thread watches for cancel, announces finished files in track
 * order and reports progress.
 */
#include "rip/Ripper.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "disc/DiscTime.h"
#include "rip/Checksums.h"
#include "rip/FlacWriter.h"
#include "rip/OutputFile.h"
#include "rip/RipNames.h"

namespace tavr::rip {

namespace {

using Clock = std::chrono::steady_clock;
// A full chunk is 75 frames, which is 88 200 int16 values or 176 400 bytes.
constexpr int kChunkFrames = 75;  // a second of audio per read
// How far the reader may run ahead of the encoders; an image is read far faster than it is
// encoded, and every track in reach keeps an encoder busy.
constexpr std::size_t kMostBuffered = 256u << 20;
// Progress reaches the observer at most this often, from the main thread's loop.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// A stretch of the disc read in one piece: an audio track, or, on the disc's image, the
// hidden audio before track 1 (track 0).
struct Segment {
    int track = 0;   // the disc's track number; 0: the hidden pregap
    int index = -1;  // into the report's tracks; -1 for the pregap
    // firstFrame is an absolute frame on the disc, as the table gives it; frames is the segment's
    // length.
    std::int64_t firstFrame = 0, frames = 0;
};

// One FLAC file and the segments it holds.
struct Unit {
    // Plan sets it inside a folder that is still empty; Go rebases it into the folder it makes.
    std::filesystem::path file;
    Tags tags;
    // Indices into Run::segments_, in the order the file holds their audio.
    std::vector<int> segments;
    // The sum of its segments' frames; times kSamplesPerFrame it gives the stream length in sample
    // pairs handed to FlacWriter.
    std::int64_t frames = 0;
};

struct Chunk {
    // Index into Run::segments_; the samples are interleaved, 1176 values per frame.
    int segment = 0;
    std::vector<std::int16_t> samples;
};

std::string Hex(std::uint32_t value) {
    char text[9];
    // Eight upper-case hex digits, the form the log uses for checksums.
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string Msf(std::int64_t frames) {
    char text[64];
    // Minutes, seconds and frames, at 75 frames a second: 4537 frames give 4537 / 4500 = 1 minute,
    // 4537 / 75 % 60 = 0 seconds and 4537 % 75 = 37 frames, so "01:00:37".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(frames / (60 * 75)),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}

std::string TwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A text in a cue sheet's quotes.
std::string CueQuoted(const std::string& text) {
    std::string out;
    for (char c : text)
        out.push_back(c == '"' ? '\'' : (static_cast<unsigned char>(c) < 0x20 ? ' ' : c));
    return "\"" + out + "\"";
}

// One rip from start to report. The queues, flags, counters and failure state from mutex_ to
// encoding_ are shared by the threads under mutex_. encoded_ is atomic and read without the lock.
// counts_ is written only by the reader and read after the join. announced_ and lastProgress_
// belong to the main thread.
class Run {
  public:
    Run(RipSource& source, const DiscInfo& info, const RipOptions& options, RipObserver& observer,
        const std::atomic<bool>& cancel)
        : source_(source), info_(info), options_(options), observer_(observer), cancel_(cancel) {}

    RipReport Go();

  private:
    std::string TrackTitle(int n) const;
    std::string TrackArtist(int n) const;
    void Plan();
    void ReadDisc();
    bool ReadShifted(std::int64_t frame, int frames, std::span<std::int16_t> out,
                     ReadCounts& counts);
    void Encode();
    void EncodeUnit(std::size_t u);
    void Fail(std::size_t unit, const std::string& message);
    // Under mutex_: the unit's file is no longer wanted.
    bool Abandoned(std::size_t unit) const { return stop_ || unit >= failedUnit_; }
    void Announce(bool last = false);
    void ShowProgress();
    void WriteCue();
    void WriteLog();

    RipSource& source_;
    const DiscInfo& info_;
    const RipOptions& options_;
    RipObserver& observer_;
    const std::atomic<bool>& cancel_;
    // Being declared after source_, it is initialised after it, so the source's table is read from
    // a bound reference.
    const disc::DiscToc& toc_ = source_.Toc();

    RipReport report_;
    std::string base_;  // the folder's own name, the image's and the log's name
    std::vector<Segment> segments_;
    std::vector<Unit> units_;
    // Total frames over all segments; the whole against which progress is measured.
    std::int64_t discFrames_ = 0;
    // Highest audio track number; Plan uses it as TRACKTOTAL.
    int lastTrack_ = 0;
    std::int64_t imageStart_ = 0;
    std::vector<disc::TocTrack> dataTracks_;
    Clock::time_point started_;
    std::time_t startedAt_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::deque<Chunk>> queues_;  // per unit
    std::vector<bool> read_, done_;          // per unit
    // Bytes in all queues: the reader adds each chunk's size and encoders subtract it.
    std::size_t buffered_ = 0;
    // Files are claimed strictly in order, so every file below this index has had an encoder.
    std::size_t nextUnit_ = 0;
    // Set on cancel, or once every encoder has ended; it abandons every file.
    bool stop_ = false;
    bool cancelled_ = false;
    std::string failure_;
    // The first file that failed: those before it are finished, those after it given up.
    std::size_t failedUnit_ = SIZE_MAX;
    int encoding_ = 0;                                      // encoders still running
    std::vector<ReadCounts> counts_;                        // per segment, the reader's
    std::unique_ptr<std::atomic<std::int64_t>[]> encoded_;  // per segment
    // Files below this index have been told to the observer.
    std::size_t announced_ = 0;
    Clock::time_point lastProgress_{};
};

std::string Run::TrackTitle(int n) const {
    // n is a position in the table, counted from 1; the title lists are indexed by position from
    // 0.
    const auto k = static_cast<std::size_t>(n - 1);
    if (k < info_.trackTitles.size() && !info_.trackTitles[k].empty()) return info_.trackTitles[k];
    // A track without a title is named "Track 03" and so on.
    return "Track " + TwoDigits(n);
}

std::string Run::TrackArtist(int n) const {
    const auto k = static_cast<std::size_t>(n - 1);
    if (k < info_.trackArtists.size() && !info_.trackArtists[k].empty())
        return info_.trackArtists[k];
    // A track without its own artist takes the disc's artist.
    return info_.artist;
}

void Run::Plan() {
    // Each audio track from its start to the next track, as AccurateRip counts it; a
    // CD-Extra's last audio track ends where its audio session does.
    for (int n = 1; n <= toc_.TrackCount(); ++n) {
        const auto& track = *toc_.Track(n);
        if (!track.audio) {
            dataTracks_.push_back(track);
            continue;
        }
        const auto range = toc_.AudioRange(track.startFrame, toc_.TrackEndFrame(n));
        // A track whose audio range is empty gets no segment and no report entry.
        if (range.end <= range.begin) continue;
        TrackReport t;
        t.number = track.number;
        t.title = TrackTitle(n);
        t.firstFrame = range.begin;
        t.frames = range.end - range.begin;
        segments_.push_back(
            {track.number, static_cast<int>(report_.tracks.size()), t.firstFrame, t.frames});
        report_.tracks.push_back(std::move(t));
        lastTrack_ = std::max(lastTrack_, track.number);
    }
    if (report_.tracks.empty()) throw RipError(source_.Name() + ": the disc has no audio track");

    // TRACKTOTAL is the highest audio track number, not the number of tracks ripped.
    const std::string total = std::to_string(lastTrack_);
    if (!options_.image) {
        for (std::size_t s = 0; s < segments_.size(); ++s) {
            auto& t = report_.tracks[s];
            // Without an image there is no pregap segment, so segment s is report track s.
            const int n = static_cast<int>(s);
            Unit unit;
            unit.file =
                report_.folder / (SafeFileName(TwoDigits(t.number) + " - " + t.title) + ".flac");
            t.file = unit.file;
            // The track's position in the table, since the artist list is indexed by position; its
            // number is used if no entry matches.
            const int disc = [&] {
                for (int k = 1; k <= toc_.TrackCount(); ++k)
                    if (toc_.Track(k)->number == t.number) return k;
                return t.number;
            }();
            unit.tags = {{"TITLE", t.title},
                         {"ARTIST", TrackArtist(disc)},
                         {"ALBUM", info_.title},
                         {"ALBUMARTIST", info_.compiled ? info_.artist : std::string()},
                         {"TRACKNUMBER", std::to_string(t.number)},
                         {"TRACKTOTAL", total},
                         {"MUSICBRAINZ_DISCID", info_.discId}};
            unit.segments = {n};
            unit.frames = t.frames;
            units_.push_back(std::move(unit));
        }
    } else {
        // The image holds the disc's audio from its first sector, so that audio hidden before
        // track 1 is kept and the sheet gives the disc's own table again.
        const auto first = segments_.front();
        const std::int64_t start = disc::kPregapFrames;
        // A track-0 segment covers the frames from the end of the pregap to track 1, but only when
        // the first table entry is audio and starts later than that.
        if (first.firstFrame > start && toc_.tracks.front().audio)
            segments_.insert(segments_.begin(), Segment{0, -1, start, first.firstFrame - start});
        imageStart_ = segments_.front().firstFrame;
        Unit unit;
        unit.file = report_.folder / (base_ + ".flac");
        unit.tags = {{"TITLE", info_.title},
                     {"ALBUM", info_.title},
                     {"ARTIST", info_.artist},
                     {"ALBUMARTIST", info_.compiled ? info_.artist : std::string()},
                     {"TRACKTOTAL", total},
                     {"MUSICBRAINZ_DISCID", info_.discId}};
        for (std::size_t s = 0; s < segments_.size(); ++s) {
            unit.segments.push_back(static_cast<int>(s));
            unit.frames += segments_[s].frames;
        }
        // Every track names the one image file.
        for (auto& t : report_.tracks)
            t.file = unit.file;
        units_.push_back(std::move(unit));
    }
    for (const auto& s : segments_)
        discFrames_ += s.frames;
}

bool Run::ReadShifted(std::int64_t frame, int frames, std::span<std::int16_t> out,
                      ReadCounts& counts) {
    // The read offset applies only to a drive; an image's samples lie where its table says.
    const int offset = source_.IsDrive() ? options_.readOffset : 0;
    const std::int64_t discEnd = toc_.leadOutFrame;
    const std::int64_t discStart = disc::kPregapFrames;
    // With no offset and the range wholly on the disc, the request goes straight to the source.
    if (offset == 0 && frame >= discStart && frame + frames <= discEnd)
        return source_.Read(frame, frames, out, counts);
    // The samples the track's own would be, taken `offset` samples later on the disc: the
    // frames around them are read, and what lies beyond the disc is silence.
    const std::int64_t first = frame * disc::kSamplesPerFrame + offset;
    const std::int64_t last = first + static_cast<std::int64_t>(frames) * disc::kSamplesPerFrame;
    // Integer division truncates toward zero, so a negative first is rounded down by hand: first =
    // -30 gives from = -1.
    const std::int64_t from =
        first >= 0 ? first / disc::kSamplesPerFrame
                   : -((-first + disc::kSamplesPerFrame - 1) / disc::kSamplesPerFrame);
    // Rounded up, so the last partial frame is read too.
    const std::int64_t to = (last + disc::kSamplesPerFrame - 1) / disc::kSamplesPerFrame;
    // Zero-filled, so any frame outside the disc stays silence.
    std::vector<std::int16_t> around(static_cast<std::size_t>(to - from) * 1176, 0);
    // Only the part within the disc is read; reading from beyond it is never asked of the source.
    const std::int64_t readFrom = std::max(from, discStart), readTo = std::min(to, discEnd);
    if (readTo > readFrom &&
        !source_.Read(readFrom, static_cast<int>(readTo - readFrom),
                      std::span(around).subspan(static_cast<std::size_t>(readFrom - from) * 1176),
                      counts))
        return false;
    // From offset +6 at frame 1000 for 75 frames: first = 588006 and last = 632106, so frames 1000
    // to 1076 are read, and copying starts 12 int16 values into that buffer.
    const auto skip = static_cast<std::size_t>(first - from * disc::kSamplesPerFrame) * 2;
    std::copy_n(around.begin() + static_cast<std::ptrdiff_t>(skip), out.size(), out.begin());
    return true;
}

void Run::Fail(std::size_t unit, const std::string& message) {
    std::lock_guard lock(mutex_);
    // Only the earliest failing file is kept, with its message. Files before it go on, and this
    // file and every later one become abandoned.
    if (unit < failedUnit_) {
        failedUnit_ = unit;
        failure_ = message;
    }
    changed_.notify_all();
}

void Run::ReadDisc() {
    for (std::size_t u = 0; u < units_.size(); ++u) {
        for (const int s : units_[u].segments) {
            const Segment& segment = segments_[static_cast<std::size_t>(s)];
            for (std::int64_t at = 0; at < segment.frames; at += kChunkFrames) {
                const int frames =
                    static_cast<int>(std::min<std::int64_t>(kChunkFrames, segment.frames - at));
                {
                    std::unique_lock lock(mutex_);
                    // Waits for room, or returns once this file is abandoned. With one reader and
                    // the check made before adding, buffered_ passes the bound by one chunk at
                    // most.
                    changed_.wait(lock, [&] { return Abandoned(u) || buffered_ < kMostBuffered; });
                    if (Abandoned(u)) return;
                }
                Chunk chunk{s, std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 1176)};
                if (!ReadShifted(segment.firstFrame + at, frames, chunk.samples,
                                 counts_[static_cast<std::size_t>(s)])) {
                    // A failed read fails this file; files before it are still encoded from the
                    // chunks already queued.
                    Fail(u, source_.Name() + ": the disc cannot be read at " +
                                Msf(segment.firstFrame + at) + " (track " +
                                std::to_string(segment.track) + ")");
                    return;
                }
                std::lock_guard lock(mutex_);
                buffered_ += chunk.samples.size() * sizeof(std::int16_t);
                queues_[u].push_back(std::move(chunk));
                changed_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        // read_ lets the encoder tell an empty queue that will get more from one that is finished.
        read_[u] = true;
        changed_.notify_all();
    }
}

void Run::Encode() {
    // A file that fails (a full disk) gives up the files after it, while those before it are
    // finished: a rip keeps every track it can.
    for (;;) {
        std::size_t u;
        {
            std::lock_guard lock(mutex_);
            // An encoder stops claiming once none are left or the next file is abandoned.
            if (nextUnit_ >= units_.size() || Abandoned(nextUnit_)) return;
            u = nextUnit_++;
        }
        try {
            EncodeUnit(u);
        } catch (const RipError& e) {
            Fail(u, e.what());
            return;
        } catch (const std::exception& e) {
            // Any other exception also fails the file, worded for the user; either way this
            // encoder thread ends.
            Fail(u, std::string("the rip failed: ") + e.what());
            return;
        }
    }
}

void Run::EncodeUnit(std::size_t u) {
    const Unit& unit = units_[u];
    // Constructing the writer creates the temporary file; an early return or throw destroys the
    // writer without Finish.
    FlacWriter writer(unit.file, options_.level, unit.frames * disc::kSamplesPerFrame, unit.tags);
    // Indexed by segment, so a chunk finds its sums directly; the pregap segment gets none.
    std::vector<std::optional<std::pair<Crc32, AccurateRip>>> checks(segments_.size());
    for (const int s : unit.segments) {
        const Segment& segment = segments_[static_cast<std::size_t>(s)];
        if (segment.index < 0) continue;
        // The track's length in sample pairs, and flags for the first and the last ripped track.
        checks[static_cast<std::size_t>(s)].emplace(
            Crc32{}, AccurateRip(segment.frames * disc::kSamplesPerFrame, segment.index == 0,
                                 segment.index + 1 == static_cast<int>(report_.tracks.size())));
    }
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex_);
            // Wakes on abandonment, on a new chunk, or when the reader has finished this file.
            changed_.wait(lock, [&] { return Abandoned(u) || !queues_[u].empty() || read_[u]; });
            if (Abandoned(u)) return;  // the writer removes its file
            // An empty queue after the reader finished means the file has all its audio.
            if (queues_[u].empty()) break;
            chunk = std::move(queues_[u].front());
            queues_[u].pop_front();
            buffered_ -= chunk.samples.size() * sizeof(std::int16_t);
            // Wakes the reader if it is waiting for room.
            changed_.notify_all();
        }
        auto& check = checks[static_cast<std::size_t>(chunk.segment)];
        if (check) {
            check->first.Add(chunk.samples);
            check->second.Add(chunk.samples);
        }
        writer.Write(chunk.samples);
        // Counted in frames, per segment, for ShowProgress.
        encoded_[static_cast<std::size_t>(chunk.segment)] +=
            static_cast<std::int64_t>(chunk.samples.size() / 1176);
    }
    // The checksums reach the report only after the file is in place; a throw here leaves the
    // tracks without results.
    writer.Finish();
    std::lock_guard lock(mutex_);
    for (const int s : unit.segments) {
        const Segment& segment = segments_[static_cast<std::size_t>(s)];
        if (segment.index < 0) continue;
        auto& t = report_.tracks[static_cast<std::size_t>(segment.index)];
        // Every segment with a track index got its sums above.
        const auto& check = *checks[static_cast<std::size_t>(s)];
        t.crc = check.first.Value();
        t.accurateRipV1 = check.second.V1();
        t.accurateRipV2 = check.second.V2();
    }
    // done_ is what Announce waits for.
    done_[u] = true;
    changed_.notify_all();
}

void Run::Announce(bool last) {
    // In the order of the tracks, though a later one may be finished first. At the end of a
    // rip that failed or was cancelled, files finished after one that was not are whole, and
    // are kept and told all the same.
    for (; announced_ < units_.size(); ++announced_) {
        {
            std::lock_guard lock(mutex_);
            if (!done_[announced_]) {
                // Mid-rip, the first unfinished file stops announcements so tracks are told in
                // order; at the end it is skipped instead.
                if (last) continue;
                return;
            }
        }
        for (const int s : units_[announced_].segments) {
            const Segment& segment = segments_[static_cast<std::size_t>(s)];
            if (segment.index < 0) continue;
            auto& t = report_.tracks[static_cast<std::size_t>(segment.index)];
            t.done = true;
            observer_.Track(t.number, t.file);
        }
    }
}

void Run::ShowProgress() {
    std::int64_t discDone = 0;
    const Segment* current = nullptr;
    std::int64_t currentDone = 0;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
        const std::int64_t done = encoded_[s].load();
        discDone += done;
        // The current track is the first real track that is not fully encoded.
        if (!current && segments_[s].index >= 0 && done < segments_[s].frames) {
            current = &segments_[s];
            currentDone = done;
        }
    }
    // When every track is encoded, the last segment is shown as complete.
    if (!current) {
        current = &segments_.back();
        currentDone = current->frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const double speed =
        seconds > 0 ? static_cast<double>(discDone) / disc::kFramesPerSecond / seconds : 0.0;
    observer_.Progress(current->track, currentDone, current->frames, discDone, discFrames_, speed);
    lastProgress_ = Clock::now();
}

void Run::WriteCue() {
    std::ostringstream cue;
    cue << "REM COMMENT " << CueQuoted(options_.program) << "\n";
    if (!info_.discId.empty()) cue << "REM MUSICBRAINZ_DISCID " << info_.discId << "\n";
    if (!info_.artist.empty()) cue << "PERFORMER " << CueQuoted(info_.artist) << "\n";
    if (!info_.title.empty()) cue << "TITLE " << CueQuoted(info_.title) << "\n";
    // A sheet is written only in image mode, where units_ holds the single image file.
    cue << "FILE " << CueQuoted(units_.front().file.filename().string()) << " WAVE\n";
    for (const auto& t : report_.tracks) {
        cue << "  TRACK " << TwoDigits(t.number) << " AUDIO\n";
        cue << "    TITLE " << CueQuoted(t.title) << "\n";
        const int disc = [&] {
            for (int k = 1; k <= toc_.TrackCount(); ++k)
                if (toc_.Track(k)->number == t.number) return k;
            return t.number;
        }();
        if (const std::string artist = TrackArtist(disc); !artist.empty())
            cue << "    PERFORMER " << CueQuoted(artist) << "\n";
        // The image's segments lie end to end: a track starts where those before it end.
        std::int64_t at = 0;
        for (const auto& s : segments_) {
            // A segment matches the track when its report index equals the track's position in
            // report_.tracks.
            if (s.index == &t - report_.tracks.data()) break;
            at += s.frames;
        }
        // INDEX 00 marks hidden audio leading the image: 1500 such frames give INDEX 00 00:00:00
        // and INDEX 01 00:20:00.
        if (&t == &report_.tracks.front() && at > 0) cue << "    INDEX 00 00:00:00\n";
        cue << "    INDEX 01 " << Msf(at) << "\n";
    }
    // Written through an OutputFile, so a sheet appears whole or not at all.
    OutputFile file(report_.folder / (base_ + ".cue"));
    file.Write(cue.str());
    file.Commit();
}

void Run::WriteLog() {
    std::ostringstream log;
    char when[64];
    // The local time when Go began.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&startedAt_));
    log << options_.program << " rip log\n\n";
    log << "Disc: " << (info_.artist.empty() ? "" : info_.artist + " - ") << info_.title << "\n";
    log << "Texts from: " << info_.origin << "\n";
    log << "MusicBrainz disc ID: " << (info_.discId.empty() ? "none" : info_.discId) << "\n";
    log << "Source: " << source_.Name() << (source_.IsDrive() ? " (drive)" : " (disc image)")
        << "\n";
    log << "Read mode: " << source_.ReadMode() << "\n";
    log << "Read offset: "
        << (source_.IsDrive() ? std::to_string(options_.readOffset) + " samples"
                              : std::string("0 samples (an image is read as it is)"))
        << "\n";
    log << "FLAC level: " << options_.level << "\n";
    log << "Started: " << when << "\n";
    if (!dataTracks_.empty()) {
        log << "Data tracks, not ripped:";
        for (const auto& d : dataTracks_)
            log << ' ' << d.number;
        log << "\n";
    }
    // The note appears only without an image, since an image rip keeps this audio.
    if (!options_.image && report_.tracks.front().firstFrame > disc::kPregapFrames &&
        toc_.tracks.front().audio)
        log << "Hidden audio before track 1: "
            << Msf(report_.tracks.front().firstFrame - disc::kPregapFrames)
            << ", kept only by a rip to one image\n";
    log << "\n";
    for (const auto& t : report_.tracks) {
        log << "Track " << TwoDigits(t.number) << ": " << t.title << "\n";
        log << "  File: " << t.file.filename().string() << "\n";
        log << "  Start: " << Msf(t.firstFrame) << "  Length: " << Msf(t.frames) << " (" << t.frames
            << " frames)\n";
        // These counts were copied from counts_ after the threads joined.
        log << "  Read errors: " << t.counts.errors << "  Re-reads: " << t.counts.rereads << "\n";
        if (t.counts.skipped > 0)
            log << "  Warning: " << t.counts.skipped
                << " sectors could not be read alike twice; the track may not be exact\n";
        // done is set only by Announce, for files that were finished.
        if (t.done) {
            log << "  CRC32: " << Hex(t.crc) << "\n";
            log << "  AccurateRip v1: " << Hex(t.accurateRipV1) << "\n";
            log << "  AccurateRip v2: " << Hex(t.accurateRipV2) << "\n";
        } else {
            log << "  Not ripped\n";
        }
    }
    log << "\n";
    switch (report_.outcome) {
        case RipOutcome::kDone:
            log << "Result: done\n";
            break;
        case RipOutcome::kCancelled:
            log << "Result: cancelled; the files of the tracks finished before stay\n";
            break;
        case RipOutcome::kFailed:
            log << "Result: failed: " << report_.message
                << "; the files of the tracks finished before stay\n";
            break;
    }
    // Set before the write, so the report names the log even when writing it fails.
    report_.log = report_.folder / (base_ + ".log");
    OutputFile file(report_.log);
    file.Write(log.str());
    file.Commit();
}

RipReport Run::Go() {
    started_ = Clock::now();
    startedAt_ = std::time(nullptr);
    try {
        // Computed first, since Plan names the image file after it.
        base_ = FolderName(info_);
        if (toc_.empty()) throw RipError(source_.Name() + ": no disc");
        // The plan is checked before anything is made.
        Plan();
        // A cancel that came while the disc was opened leaves nothing behind at all.
        if (cancel_.load()) {
            report_.outcome = RipOutcome::kCancelled;
            return report_;
        }
        // The folder is made only now, once the plan holds and no cancel has come.
        report_.folder = MakeNewFolder(options_.dir, base_);
        for (auto& unit : units_)
            unit.file = report_.folder / unit.file.filename();
        for (auto& t : report_.tracks)
            t.file = report_.folder / t.file.filename();
    } catch (const RipError& e) {
        report_.outcome = RipOutcome::kFailed;
        report_.message = e.what();
        return report_;
    }
    observer_.Disc(static_cast<int>(report_.tracks.size()), discFrames_, report_.folder);

    queues_.resize(units_.size());
    read_.assign(units_.size(), false);
    done_.assign(units_.size(), false);
    counts_.assign(segments_.size(), {});
    // Zeroed one by one before any thread can read them.
    encoded_ = std::make_unique<std::atomic<std::int64_t>[]>(segments_.size());
    for (std::size_t s = 0; s < segments_.size(); ++s)
        encoded_[s] = 0;

    int encoders = options_.encoders > 0
                       ? options_.encoders
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // No more encoders than files, since each claims a whole file; an image rip has one.
    encoders = std::min(encoders, static_cast<int>(units_.size()));
    std::vector<std::thread> threads;
    threads.emplace_back([this] { ReadDisc(); });
    encoding_ = encoders;
    for (int k = 0; k < encoders; ++k)
        threads.emplace_back([this] {
            Encode();
            std::lock_guard lock(mutex_);
            --encoding_;
            changed_.notify_all();
        });

    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Wakes on any change, or every 50 ms, to notice a cancel and to give progress.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            if (cancel_.load() && !stop_) {
                stop_ = true;
                // cancelled_ is kept apart from stop_, which is also set when the rip ends
                // normally.
                cancelled_ = true;
                changed_.notify_all();
            }
        }
        Announce();
        bool finished;
        {
            std::lock_guard lock(mutex_);
            // encoding_ reaches 0 only after every encoder thread has finished its loop.
            finished = encoding_ == 0;
            // The reader may wait for room that no encoder makes any more.
            if (finished) stop_ = true;
        }
        if (finished) break;
        if (Clock::now() - lastProgress_ >= kProgressEvery) ShowProgress();
    }
    for (auto& thread : threads)
        thread.join();
    // Tells finished files that an unfinished one held back.
    Announce(true);
    for (std::size_t s = 0; s < segments_.size(); ++s)
        if (segments_[s].index >= 0)
            report_.tracks[static_cast<std::size_t>(segments_[s].index)].counts = counts_[s];

    // A cancel outranks a failure in the outcome.
    if (cancelled_) {
        report_.outcome = RipOutcome::kCancelled;
    } else if (!failure_.empty()) {
        report_.outcome = RipOutcome::kFailed;
        report_.message = failure_;
    } else {
        // A final update, so progress ends complete.
        ShowProgress();
        // The sheet is written only when every file is done.
        if (options_.image) {
            try {
                WriteCue();
            } catch (const RipError& e) {
                report_.outcome = RipOutcome::kFailed;
                report_.message = e.what();
            }
        }
    }
    try {
        WriteLog();
    } catch (const RipError& e) {
        // A log that cannot be written fails only a rip that had succeeded; an earlier message is
        // kept.
        if (report_.outcome == RipOutcome::kDone) {
            report_.outcome = RipOutcome::kFailed;
            report_.message = e.what();
        }
    }
    return report_;
}

}  // namespace

std::string FolderName(const DiscInfo& info) {
    std::string name;
    // "Artist - Title", or the title alone, made into a safe name.
    if (!info.title.empty())
        name = info.artist.empty() ? info.title : info.artist + " - " + info.title;
    name = SafeFileName(name);
    // With no usable title, "Unknown disc" plus the disc ID when there is one.
    if (name.empty())
        name = SafeFileName(info.discId.empty() ? std::string("Unknown disc")
                                                : "Unknown disc " + info.discId);
    return name;
}

RipReport Rip(RipSource& source, const DiscInfo& info, const RipOptions& options,
              RipObserver& observer, const std::atomic<bool>& cancel) {
    Run run(source, info, options, observer, cancel);
    return run.Go();
}

}  // namespace tavr::rip
