// The reader of cue sheets and cdrdao tables of contents on its own: the steps it lays the disc
// out by, the texts it keeps, and the lines it refuses.
#include "disc/ImageSheet.h"

#include <gtest/gtest.h>

#include "disc/SampleSource.h"

namespace tavr::disc {
namespace {

using Kind = SheetStep::Kind;

// The steps in a short notation: D<file>:<from>-<to>, S<frames>, M<track>.<index>+<from>.
std::string Steps(const ImageSheet& sheet) {
    std::string out;
    for (const SheetStep& s : sheet.steps) {
        // Steps are joined by single spaces, with none before the first, so the expected strings
        // below can be compared as whole strings.
        if (!out.empty()) out += ' ';
        switch (s.kind) {
            case Kind::kData:
                // A negative `to` means the data runs to the end of its file and is printed as
                // "end".
                out += "D" + std::to_string(s.file) + ":" + std::to_string(s.from) + "-" +
                       (s.to < 0 ? std::string("end") : std::to_string(s.to));
                break;
            case Kind::kSilence:
                out += "S" + std::to_string(s.frames);
                break;
            case Kind::kMark:
                // The track is kept zero-based and printed one-based, so the first track's index 1
                // mark reads "M1.1".
                out += "M" + std::to_string(s.track + 1) + "." + std::to_string(s.index) + "+" +
                       std::to_string(s.from);
                break;
        }
    }
    return out;
}

struct LayoutCase {
    const char* name;
    bool toc;
    const char* text;
    const char* steps;
};

TEST(SheetReader, LaysTheDiscOutInSteps) {
    // Times are minutes:seconds:frames at 75 frames a second, so INDEX 01 00:01:00 is frame 75,
    // 00:02:00 is 150 and 00:10:00 is 750. In a table of contents a FILE takes a start and an
    // optional length, and its `to` is start plus length: start 00:01:00 with length 00:02:00
    // gives 75-225. Each FILE statement becomes its own file entry even when it names the same
    // file, hence D1. Plain numbers are samples at 588 a frame, so start 588 and length 1176 give
    // frames 1-3. In the START case, index 1 falls at 20 frames of silence plus 75 of data, which
    // makes +95.
    const LayoutCase cases[] = {
        {"one file, three tracks", false,
         "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
         " TRACK 02 AUDIO\n  INDEX 01 00:01:00\n TRACK 03 AUDIO\n  INDEX 01 00:02:00\n",
         "M1.1+0 D0:0-75 M2.1+0 D0:75-150 M3.1+0 D0:150-end"},
        {"a file per track, unquoted names, CRLF lines", false,
         "FILE one.wav WAVE\r\n TRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n"
         "FILE two.wav WAVE\r\n TRACK 02 AUDIO\r\n  INDEX 01 00:00:00\r\n",
         "M1.1+0 D0:0-end M2.1+0 D1:0-end"},
        {"INDEX 00 at the end of the previous file", false,
         "FILE a.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
         "  INDEX 00 00:03:00\nFILE b.wav WAVE\n  INDEX 01 00:00:00\n",
         "M1.1+0 D0:0-225 M2.0+0 D0:225-end M2.1+0 D1:0-end"},
        {"INDEX 00 at the start of its own file", false,
         "FILE a.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE b.wav WAVE\n"
         " TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n",
         "M1.1+0 D0:0-end M2.0+0 D1:0-150 M2.1+0 D1:150-end"},
        {"PREGAP and POSTGAP are silence", false,
         "FILE d.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  POSTGAP 00:00:10\n"
         " TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:10:00\n  POSTGAP 00:00:05\n",
         "M1.1+0 D0:0-750 S10 S150 M2.1+0 D0:750-end S5"},
        {"a table of contents over one file, little-endian", true,
         "CD_DA\nTRACK AUDIO\nFILE \"d.bin\" SWAP 0 00:01:00\n"
         "TRACK AUDIO\nPREGAP 00:00:30\nFILE \"d.bin\" SWAP 00:01:00 00:02:00\n",
         "M1.1+0 D0:0-75 M2.1+30 S30 D1:75-225"},
        {"START, SILENCE and ZERO inside a track", true,
         "CD_DA // comment\nTRACK AUDIO\nSILENCE 00:00:20\nFILE \"d.bin\" 0 00:01:00\nSTART\n"
         "ZERO AUDIO 00:00:05\nFILE \"d.bin\" 00:01:00\n",
         "M1.1+95 S20 D0:0-75 S5 D1:75-end"},
        {"a start in samples and a byte offset", true,
         "CD_DA\nTRACK AUDIO\nAUDIOFILE \"d.bin\" #44 588 1176\n", "M1.1+0 D0:1-3"},
    };
    for (const LayoutCase& c : cases) {
        // Each text goes to the table-of-contents reader or the cue reader according to its `toc`
        // flag, and the case name is printed when the steps differ.
        ImageSheet sheet = c.toc ? ParseTocFile(c.text) : ParseCueSheet(c.text);
        EXPECT_EQ(Steps(sheet), c.steps) << c.name;
    }
}

TEST(SheetReader, FileKindsAndByteOrder) {
    ImageSheet cue = ParseCueSheet(
        "FILE \"a b.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
        "FILE swapped.bin MOTOROLA\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
        "FILE \"c.flac\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n"
        "FILE \"d.aiff\" AIFF\n TRACK 04 AUDIO\n  INDEX 01 00:00:00\n"
        "FILE data.bin BINARY\n TRACK 05 MODE1/2048\n  INDEX 01 00:00:00\n"
        "FILE \"e.FLAC\" BINARY\n TRACK 06 AUDIO\n  INDEX 01 00:00:00\n");
    ASSERT_EQ(cue.files.size(), 6u);
    // The kind follows the upper-case .FLAC name rather than the BINARY word.
    EXPECT_EQ(cue.files[5].kind, SheetFile::Kind::kSound) << "a sound file called BINARY";
    // The quoted name keeps its inner space, and the quotes themselves are dropped.
    EXPECT_EQ(cue.files[0].name, "a b.bin");
    EXPECT_EQ(cue.files[0].kind, SheetFile::Kind::kRaw);
    EXPECT_FALSE(cue.files[0].bigEndian);
    // MOTOROLA marks big-endian raw data, while BINARY stays little-endian.
    EXPECT_TRUE(cue.files[1].bigEndian);
    // A WAVE file whose name ends in .flac is still read as a sound file.
    EXPECT_EQ(cue.files[2].kind, SheetFile::Kind::kSound);
    EXPECT_EQ(cue.files[3].kind, SheetFile::Kind::kSound);
    // The MODE1/2048 track gives its file 2048-byte sectors and makes the track a non-audio one.
    EXPECT_EQ(cue.files[4].sectorBytes, 2048);
    EXPECT_FALSE(cue.tracks[4].audio);

    // cdrdao keeps raw audio big-endian; SWAP names the other order. A .wav is a sound file.
    ImageSheet toc = ParseTocFile(
        "CD_DA\nTRACK AUDIO\nFILE \"be.bin\" 0\nTRACK AUDIO\nFILE \"le.bin\" SWAP 0\n"
        "TRACK AUDIO\nFILE \"t.wav\" 0\nTRACK MODE1\nDATAFILE \"data.bin\"\n");
    ASSERT_EQ(toc.files.size(), 4u);
    EXPECT_TRUE(toc.files[0].bigEndian);
    EXPECT_FALSE(toc.files[1].bigEndian);
    EXPECT_EQ(toc.files[2].kind, SheetFile::Kind::kSound);
    EXPECT_FALSE(toc.tracks[3].audio);
    EXPECT_EQ(toc.files[3].sectorBytes, 2048);
}

TEST(SheetReader, CdTextCatalogAndIsrc) {
    // A UTF-8 sheet and a Latin-1 one give the same texts.
    for (const char* cafe : {"Caf\xC3\xA9", "Caf\xE9"}) {
        // The text opens with a UTF-8 byte order mark and a REM line, which must neither break the
        // parse nor end up in a text.
        std::string text = std::string("\xEF\xBB\xBFREM made by hand\nCATALOG 0724384960650\n") +
                           "TITLE \"" + cafe + "\"\nPERFORMER \"Ensemble\"\n" +
                           "FILE d.bin BINARY\n TRACK 01 AUDIO\n  TITLE \"One\"\n"
                           "  PERFORMER \"A\"\n  ISRC USRC17607839\n  INDEX 01 00:00:00\n"
                           " TRACK 02 AUDIO\n  INDEX 01 00:01:00\n";
        ImageSheet sheet = ParseCueSheet(text);
        // With the Latin-1 sheet, the single byte E9 must come out as the same two UTF-8 bytes
        // that the UTF-8 sheet holds.
        EXPECT_EQ(sheet.title, "Caf\xC3\xA9");
        EXPECT_EQ(sheet.performer, "Ensemble");
        EXPECT_EQ(sheet.catalog, "0724384960650");
        EXPECT_EQ(sheet.tracks[0].title, "One");
        EXPECT_EQ(sheet.tracks[0].performer, "A");
        EXPECT_EQ(sheet.tracks[0].isrc, "USRC17607839");
        // A track with no TITLE line gets an empty title.
        EXPECT_EQ(sheet.tracks[1].title, "");
    }
    // The CD_TEXT title is written with octal escapes \303\251, which must give the same UTF-8
    // bytes as the cue sheets. The SIZE_INFO block must be passed over, and the catalog and ISRC
    // here are quoted, unlike in the cue sheet.
    ImageSheet toc = ParseTocFile(
        "CD_DA\nCATALOG \"0724384960650\"\n"
        "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n    TITLE \"Caf\\303\\251\"\n"
        "    PERFORMER \"Ensemble\"\n    SIZE_INFO { 1, 2, 3 }\n  }\n}\n"
        "TRACK AUDIO\nISRC \"USRC17607839\"\nCD_TEXT { LANGUAGE 0 { TITLE \"One\" "
        "PERFORMER \"A\" } }\nFILE \"d.bin\" 0\n");
    EXPECT_EQ(toc.title, "Caf\xC3\xA9");
    EXPECT_EQ(toc.performer, "Ensemble");
    EXPECT_EQ(toc.catalog, "0724384960650");
    EXPECT_EQ(toc.tracks[0].title, "One");
    EXPECT_EQ(toc.tracks[0].performer, "A");
    EXPECT_EQ(toc.tracks[0].isrc, "USRC17607839");
}

struct ErrorCase {
    bool toc;
    const char* text;
    const char* says;  // a part of the message
};

TEST(SheetReader, RefusesWhatIsNoDiscAndSaysWhy) {
    const ErrorCase cases[] = {
        {false, "this is no cue sheet\n", "no tracks"},
        {false, "TRACK 01 AUDIO\n INDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
        {false, "FILE a.bin BINARY\n TRACK 01 AUDIO\n", "no INDEX 01"},
        {false, "FILE a.bin BINARY\n TRACK 01 AUDIO\n INDEX 01 00:61:00\n", "no time"},
        {false, "FILE a.bin BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:75\n", "no time"},
        {false, "FILE a.ogg VORBIS\n", "FILE type VORBIS"},
        {false, "FILE a.wav WAVE\n TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n", "data track"},
        {false,
         "FILE a.bin BINARY\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n TRACK 01 AUDIO\n"
         " INDEX 01 00:01:00\n",
         "line 4: track 01 does not follow track 2"},
        {false,
         "FILE a.bin BINARY\n TRACK 01 AUDIO\n INDEX 01 00:02:00\n TRACK 02 AUDIO\n"
         " INDEX 01 00:01:00\n",
         "goes back in the file"},
        {false, "FILE a.bin BINARY\n TRACK 100 AUDIO\n INDEX 01 00:00:00\n", "track number 100"},
        {false, "FILE a.bin BINARY\n TRACK 01 VIDEO\n INDEX 01 00:00:00\n", "mode VIDEO"},
        {true, "CD_DA\n", "no tracks"},
        {true, "CD_DA\nTRACK AUDIO\nFILE d.bin 0\n", "double quotes"},
        {true, "CD_DA\nTRACK AUDIO\nFILE \"d.bin\" 100 200\n", "does not end on a frame"},
        {true, "CD_DA\nTRACK AUDIO\nFILE \"d.bin\" 0\nSTART\n", "unknown length"},
        {true, "CD_DA\nTRACK AUDIO\nFILE \"d.bin\" 0 00:01:00\nPREGAP 00:00:10\n",
         "before the track's data"},
        {true, "CD_DA\nTRACK AUDIO\nTHING 1\n", "\"THING\""},
    };
    for (const ErrorCase& c : cases) {
        try {
            // Both readers return an ImageSheet, so the ternary is well-formed, and the result is
            // thrown away because only the exception is of interest.
            c.toc ? ParseTocFile(c.text) : ParseCueSheet(c.text);
            // Reached only when the reader accepted the text. An exception of any type other than
            // ImageError leaves the try block and fails the test through gtest.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ImageError& e) {
            // The fragment must appear somewhere in the message, so the wording around it may
            // change freely.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.text << " gave: " << e.what();
        }
    }
}

}  // namespace
}  // namespace tavr::disc
