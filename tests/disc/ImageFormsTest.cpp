// Disc images in every form people keep, played by the device through the file sink and
// compared sample for sample with the disc they copy: one BIN under another name, a file per
// track, WAV, FLAC, AIFF, byte-swapped raw files, gaps of silence, pregaps in either file, file
// names in another case, cdrdao tables of contents; and the forms that are no disc, each with
// its reason.
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "cdaudio/CdDevice.h"
#include "disc/DiscDrive.h"
#include "disc/DiscTime.h"
#include "disc/SheetDisc.h"
#include "mkdisc/DiscImage.h"

namespace tavr::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Makes a unique directory under the system's temporary directory and removes it with all it holds
// when the object goes; each form in this file is written into its own.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "tavr-disc-test-XXXXXX";
        // Throwing here keeps a test from running with no directory to write into.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code form keeps remove_all from throwing out of a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Lets a test write d / "x.cue" as it would with a path.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Three audio tracks of 100 frames: 150, 250, 350; lead-out 450.
const mkdisc::DiscSpec kDisc = mkdisc::TestDisc(3, 100);

// Raw little-endian bytes of disc sectors [lsn, lsn + count).
Bytes Sectors(std::int32_t lsn, std::int32_t count, const mkdisc::DiscSpec& disc = kDisc) {
    return mkdisc::ImageBytes(disc, lsn, count);
}

Bytes Zeros(std::int32_t frames) {
    // Silence as a gap in the disc is heard: kBytesPerFrame zero bytes for each frame.
    return Bytes(static_cast<std::size_t>(frames) * kBytesPerFrame, 0);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Swapping each byte pair turns the little-endian samples into big-endian ones, as MOTOROLA and
// cdrdao's unswapped files hold them; an odd last byte stays put.
Bytes Swapped(Bytes bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

void WriteFile(const std::filesystem::path& file, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // anything reads the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

Bytes ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // istreambuf_iterator reads bytes as they are, skipping nothing; a file that cannot be opened
    // gives no bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sound file of disc sectors; format, rate and channels as a test needs them.
void WriteSound(const std::filesystem::path& file, std::int32_t lsn, std::int32_t count,
                int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16, int rate = 44100, int channels = 2,
                const mkdisc::DiscSpec& disc = kDisc) {
    Bytes bytes = Sectors(lsn, count, disc);
    std::vector<short> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    // sf_strerror(nullptr) reports why the last sf_open failed.
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // sf_write_short takes whole frames of all channels, so the count is cut to a multiple of
    // channels; for stereo nothing is lost, since every disc frame holds an even number of
    // samples.
    sf_count_t items = static_cast<sf_count_t>(samples.size()) / channels * channels;
    EXPECT_EQ(sf_write_short(out, samples.data(), items), items);
    sf_close(out);
}

std::string Cue(const std::string& body) {
    // Every sheet starts with the same title, which the test expects back as the CD-Text title.
    return "TITLE \"Forms\"\n" + body;
}

// What a form must give: the table of contents and every sample from frame 150 to the lead-out.
struct FormCase {
    const char* name;
    const char* sheet;  // the file the drive is given
    std::function<void(const ScratchDir&)> write;
    // The start frame of each track's INDEX 01, in track order.
    std::vector<std::int64_t> starts;
    std::int64_t leadOut;
    // Every byte expected from frame 150 to the lead-out, gaps of silence included.
    std::function<Bytes()> sound;
};

std::vector<FormCase> Forms() {
    // Disc frames 0 to 300 are the three 100-frame tracks back to back, the content of a one-file
    // image.
    const Bytes all = Sectors(0, 300);
    auto whole = [all] { return all; };
    // Track n is image frames (n - 1) * 100 for 100 frames, e.g. track 2 is frames 100 to 199.
    auto track = [](int n) { return Sectors((n - 1) * 100, 100); };
    // Sheet times are minutes:seconds:frames at 75 frames a second, so 00:01:25 is 100 frames and
    // 00:02:50 is 200, where tracks 2 and 3 start in the file.
    const std::string threeTracks =
        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:25\n"
        "  TRACK 03 AUDIO\n    INDEX 01 00:02:50\n";
    return {
        {"a BIN under a name of its own",
         "x.cue",
         [=](const ScratchDir& d) {
             // The blanks and parentheses in the name need the quotes the FILE line gives them.
             WriteFile(d / "Some Disc (1998).bin", all);
             WriteText(d / "x.cue", Cue("FILE \"Some Disc (1998).bin\" BINARY\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"two FILEs",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteFile(d / "a.bin", Sectors(0, 100));
             WriteFile(d / "b.bin", Sectors(100, 200));
             // b.bin holds tracks 2 and 3, so track 3's 00:01:25 counts from b.bin's start: its
             // frame 100, disc frame 150 + 100 + 100 = 350.
             WriteText(d / "x.cue", Cue("FILE a.bin BINARY\n  TRACK 01 AUDIO\n"
                                        "    INDEX 01 00:00:00\nFILE b.bin BINARY\n"
                                        "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                        "  TRACK 03 AUDIO\n    INDEX 01 00:01:25\n"));
         },
         {150, 250, 350},
         450,
         whole},
        {"WAV",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteSound(d / "x.wav", 0, 300, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
             WriteText(d / "x.cue", Cue("FILE \"x.wav\" WAVE\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"FLAC",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteSound(d / "x.flac", 0, 300);
             WriteText(d / "x.cue", Cue("FILE \"x.flac\" WAVE\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"AIFF, a file per track",
         "x.cue",
         [=](const ScratchDir& d) {
             for (int n = 0; n < 3; ++n)
                 WriteSound(d / ("t" + std::to_string(n + 1) + ".aiff"), n * 100, 100,
                            SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
             WriteText(d / "x.cue",
                       Cue("FILE t1.aiff AIFF\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "FILE t2.aiff AIFF\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                           "FILE t3.aiff AIFF\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"));
         },
         {150, 250, 350},
         450,
         whole},
        {"MOTOROLA",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteFile(d / "x.bin", Swapped(all));
             WriteText(d / "x.cue", Cue("FILE x.bin MOTOROLA\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"PREGAP and POSTGAP of silence",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteFile(d / "x.bin", all);
             // Track 1 ends at 250; the one-second PREGAP adds 75 frames of silence not in the
             // file, putting track 2 at 325 and track 3 at 425, and the 10-frame POSTGAP after
             // track 3 makes the lead-out 525 + 10 = 535.
             WriteText(d / "x.cue", Cue("FILE x.bin BINARY\n  TRACK 01 AUDIO\n"
                                        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                        "    PREGAP 00:01:00\n    INDEX 01 00:01:25\n"
                                        "  TRACK 03 AUDIO\n    INDEX 01 00:02:50\n"
                                        "    POSTGAP 00:00:10\n"));
         },
         {150, 325, 425},
         535,
         [=] {
             return Join({track(1), Zeros(75), track(2), track(3), Zeros(10)});
         }},
        {"INDEX 00 in the previous file",
         "x.cue",
         [=](const ScratchDir& d) {
             // Track 2's first 30 frames end the first file, as rippers that split at
             // INDEX 01 write them.
             WriteSound(d / "1.flac", 0, 130);
             WriteSound(d / "2.flac", 130, 170);
             // Track 2's INDEX 01 is the start of 2.flac, disc frame 150 + 130 = 280, and track
             // 3's 00:00:70 is 70 frames into it, 130 + 70 = 200 frames in, or 350; the sound runs
             // on unbroken across the file boundary.
             WriteText(d / "x.cue", Cue("FILE 1.flac WAVE\n  TRACK 01 AUDIO\n"
                                        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                        "    INDEX 00 00:01:25\nFILE 2.flac WAVE\n"
                                        "    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n"
                                        "    INDEX 01 00:00:70\n"));
         },
         {150, 280, 350},
         450,
         whole},
        {"INDEX 00 at the start of its own file",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteSound(d / "1.wav", 0, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
             WriteSound(d / "2.wav", 100, 200, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
             // Track 2's INDEX 01 at 00:00:30 is 30 frames into 2.wav, 150 + 100 + 30 = 280, and
             // track 3's 00:01:25 is 100 frames in, or 350.
             WriteText(d / "x.cue", Cue("FILE 1.wav WAVE\n  TRACK 01 AUDIO\n"
                                        "    INDEX 01 00:00:00\nFILE 2.wav WAVE\n"
                                        "  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                        "    INDEX 01 00:00:30\n  TRACK 03 AUDIO\n"
                                        "    INDEX 01 00:01:25\n"));
         },
         {150, 280, 350},
         450,
         whole},
        {"file names in another case",
         "x.cue",
         [=](const ScratchDir& d) {
             WriteFile(d / "disc.bin", all);
             // The sheet names DISC.BIN while the file is disc.bin, so the lookup must match the
             // name whatever its case.
             WriteText(d / "x.cue", Cue("FILE \"DISC.BIN\" BINARY\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"a Windows path beside the sheet",
         "x.cue",
         [=](const ScratchDir& d) {
             std::filesystem::create_directory(d / "CD1");
             WriteFile(d / "CD1" / "disc.bin", all);
             // The sheet reads CD1\disc.bin; the backslash must be taken as a directory separator
             // to find CD1/disc.bin.
             WriteText(d / "x.cue", Cue("FILE \"CD1\\disc.bin\" BINARY\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"a .bin opened by itself plays through its sheet",
         "x.bin",
         [=](const ScratchDir& d) {
             // The drive is given x.bin; the x.cue beside it supplies the tracks and the title.
             WriteFile(d / "x.bin", all);
             WriteText(d / "x.cue", Cue("FILE x.bin BINARY\n" + threeTracks));
         },
         {150, 250, 350},
         450,
         whole},
        {"a table of contents: big-endian, SWAP, PREGAP, SILENCE, START",
         "x.toc",
         [=](const ScratchDir& d) {
             WriteFile(d / "le.bin", all);
             WriteFile(d / "be.bin", Swapped(all));
             // be.bin holds swapped bytes and is read as it is, while le.bin is read with SWAP,
             // since cdrdao takes audio files as big-endian; track 2's 20-frame PREGAP and track
             // 3's 5 frames of SILENCE before START put the starts at 150, 150 + 100 + 20 = 270
             // and 270 + 100 + 5 = 375, with the lead-out at 475.
             WriteText(d / "x.toc",
                       "CD_DA\nCD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"Forms\" } }"
                       "\nTRACK AUDIO\nFILE \"be.bin\" 0 00:01:25\n"
                       "TRACK AUDIO\nPREGAP 00:00:20\nAUDIOFILE \"le.bin\" SWAP 00:01:25 00:01:25\n"
                       "TRACK AUDIO\nSILENCE 00:00:05\nSTART\nFILE \"le.bin\" SWAP 00:02:50\n");
         },
         {150, 270, 375},
         475,
         [=] {
             return Join({track(1), Zeros(20), track(2), Zeros(5), track(3)});
         }},
    };
}

// The start frame of each track in table order, to compare with a form's expected starts.
std::vector<std::int64_t> Starts(const DiscToc& toc) {
    std::vector<std::int64_t> starts;
    for (const TocTrack& t : toc.tracks)
        starts.push_back(t.startFrame);
    return starts;
}

// Plays frames [from, to) through the device into a file sink and returns what it heard.
Bytes PlayThroughDevice(const std::filesystem::path& image, std::int64_t from, std::int64_t to,
                        const ScratchDir& dir) {
    std::filesystem::path heard = dir / "heard.pcm";
    // Two plays can share one scratch directory, so an earlier play's output is removed and only
    // this play's bytes are read back.
    std::filesystem::remove(heard);
    // The device writes what it plays into heard.pcm rather than to a sound card.
    cdaudio::CdDevice device(
        std::make_unique<cdaudio::FileSink>(heard.string(), 16.0), [] {}, dir.Path().string());
    EXPECT_EQ(device.Open(image.string()), 0);
    EXPECT_EQ(device.Play(FramesToMs(from), FramesToMs(to), false), 0);
    // Polls every 2 ms until the play ends, with a 30-second limit so a play that hangs fails the
    // test instead of blocking it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device.Playing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(device.Playing()) << "the play did not end";
    return ReadFile(heard);
}

TEST(ImageForms, EachFormPlaysTheDiscItCopiesSampleForSample) {
    for (const FormCase& form : Forms()) {
        SCOPED_TRACE(form.name);
        // Each form gets a fresh directory, so files written for one form cannot satisfy another.
        ScratchDir dir;
        form.write(dir);
        ImageDrive drive((dir / form.sheet).string());
        ASSERT_EQ(drive.State(), DriveState::kLoaded);
        EXPECT_EQ(Starts(drive.Toc()), form.starts);
        EXPECT_EQ(drive.Toc().leadOutFrame, form.leadOut);
        EXPECT_EQ(drive.CdText().title, "Forms");
        // Across every track boundary, and every file boundary, without a gap.
        Bytes heard = PlayThroughDevice(dir / form.sheet, 150, form.leadOut, dir);
        Bytes expected = form.sound();
        // Comparing sizes first stops with a clear message on a length mismatch, and comparing
        // through EXPECT_TRUE keeps gtest from printing megabytes of bytes.
        ASSERT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(heard == expected);
    }
}

// The same disc kept as BIN and as FLAC is the same disc to the title database: the same
// length key and the same track starts, and the same sound.
TEST(ImageForms, ACueAndFlacCopyIsTheDiscItsBinCopyIs) {
    ScratchDir dir;
    mkdisc::DiscSpec disc = mkdisc::TestDisc(4, 137);
    disc.tracks[2].frames = 401;
    mkdisc::WriteDiscImage(disc, dir / "bin.cue");
    mkdisc::WriteDiscImage(disc, dir / "flac.cue", mkdisc::ImageFormat::kFlac);
    ImageDrive bin((dir / "bin.cue").string());
    ImageDrive flac((dir / "flac.cue").string());
    ASSERT_EQ(bin.State(), DriveState::kLoaded);
    ASSERT_EQ(flac.State(), DriveState::kLoaded);
    // Length, starts, lead-out and each track's position and length must agree, since the title
    // database keys discs by them.
    EXPECT_EQ(flac.Toc().LengthMs(), bin.Toc().LengthMs());
    EXPECT_EQ(Starts(flac.Toc()), Starts(bin.Toc()));
    EXPECT_EQ(flac.Toc().leadOutFrame, bin.Toc().leadOutFrame);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(flac.Toc().TrackPositionMs(n), bin.Toc().TrackPositionMs(n));
        EXPECT_EQ(flac.Toc().TrackLengthMs(n), bin.Toc().TrackLengthMs(n));
    }
    // libcdio's reading of the BIN, which wrote the keys of the databases so far.
    CdioDisc library((dir / "bin.cue").string());
    EXPECT_EQ(library.ReadToc().LengthMs(), flac.Toc().LengthMs());
    EXPECT_EQ(Starts(library.ReadToc()), Starts(flac.Toc()));
    EXPECT_EQ(flac.CdText().trackTitles, bin.CdText().trackTitles);
    std::int64_t end = flac.Toc().leadOutFrame;
    // Both discs are played whole, across every track boundary, and compared byte for byte.
    EXPECT_TRUE(PlayThroughDevice(dir / "flac.cue", 150, end, dir) ==
                PlayThroughDevice(dir / "bin.cue", 150, end, dir));
}

// A FLAC file as libFLAC's encoder writes it with a seek point every second.
void WriteFlacWithSeekTable(const std::filesystem::path& file, const mkdisc::DiscSpec& disc) {
    Bytes bytes = Sectors(0, mkdisc::TotalFrames(disc), disc);
    std::vector<FLAC__int32> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // One stereo pair per two samples; libFLAC counts samples per channel.
    unsigned pairs = static_cast<unsigned>(samples.size() / 2);
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, pairs);
    FLAC__StreamMetadata* seek = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    // A seek point every 44100 samples, one a second, over the stream's length in pairs.
    FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(seek, 44100, pairs);
    // libFLAC takes an array of metadata pointers and needs the seek table kept until the encoder
    // finishes, so it is deleted after finish.
    FLAC__stream_encoder_set_metadata(encoder, &seek, 1);
    ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, file.c_str(), nullptr, nullptr),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, samples.data(), pairs));
    EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
    FLAC__metadata_object_delete(seek);
}

// True when the file's metadata blocks include a seek table with points.
bool HasSeekTable(const std::filesystem::path& file) {
    Bytes bytes = ReadFile(file);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "fLaC", 4) != 0) return false;
    for (std::size_t at = 4; at + 4 <= bytes.size();) {
        int type = bytes[at] & 0x7F;
        std::size_t length =
            static_cast<std::size_t>(bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
        if (type == 3 && length >= 18) return true;
        if (bytes[at] & 0x80) break;
        at += 4 + length;
    }
    return false;
}

// Seeks land on the exact sample, in any order, in a FLAC file with a seek table and in one
// without (libsndfile writes none).
TEST(ImageForms, SeeksIntoFlacLandOnTheExactSample) {
    // Twenty seconds of frames, split below into two tracks of half that each.
    constexpr std::int32_t kFrames = 20 * kFramesPerSecond;
    const mkdisc::DiscSpec disc20 = mkdisc::TestDisc(2, kFrames / 2);
    ScratchDir dir;
    WriteFlacWithSeekTable(dir / "table.flac", disc20);
    WriteSound(dir / "plain.flac", 0, kFrames, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, disc20);
    ASSERT_TRUE(HasSeekTable(dir / "table.flac"));
    ASSERT_FALSE(HasSeekTable(dir / "plain.flac"));
    // A fixed seed makes every run seek to the same places.
    std::mt19937 random(21);
    for (const char* name : {"table.flac", "plain.flac"}) {
        SCOPED_TRACE(name);
        WriteText(dir / "x.cue", "FILE \"" + std::string(name) +
                                     "\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
        SheetDisc disc = SheetDisc::Open(dir / "x.cue");
        ASSERT_EQ(disc.Toc().leadOutFrame, 150 + kFrames);
        for (int k = 0; k < 40; ++k) {
            // random() % (kFrames - 7) is at most kFrames - 8, so a read of up to 7 frames from
            // there stays before the lead-out.
            std::int64_t frame = 150 + static_cast<std::int64_t>(random() % (kFrames - 7));
            int count = 1 + static_cast<int>(random() % 7);
            std::vector<std::int16_t> got(static_cast<std::size_t>(count) * kSamplesPerFrame * 2);
            ASSERT_TRUE(disc.Read(frame, count, got));
            // Disc frame 150 is image frame 0, so the image bytes are taken 150 frames back.
            Bytes want = Sectors(static_cast<std::int32_t>(frame - 150), count, disc20);
            ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0) << "frame " << frame;
        }
    }
    // Through the device: a play from the middle of the file.
    Bytes heard = PlayThroughDevice(dir / "x.cue", 150 + 777, 150 + 1000, dir);
    EXPECT_TRUE(heard == Sectors(777, 223, disc20));
}

// Offsets past 2 and 4 GiB into a raw file, from a table of contents that starts there.
TEST(ImageForms, OffsetsBeyondFourGibibytesReadRight) {
    ScratchDir dir;
    // 406 minutes of frames at 75 a second, whose byte offset lies a little past 4 GiB.
    constexpr std::int64_t kStartFrame = 406LL * 60 * kFramesPerSecond;  // 4.0 GiB and a bit
    // An odd byte offset is not on a sample boundary, so any rounding of the offset would shift
    // the samples read.
    constexpr std::int64_t kByteOffset = 5'000'000'001;                  // past 4 GiB, odd
    const std::int64_t second = kByteOffset + 100 * kBytesPerFrame;
    {
        UniqueFd fd = UniqueFd::Open(dir / "big.bin", O_WRONLY | O_CREAT, 0600);
        ASSERT_TRUE(fd);
        Bytes one = Sectors(0, 100), two = Sectors(100, 100);
        // Writing at such offsets leaves most of the file as a hole; the size check below makes
        // sure the offsets really lie past 4 GiB.
        ASSERT_EQ(fd.WriteAt(one, kStartFrame * kBytesPerFrame), 0);
        ASSERT_EQ(fd.WriteAt(two, second), 0);
    }
    ASSERT_GT(std::filesystem::file_size(dir / "big.bin"), 4LL << 30);
    // Track 1 is read from 406:00:00 into big.bin for 100 frames, track 2 from the byte offset
    // given with #; both use SWAP because the bytes were written little-endian.
    WriteText(dir / "x.toc",
              "CD_DA\nTRACK AUDIO\nFILE \"big.bin\" SWAP 406:00:00 00:01:25\n"
              "TRACK AUDIO\nFILE \"big.bin\" SWAP #" +
                  std::to_string(kByteOffset + 100 * kBytesPerFrame) + " 0 00:01:25\n");
    ImageDrive drive((dir / "x.toc").string());
    ASSERT_EQ(drive.State(), DriveState::kLoaded);
    EXPECT_EQ(Starts(drive.Toc()), (std::vector<std::int64_t>{150, 250}));
    // 200 frames from the two far offsets must equal the disc's first 200 sectors.
    EXPECT_TRUE(PlayThroughDevice(dir / "x.toc", 150, 350, dir) == Sectors(0, 200));
}

struct RefusedCase {
    const char* name;
    std::function<void(const ScratchDir&)> write;
    const char* says;  // a part of the reason
};

// Each case must make SheetDisc::Open throw an ImageError whose message holds the case's words,
// and must leave an ImageDrive not ready within 20 seconds.
TEST(ImageForms, FormsThatAreNoDiscSayWhy) {
    const std::string one = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const RefusedCase cases[] = {
        {"a missing file is named",
         [&](const ScratchDir& d) {
             WriteFile(d / "a.bin", Sectors(0, 100));
             WriteText(d / "x.cue", "FILE a.bin BINARY\n" + one +
                                        "FILE \"gone track.flac\" WAVE\n  TRACK 02 AUDIO\n"
                                        "    INDEX 01 00:00:00\n");
         },
         "gone track.flac\" is missing"},
        {"48 kHz",
         [&](const ScratchDir& d) {
             WriteSound(d / "a.wav", 0, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
             WriteText(d / "x.cue", "FILE a.wav WAVE\n" + one);
         },
         "48000 samples a second, not 44100"},
        {"24-bit FLAC",
         [&](const ScratchDir& d) {
             WriteSound(d / "a.flac", 0, 100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
             WriteText(d / "x.cue", "FILE a.flac WAVE\n" + one);
         },
         "is 24-bit, not 16-bit"},
        {"mono",
         [&](const ScratchDir& d) {
             WriteSound(d / "a.wav", 0, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1);
             WriteText(d / "x.cue", "FILE a.wav WAVE\n" + one);
         },
         "1 channels, not 2"},
        {"a raw file given as a sound file",
         [&](const ScratchDir& d) {
             WriteFile(d / "a.bin", Sectors(0, 100));
             WriteText(d / "x.cue", "FILE a.bin WAVE\n" + one);
         },
         "is no sound file"},
        {"longer than a disc",
         [&](const ScratchDir& d) {
             WriteFile(d / "a.bin", Sectors(0, 100));
             // Counting the 150 frames before track 1, 2 s + 99:58 + 100 frames comes to
             // 100:01:25, past 99:59:74.
             WriteText(d / "x.cue",
                       "FILE a.bin BINARY\n  TRACK 01 AUDIO\n    PREGAP 99:58:00\n"
                       "    INDEX 01 00:00:00\n");
         },
         "longer than 99:59:74"},
        {"an INDEX past its file's end",
         [&](const ScratchDir& d) {
             WriteFile(d / "a.bin", Sectors(0, 100));
             // 00:02:00 is 150 frames into a file of 100.
             WriteText(d / "x.cue",
                       "FILE a.bin BINARY\n" + one + "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n");
         },
         "ends before the sheet's times"},
        {"a FIFO named by the sheet",
         [&](const ScratchDir& d) {
             // Opening a FIFO for reading waits for a writer, so the refusal must come without
             // such a wait; the time bound below catches a hang.
             ASSERT_EQ(mkfifo((d / "a.bin").c_str(), 0600), 0);
             WriteText(d / "x.cue", "FILE a.bin BINARY\n" + one);
         },
         "is no regular file"},
        {"a directory named by the sheet",
         [&](const ScratchDir& d) {
             std::filesystem::create_directory(d / "a.flac");
             WriteText(d / "x.cue", "FILE a.flac WAVE\n" + one);
         },
         "is no regular file"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.write(dir);
        try {
            SheetDisc::Open(dir / "x.cue");
            ADD_FAILURE() << "no reason given";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        auto began = std::chrono::steady_clock::now();
        ImageDrive drive((dir / "x.cue").string());
        EXPECT_EQ(drive.State(), DriveState::kNotReady);
        // Not ready must come without long waiting, whatever the case.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    }
}

// A .bin whose sheet beside it is a FIFO: once this held a loading thread for ever.
TEST(ImageForms, ABinWhoseSheetIsAFifoIsNoDiscAtOnce) {
    ScratchDir dir;
    WriteFile(dir / "x.bin", Sectors(0, 100));
    // The sheet beside x.bin is a FIFO, which must give no disc rather than a wait on opening it.
    ASSERT_EQ(mkfifo((dir / "x.cue").c_str(), 0600), 0);
    ImageDrive drive((dir / "x.bin").string());
    EXPECT_EQ(drive.State(), DriveState::kNotReady);
}

// Under /dev only a block device is a drive; a FIFO there, or a character device, is a drive
// without a disc, never opened.
TEST(ImageForms, NodesUnderDevThatAreNoBlockDevicesHoldNoDisc) {
    // /dev/shm lies under /dev and takes a FIFO; the process ID keeps the name apart from other
    // runs.
    const std::string fifo = "/dev/shm/tavr-disc-test-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& node : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        std::unique_ptr<DiscDrive> drive = OpenDrive(node, "/");
        EXPECT_EQ(drive->State(), DriveState::kNotReady) << node;
        EXPECT_TRUE(drive->Toc().empty()) << node;
        std::vector<std::int16_t> pcm(kSamplesPerFrame * 2);
        EXPECT_FALSE(drive->Read(150, 1, pcm)) << node;
        // Opening the tray of a drive with no disc still changes its state to open.
        drive->OpenTray();
        EXPECT_EQ(drive->State(), DriveState::kOpen) << node;
    }
    unlink(fifo.c_str());
    // A name under /dev that does not exist throws, rather than giving a drive with no disc.
    EXPECT_THROW(OpenDrive("/dev/tavr-no-such-drive", "/"), CdioError);
}

// The demo disc the build writes: a sheet over a FLAC file that plays as the BIN did.
TEST(ImageForms, TheDemoDiscIsASheetOverFlac) {
    ScratchDir dir;
    mkdisc::WriteDiscImage(mkdisc::DemoDisc(), dir / "demo.cue", mkdisc::ImageFormat::kFlac);
    EXPECT_FALSE(std::filesystem::exists(dir / "demo.bin"));
    // The FLAC file must be under a third of the raw image's size.
    EXPECT_LT(
        std::filesystem::file_size(dir / "demo.flac"),
        static_cast<std::uintmax_t>(mkdisc::TotalFrames(mkdisc::DemoDisc())) * kBytesPerFrame / 3);
    SheetDisc disc = SheetDisc::Open(dir / "demo.cue");
    EXPECT_EQ(disc.Toc().TrackCount(), 5);
    EXPECT_EQ(disc.Text().title, "Tavrine Demo Disc");
    std::vector<std::int16_t> got(75 * kSamplesPerFrame * 2);
    // The read starts 24 * 75 - 37 = 1763 frames into the image, mid-second, and runs into the
    // next second.
    ASSERT_TRUE(disc.Read(150 + 24 * 75 - 37, 75, got));
    Bytes want = mkdisc::ImageBytes(mkdisc::DemoDisc(), 24 * 75 - 37, 75);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0);
}

}  // namespace
}  // namespace tavr::disc
