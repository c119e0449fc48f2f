// tavr-rip as a user runs it: on generated disc images, in a program directory of its own
// (its tavr.ini and title database), its files checked with libFLAC, metaflac, the image
// reader and an independent AccurateRip implementation.
#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disc/DiscId.h"
#include "disc/SheetDisc.h"
#include "mkdisc/DiscImage.h"
#include "titledb/TitleDatabase.h"

namespace {

namespace fs = std::filesystem;
using tavr::mkdisc::DiscSpec;
using tavr::mkdisc::TrackKind;
using tavr::mkdisc::TrackSpec;

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "tavr-rip-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Ran {
    int status = -1;                 // exit status, or 128 + signal
    std::vector<std::string> lines;  // standard output
    std::string err;
};

struct RunOptions {
    std::optional<rlim_t> fileSizeLimit;
    // Called with each line of standard output as it comes, and the child's process id.
    std::function<void(const std::string&, pid_t)> onLine;
};

Ran RunProgram(const fs::path& program, const std::vector<std::string>& args,
               const RunOptions& options = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    char errName[] = "/tmp/tavr-rip-stderr-XXXXXX";
    const int errFd = mkstemp(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(errFd, 2);
        close(out[0]);
        if (options.fileSizeLimit) {
            rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    Ran ran;
    FILE* in = fdopen(out[0], "r");
    char* line = nullptr;
    std::size_t size = 0;
    ssize_t n;
    while ((n = getline(&line, &size, in)) > 0) {
        std::string text(line, static_cast<std::size_t>(n));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        ran.lines.push_back(text);
        if (options.onLine) options.onLine(text, pid);
    }
    free(line);
    fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.err = ReadText(errName);
    close(errFd);
    unlink(errName);
    return ran;
}

// A program directory of the test's own: tavr-rip beside its tavr.ini and title database,
// as an install in the user's own prefix has it.
class ProgramDir {
  public:
    explicit ProgramDir(const std::string& ini = "") {
        fs::copy_file(TAVR_RIP_PROGRAM, Program());
        std::ofstream(dir_.path() / "tavr.ini") << ini;
    }
    fs::path Program() const { return dir_.path() / "tavr-rip"; }
    fs::path Database() const { return dir_.path() / "TAVR.DAT"; }

  private:
    ScratchDir dir_;
};

// The samples of the disc image from frame `first`, as the player's image reader gives them.
std::vector<std::int16_t> DiscSamples(tavr::disc::SheetDisc& disc, std::int64_t first,
                                      std::int64_t frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 1176);
    EXPECT_TRUE(disc.Read(first, static_cast<int>(frames), samples));
    return samples;
}

// Every sample of a FLAC file, decoded by libFLAC, and whether its MD5 checked out.
std::vector<std::int16_t> DecodeFlac(const fs::path& file) {
    struct State {
        std::vector<std::int16_t> samples;
        bool bad = false;
    } state;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                    const FLAC__int32* const buffer[], void* data) {
        auto* s = static_cast<State*>(data);
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) s->bad = true;
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            s->samples.push_back(static_cast<std::int16_t>(buffer[0][i]));
            s->samples.push_back(static_cast<std::int16_t>(buffer[1][i]));
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<State*>(data)->bad = true;
    };
    EXPECT_EQ(FLAC__stream_decoder_init_file(decoder, file.c_str(), write, nullptr, error, &state),
              FLAC__STREAM_DECODER_INIT_STATUS_OK)
        << file;
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(decoder)) << file;
    EXPECT_TRUE(FLAC__stream_decoder_finish(decoder)) << "MD5 of " << file;
    FLAC__stream_decoder_delete(decoder);
    EXPECT_FALSE(state.bad) << file;
    return state.samples;
}

void WriteWav(const fs::path& file, const std::vector<std::int16_t>& samples) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::map<std::string, std::string> Tags(const fs::path& file) {
    const Ran ran = RunProgram("/usr/bin/metaflac", {"--export-tags-to=-", file.string()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::map<std::string, std::string> tags;
    for (const auto& line : ran.lines) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) tags[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return tags;
}

// Files a rip left under names of their own while it wrote them.
std::vector<fs::path> HiddenFiles(const fs::path& dir) {
    std::vector<fs::path> hidden;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().front() == '.') hidden.push_back(entry.path());
    return hidden;
}

std::vector<fs::path> FlacFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".flac") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The lines of --progress keep to their protocol: a disc line first, progress lines of six
// numbers, track lines in order, and done (or error) last.
void CheckProtocol(const std::vector<std::string>& lines, int tracks, const fs::path& folder) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("disc " + std::to_string(tracks) + " ", 0), 0u) << lines.front();
    EXPECT_TRUE(lines.front().ends_with(" " + folder.string())) << lines.front();
    EXPECT_EQ(lines.back(), "done " + folder.string());
    const std::regex progress(R"(progress \d+ \d+ \d+ \d+ \d+ \d+\.\d)");
    int lastTrack = 0;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
        const auto& line = lines[k];
        if (line.rfind("track ", 0) == 0) {
            const int n = std::stoi(line.substr(6));
            EXPECT_GT(n, lastTrack) << line;
            lastTrack = n;
            const fs::path file = line.substr(line.find(' ', 6) + 1);
            EXPECT_TRUE(fs::exists(file)) << line;
        } else {
            EXPECT_TRUE(std::regex_match(line, progress)) << line;
        }
    }
}

// A disc whose first track hides audio before it: INDEX 00 at the start of the file, INDEX 01
// a second and a half later.
fs::path WriteHiddenPregapDisc(const DiscSpec& layout, const fs::path& cue) {
    tavr::mkdisc::WriteDiscImage(layout, cue);
    std::ostringstream sheet;
    sheet << "TITLE \"" << layout.title << "\"\nPERFORMER \"" << layout.performer << "\"\n";
    sheet << "FILE \"" << cue.stem().string() << ".bin\" BINARY\n";
    for (std::size_t k = 0; k < layout.tracks.size(); ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n", k + 1);
        sheet << line << "    TITLE \"" << layout.tracks[k].title << "\"\n";
        const std::int32_t at = tavr::mkdisc::TrackStartLsn(layout, static_cast<int>(k + 1));
        if (k == 0) {
            sheet << "    INDEX 00 00:00:00\n    INDEX 01 00:01:38\n";
        } else {
            std::snprintf(line, sizeof line, "    INDEX 01 %02d:%02d:%02d\n", at / 4500,
                          at / 75 % 60, at % 75);
            sheet << line;
        }
    }
    std::ofstream(cue) << sheet.str();
    return cue;
}

struct DiscCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    int audioTracks;
};

DiscSpec WithData() {
    DiscSpec layout = tavr::mkdisc::TestDisc(3, 300);
    layout.tracks.push_back({TrackKind::Data, 600, "", "", -1});
    return layout;
}

const DiscCase kDiscs[] = {
    {"HiddenPregap",
     [](const fs::path& dir) {
         return WriteHiddenPregapDisc(tavr::mkdisc::TestDisc(3, 400), dir / "pregap.cue");
     },
     3},
    {"DataTrack",
     [](const fs::path& dir) {
         tavr::mkdisc::WriteDiscImage(WithData(), dir / "data.cue");
         return dir / "data.cue";
     },
     3},
    {"ThirtyNineTracks",
     [](const fs::path& dir) {
         tavr::mkdisc::WriteDiscImage(tavr::mkdisc::TestDisc(39, 120), dir / "many.cue");
         return dir / "many.cue";
     },
     39},
};

class RipDisc : public ::testing::TestWithParam<DiscCase> {};

// Each track's FLAC decodes to exactly the samples the image reader gives for that track,
// from its INDEX 01 to the next track; data tracks are left out; the files are named from the
// disc's CD-Text with their numbers, and the progress lines keep to their protocol.
TEST_P(RipDisc, EachFlacHoldsItsTrackSampleForSample) {
    ScratchDir work;
    ProgramDir program;
    const fs::path cue = GetParam().make(work.path());
    const Ran ran = RunProgram(program.Program(),
                               {"--to", (work.path() / "Music").string(), "--progress", cue});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path folder = work.path() / "Music" / "The Tavrine Ensemble - Tavrine Test Disc";
    ASSERT_TRUE(fs::is_directory(folder)) << ran.err;
    CheckProtocol(ran.lines, GetParam().audioTracks, folder);

    auto disc = tavr::disc::SheetDisc::Open(cue);
    const auto& toc = disc.Toc();
    const auto files = FlacFiles(folder);
    ASSERT_EQ(static_cast<int>(files.size()), GetParam().audioTracks);
    int k = 0;
    for (int n = 1; n <= toc.TrackCount(); ++n) {
        if (!toc.Track(n)->audio) continue;
        const auto range = toc.AudioRange(toc.Track(n)->startFrame, toc.TrackEndFrame(n));
        char name[64];
        std::snprintf(name, sizeof name, "%02d - Track %d.flac", n, n);
        ASSERT_EQ(files[static_cast<std::size_t>(k++)].filename(), name);
        EXPECT_EQ(DecodeFlac(folder / name),
                  DiscSamples(disc, range.begin, range.end - range.begin))
            << name;
    }
    EXPECT_TRUE(HiddenFiles(work.path()).empty());
    EXPECT_TRUE(fs::exists(folder / "The Tavrine Ensemble - Tavrine Test Disc.log"));
}

INSTANTIATE_TEST_SUITE_P(Discs, RipDisc, ::testing::ValuesIn(kDiscs),
                         [](const auto& info) { return std::string(info.param.name); });

// The disc's record in the player's title database names the folder and the files and gives
// the tags, its Windows-1252 texts in UTF-8; a Compiled disc has each track's artist and the
// disc's as the album artist. Characters a file system dislikes are replaced.
TEST(RipTags, TagsComeFromTheRecordAndReadBackWithMetaflac) {
    ScratchDir work;
    ProgramDir program("[Rip]\nLevel=8\n");
    const DiscSpec layout = tavr::mkdisc::TestDisc(3, 150);
    const fs::path cue = work.path() / "tags.cue";
    tavr::mkdisc::WriteDiscImage(layout, cue);
    const auto toc = tavr::disc::SheetDisc::Open(cue).Toc();
    {
        tavr::TitleDatabase database(program.Database());
        tavr::DiscRecord record;
        record.DiscLength = toc.LengthMs();
        record.TrackCount = 3;
        record.CDTitle = "AC/DC: Live? <Café>";
        record.CDArtist = "Ünïcödé Crew";
        record.CDType = -1;
        record.SetTrackTitle(1, "Señor \"Blue\"");
        record.SetTrackArtist(1, "Björk");
        record.SetTrackTitle(2, ".hidden...");
        record.SetTrackArtist(2, "Ünïcödé Crew");
        record.SetTrackTitle(3, "Plain");
        record.SetTrackArtist(3, "Zoë");
        database.AppendNewDisc(record);
    }
    const Ran ran =
        RunProgram(program.Program(), {"--to", (work.path() / "out").string(), cue.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path folder = work.path() / "out" / "Ünïcödé Crew - AC_DC_ Live_ _Café_";
    ASSERT_TRUE(fs::is_directory(folder)) << ran.err;
    const std::string discId = tavr::disc::ComputeDiscIds(toc)->musicBrainz;

    struct Expected {
        const char* file;
        const char* title;
        const char* artist;
    };
    const Expected tracks[] = {{"01 - Señor _Blue_.flac", "Señor \"Blue\"", "Björk"},
                               {"02 - .hidden___.flac", ".hidden...", "Ünïcödé Crew"},
                               {"03 - Plain.flac", "Plain", "Zoë"}};
    int n = 0;
    for (const auto& t : tracks) {
        ++n;
        const auto tags = Tags(folder / t.file);
        EXPECT_EQ(tags.at("TITLE"), t.title);
        EXPECT_EQ(tags.at("ARTIST"), t.artist);
        EXPECT_EQ(tags.at("ALBUM"), "AC/DC: Live? <Café>");
        EXPECT_EQ(tags.at("ALBUMARTIST"), "Ünïcödé Crew");
        EXPECT_EQ(tags.at("TRACKNUMBER"), std::to_string(n));
        EXPECT_EQ(tags.at("TRACKTOTAL"), "3");
        EXPECT_EQ(tags.at("MUSICBRAINZ_DISCID"), discId);
    }
    const std::string log = ReadText(folder / "Ünïcödé Crew - AC_DC_ Live_ _Café_.log");
    EXPECT_NE(log.find("FLAC level: 8"), std::string::npos) << log;
    EXPECT_NE(log.find("the title database"), std::string::npos) << log;
}

// An Album record gives every track the disc's artist, whatever track artists it holds from
// an earlier edit, and no album artist.
TEST(RipTags, AnAlbumGivesEveryTrackTheDiscsArtist) {
    ScratchDir work;
    ProgramDir program;
    const fs::path cue = work.path() / "album.cue";
    tavr::mkdisc::WriteDiscImage(tavr::mkdisc::TestDisc(2, 150), cue);
    {
        tavr::TitleDatabase database(program.Database());
        tavr::DiscRecord record;
        record.DiscLength = tavr::disc::SheetDisc::Open(cue).Toc().LengthMs();
        record.TrackCount = 2;
        record.CDTitle = "One Voice";
        record.CDArtist = "Solo";
        record.CDType = 0;
        record.SetTrackTitle(1, "First");
        record.SetTrackArtist(1, "Somebody Else");
        record.SetTrackTitle(2, "Second");
        database.AppendNewDisc(record);
    }
    const Ran ran =
        RunProgram(program.Program(), {"--to", (work.path() / "out").string(), cue.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path folder = work.path() / "out" / "Solo - One Voice";
    for (const char* file : {"01 - First.flac", "02 - Second.flac"}) {
        const auto tags = Tags(folder / file);
        EXPECT_EQ(tags.at("ARTIST"), "Solo") << file;
        EXPECT_EQ(tags.at("ALBUM"), "One Voice") << file;
        EXPECT_EQ(tags.count("ALBUMARTIST"), 0u) << file;
    }
}

// A disc the database does not know and that has no CD-Text is named by its disc ID, and a
// second rip of it goes into a folder of its own beside the first.
TEST(RipTags, AnUnknownDiscIsNamedByItsDiscIdAndNeverRippedOverAnother) {
    ScratchDir work;
    ProgramDir program;
    DiscSpec layout = tavr::mkdisc::TestDisc(2, 150);
    layout.cdText = false;
    const fs::path cue = work.path() / "plain.cue";
    tavr::mkdisc::WriteDiscImage(layout, cue);
    const std::string discId =
        tavr::disc::ComputeDiscIds(tavr::disc::SheetDisc::Open(cue).Toc())->musicBrainz;
    const fs::path out = work.path() / "out";
    for (int k = 0; k < 2; ++k) {
        const Ran ran = RunProgram(program.Program(), {"--to", out.string(), cue.string()});
        ASSERT_EQ(ran.status, 0) << ran.err;
    }
    const fs::path first = out / ("Unknown disc " + discId);
    const fs::path second = out / ("Unknown disc " + discId + " (2)");
    ASSERT_TRUE(fs::is_directory(first));
    ASSERT_TRUE(fs::is_directory(second));
    for (const auto& folder : {first, second}) {
        const auto tags = Tags(folder / "01 - Track 01.flac");
        EXPECT_EQ(tags.at("TITLE"), "Track 01");
        EXPECT_EQ(tags.count("ALBUMARTIST"), 0u);
        EXPECT_EQ(tags.at("MUSICBRAINZ_DISCID"), discId);
    }
}

// --image writes one FLAC of the disc and a cue sheet that the player's image reader opens as
// the same disc: the same table of contents (the hidden pregap before track 1 included) and
// the same samples from the first sector to the lead-out.
TEST(RipImage, TheImagePlaysAsTheSameDiscAgain) {
    ScratchDir work;
    ProgramDir program;
    const fs::path cue =
        WriteHiddenPregapDisc(tavr::mkdisc::TestDisc(4, 300), work.path() / "source.cue");
    const Ran ran = RunProgram(program.Program(), {"--image", "--progress", "--to",
                                                   (work.path() / "out").string(), cue.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path folder = work.path() / "out" / "The Tavrine Ensemble - Tavrine Test Disc";
    CheckProtocol(ran.lines, 4, folder);
    const fs::path image = folder / "The Tavrine Ensemble - Tavrine Test Disc.cue";
    ASSERT_TRUE(fs::exists(image));

    auto original = tavr::disc::SheetDisc::Open(cue);
    auto copy = tavr::disc::SheetDisc::Open(image);
    ASSERT_EQ(copy.Toc().TrackCount(), original.Toc().TrackCount());
    EXPECT_GT(original.Toc().Track(1)->startFrame, 150);
    for (int n = 1; n <= original.Toc().TrackCount(); ++n)
        EXPECT_EQ(copy.Toc().Track(n)->startFrame, original.Toc().Track(n)->startFrame) << n;
    EXPECT_EQ(copy.Toc().leadOutFrame, original.Toc().leadOutFrame);
    const std::int64_t frames = original.Toc().leadOutFrame - 150;
    EXPECT_EQ(DiscSamples(copy, 150, frames), DiscSamples(original, 150, frames));
    EXPECT_EQ(copy.Text().title, "Tavrine Test Disc");
    EXPECT_EQ(Tags(folder / "The Tavrine Ensemble - Tavrine Test Disc.flac").at("ALBUM"),
              "Tavrine Test Disc");
}

// Parses the log's checks: track number to {CRC32, AccurateRip v1, v2}.
std::map<int, std::string> LoggedChecks(const std::string& log) {
    std::map<int, std::string> checks;
    const std::regex track(
        R"(Track (\d+): [^\n]*\n(?:[^\n]*\n){3}  CRC32: ([0-9A-F]{8})\n  AccurateRip v1: ([0-9A-F]{8})\n  AccurateRip v2: ([0-9A-F]{8})\n)");
    for (std::sregex_iterator it(log.begin(), log.end(), track), end; it != end; ++it)
        checks[std::stoi((*it)[1])] = (*it)[3].str() + " " + (*it)[4].str() + " " + (*it)[2].str();
    return checks;
}

// The CRC32 and AccurateRip v1 and v2 checksums in the log equal those an independent
// implementation (whipper's checksum module, and zlib) reckons from the same audio as WAV
// files, on the demo disc and on a generated one with a hidden pregap (first and last tracks
// with their five-sector rule).
TEST(RipChecks, AccurateRipAndCrcEqualAnIndependentImplementation) {
    ScratchDir work;
    ProgramDir program;
    const fs::path generated =
        WriteHiddenPregapDisc(tavr::mkdisc::TestDisc(4, 500), work.path() / "gen.cue");
    for (const fs::path& cue : {fs::path(TAVR_DEMO_CUE), generated}) {
        SCOPED_TRACE(cue.string());
        const fs::path out = work.path() / ("out-" + cue.stem().string());
        const Ran ran = RunProgram(program.Program(), {"--to", out.string(), cue.string()});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const fs::path folder = fs::directory_iterator(out)->path();
        const auto checks = LoggedChecks(ReadText(folder / (folder.filename().string() + ".log")));
        auto disc = tavr::disc::SheetDisc::Open(cue);
        const auto& toc = disc.Toc();
        ASSERT_EQ(static_cast<int>(checks.size()), toc.TrackCount());
        for (int n = 1; n <= toc.TrackCount(); ++n) {
            const auto range = toc.AudioRange(toc.Track(n)->startFrame, toc.TrackEndFrame(n));
            const fs::path wav = work.path() / "track.wav";
            WriteWav(wav, DiscSamples(disc, range.begin, range.end - range.begin));
            const Ran oracle = RunProgram(
                "/usr/bin/python3",
                {TAVR_ORACLE, wav.string(), std::to_string(n), std::to_string(toc.TrackCount())});
            ASSERT_EQ(oracle.status, 0) << oracle.err;
            ASSERT_EQ(oracle.lines.size(), 1u);
            EXPECT_EQ(checks.at(n), oracle.lines[0]) << "track " << n;
        }
    }
}

// A SIGTERM in the middle of a rip ends it with status 3: the file being written is removed,
// the files of the tracks finished before stay whole, and the log says the rip was cancelled.
TEST(RipCancel, SigtermLeavesNoPartialFile) {
    ScratchDir work;
    ProgramDir program("[Rip]\nLevel=8\n");
    const fs::path cue = work.path() / "long.cue";
    tavr::mkdisc::WriteDiscImage(tavr::mkdisc::TestDisc(8, 40 * 75), cue);
    bool sent = false;
    RunOptions options;
    options.onLine = [&](const std::string& line, pid_t pid) {
        if (!sent && line.rfind("track 1 ", 0) == 0) {
            kill(pid, SIGTERM);
            sent = true;
        }
    };
    const Ran ran = RunProgram(
        program.Program(), {"--progress", "--to", (work.path() / "out").string(), cue}, options);
    ASSERT_TRUE(sent);
    EXPECT_EQ(ran.status, 3) << ran.err;
    EXPECT_EQ(ran.lines.back().rfind("done", 0), std::string::npos);
    const fs::path folder = work.path() / "out" / "The Tavrine Ensemble - Tavrine Test Disc";
    EXPECT_TRUE(HiddenFiles(work.path()).empty());
    const auto files = FlacFiles(folder);
    ASSERT_GE(files.size(), 1u);
    EXPECT_LT(files.size(), 8u);
    auto disc = tavr::disc::SheetDisc::Open(cue);
    // A later track may be finished before an earlier one that was cancelled.
    for (const auto& file : files) {
        const auto* track = disc.Toc().Track(std::stoi(file.filename().string().substr(0, 2)));
        ASSERT_NE(track, nullptr) << file;
        EXPECT_EQ(DecodeFlac(file), DiscSamples(disc, track->startFrame, 40 * 75)) << file;
    }
    const std::string log = ReadText(folder / "The Tavrine Ensemble - Tavrine Test Disc.log");
    EXPECT_NE(log.find("Result: cancelled"), std::string::npos) << log;
}

// A disk that fills (a file larger than the system lets this process write) fails the rip with
// a clear message and status 1: the tracks before are kept whole, the one being written and
// those after it leave nothing behind.
TEST(RipDiskFull, AFullDiskKeepsEarlierTracksAndLeavesNoPartialFile) {
    ScratchDir work;
    ProgramDir program;
    DiscSpec layout = tavr::mkdisc::TestDisc(3, 3 * 75);
    // The files after the one that fails are too large as well, whichever encoder takes them.
    layout.tracks[1].frames = 60 * 75;
    layout.tracks[2].frames = 60 * 75;
    const fs::path cue = work.path() / "full.cue";
    tavr::mkdisc::WriteDiscImage(layout, cue);
    RunOptions options;
    options.fileSizeLimit = 1 << 20;
    const Ran ran = RunProgram(
        program.Program(), {"--progress", "--to", (work.path() / "out").string(), cue}, options);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find("02 - Track 2.flac cannot be written: the file is larger than the "
                           "system allows (File too large)"),
              std::string::npos)
        << ran.err;
    ASSERT_FALSE(ran.lines.empty());
    EXPECT_EQ(ran.lines.back().rfind("error ", 0), 0u) << ran.lines.back();
    const fs::path folder = work.path() / "out" / "The Tavrine Ensemble - Tavrine Test Disc";
    const auto files = FlacFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "01 - Track 1.flac");
    auto disc = tavr::disc::SheetDisc::Open(cue);
    EXPECT_EQ(DecodeFlac(files[0]), DiscSamples(disc, 150, 3 * 75));
    EXPECT_TRUE(HiddenFiles(work.path()).empty());
    const std::string log = ReadText(folder / "The Tavrine Ensemble - Tavrine Test Disc.log");
    EXPECT_NE(log.find("Result: failed"), std::string::npos) << log;
}

// What a wrong command line and a missing disc give: status 2 with the usage, status 1 with
// the reason (also as an error line for the progress window).
TEST(RipCommand, UsageAndFailuresHaveTheirStatuses) {
    ScratchDir work;
    ProgramDir program;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"a.cue", "b.cue"}, 2, "one DRIVE-OR-IMAGE at most"},
        {{"--to"}, 2, "--to needs a DIR"},
        {{"--progress", (work.path() / "missing.cue").string()}, 1, "No such file or directory"},
        {{"--progress", work.path().string()}, 1, "a directory, not a disc"},
    };
    for (const auto& c : cases) {
        const Ran ran = RunProgram(program.Program(), c.args);
        EXPECT_EQ(ran.status, c.status) << c.args[0];
        EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
        if (c.status == 1) {
            ASSERT_EQ(ran.lines.size(), 1u);
            EXPECT_EQ(ran.lines[0].rfind("error ", 0), 0u);
        }
    }
    // A setting that is no number in range is named, and nothing is ripped.
    for (const char* ini : {"[Rip]\nLevel=11\n", "[Rip]\nReadOffset=six\n"}) {
        ProgramDir badSettings(ini);
        const Ran ran = RunProgram(badSettings.Program(),
                                   {"--to", (work.path() / "never").string(), TAVR_DEMO_CUE});
        EXPECT_EQ(ran.status, 1) << ini;
        EXPECT_NE(ran.err.find("in section [Rip] of "), std::string::npos) << ran.err;
        EXPECT_FALSE(fs::exists(work.path() / "never"));
    }
    const Ran version = RunProgram(program.Program(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.lines.at(0).rfind("tavr-rip (Tavrine) ", 0), 0u);
}

}  // namespace
