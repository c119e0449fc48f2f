/*
 * Exercises the tavrdb command-line tool end to end: loading JSON lines into a title database of
 * fixed-length records, and dumping, finding, removing, checking and printing disc IDs. Each test
 * lays out files in the fixture's temporary directory, either with MakeFile, which puts the
 * all-zero reserved record first, or with hand-written bytes. It then runs a command as a child
 * process (RunProgram, or Start and Finish when runs overlap or must be killed) or in this process
 * through RunTavrdb (Run). Assertions compare the exit code, the exact stdout and stderr text, and
 * the file's bytes before and after, so most failure cases also prove that nothing was written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <discid/discid.h>

#include "DatabaseFiles.h"
#include "mkdisc/DiscImage.h"
#include "tavrdb/Commands.h"
#include "titledb/TitleDatabase.h"

// posix_spawn is handed this environment so the child runs with the test's own variables.
extern char** environ;

namespace tavr {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::Concat;
using testing::Disc;
using testing::Encoded;
using testing::ReadBytes;
using testing::RecordOf;
using testing::WriteBytes;

// Record 1 of every database MakeFile builds; the tool treats a first record that is all zeros as
// the reserved one and refuses files that lack it.
const Bytes kZeroRecord(kRecordLength, 0);

// Outcome of one run, whether in a child process or in this process: the exit code and everything
// written to stdout and stderr.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// Splits text at newlines; getline drops a final newline without adding an empty element, so
// "a\nb\n" gives two lines, which is what the line-count assertions rely on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Fixture whose dir_ is a fresh temporary directory; File() is the database path most tests pass
// to the tool.
class TavrdbTest : public testing::TempDirTest {
  protected:
    std::filesystem::path File() const { return dir_ / "TAVR.DAT"; }

    // Runs the built program with `input` on its standard input.
    Result RunProgram(const std::vector<std::string>& args, const std::string& input = "") {
        // The name "run" places the redirected stdin, stdout and stderr at run.stdin, run.stdout
        // and run.stderr in dir_; Finish deletes them again.
        return Finish(Start(args, input, "run"));
    }

    // Everything Finish needs to reap a child and collect its output: the child's pid and the
    // paths of its three redirected streams.
    struct Started {
        pid_t pid;
        std::filesystem::path in, out, err;
    };

    // Starts the built program; `name` keeps the files of programs running at once apart.
    Started Start(const std::vector<std::string>& args, const std::string& input,
                  const std::string& name) {
        // The three stream files live in dir_ and are named after `name`, so two children started
        // together, such as "a" and "b", never write into the same files.
        const auto in = dir_ / (name + ".stdin"), out = dir_ / (name + ".stdout"),
                   err = dir_ / (name + ".stderr");
        { std::ofstream(in, std::ios::binary) << input; }
        // The file actions open the redirections inside the child, so descriptors 0, 1 and 2 of
        // the child are these files, while the test process keeps its own streams.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // argv[0] is the program path itself; the user's arguments follow it, and a null pointer
        // ends the array as execve requires.
        std::vector<std::string> words{TAVRDB_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        // The char pointers point into `words`, which is not changed again before the spawn, so
        // they stay valid for the call.
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // The program path is used as given, without a PATH search, because posix_spawn is called
        // rather than posix_spawnp.
        const int spawned =
            posix_spawn(&pid, TAVRDB_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn is recorded as a failure but does not stop the test; the returned pid is
        // whatever posix_spawn left in it.
        EXPECT_EQ(spawned, 0);
        return {pid, in, out, err};
    }

    // Waits for a started program; one that has not ended after a minute is killed (a hang
    // fails the test instead of stopping it).
    Result Finish(const Started& started) {
        // Polls instead of blocking, so a child that hangs (for instance on a FIFO) is killed
        // after 60 seconds and reported as a failure rather than freezing the whole test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child is still running and its pid once the
        // child has been reaped.
        while (::waitpid(started.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(started.pid, SIGKILL);
                ::waitpid(started.pid, &status, 0);
                // After SIGKILL the status is a signal death, so the WIFEXITED check below fails
                // as well and the code becomes -1.
                ADD_FAILURE() << "the program did not end";
                break;
            }
            // Five-millisecond sleeps keep the poll cheap; a quick command costs at most about one
            // extra interval.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A child ended by a signal (a crash or the SIGKILL above) is a failure in its own right,
        // apart from whatever the caller expects of its code.
        EXPECT_TRUE(WIFEXITED(status));
        const auto text = [](const std::filesystem::path& p) {
            const Bytes b = ReadBytes(p);
            return std::string(b.begin(), b.end());
        };
        // -1 stands for no normal exit, a value the assertions on code 0, 1 or kExitError never
        // accept.
        Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(started.out),
                      text(started.err)};
        // The stream files are removed so tests that list dir_
        // (TwoRemovalsInOneDirectoryKeepTheirOwnFiles) find only their databases.
        std::filesystem::remove(started.in);
        std::filesystem::remove(started.out);
        std::filesystem::remove(started.err);
        return result;
    }

    // Runs the commands in this process (quicker, and the same code).
    static Result Run(const std::vector<std::string>& args, const std::string& input = "") {
        // Same command code as the built program, but with string streams in place of the standard
        // streams, so no process is spawned; the stdin argument to Run becomes the input stream.
        std::istringstream in(input);
        std::ostringstream out, err;
        const int code = RunTavrdb(args, in, out, err);
        return {code, out.str(), err.str()};
    }

    // Prepends the reserved zero record, so the disc at index i of `discs` becomes record i + 2;
    // for example, with {Disc(100), Disc(200)} the 200 disc is record 3.
    void MakeFile(const std::vector<Bytes>& discs) {
        std::vector<Bytes> records{kZeroRecord};
        records.insert(records.end(), discs.begin(), discs.end());
        WriteBytes(File(), Concat(records));
    }
};

// Arithmetic sequence as a JSON array: Numbers(40, 2000, -7) gives 2000, 1993, … down to 2000 - 7
// * 39 = 1727.
json Numbers(int count, int first, int step) {
    json a = json::array();
    for (int i = 0; i < count; ++i)
        a.push_back(first + step * i);
    return a;
}

// Numbered texts starting at 1: Texts(40, "Title") gives "Title 1" through "Title 40".
json Texts(int count, const std::string& stem) {
    json a = json::array();
    for (int i = 1; i <= count; ++i)
        a.push_back(stem + " " + std::to_string(i));
    return a;
}

// A disc with every field set to a value of its own.
json FullDisc() {
    // TrackSelected is -1 for tracks 1, 4, 7, … (index divisible by 3) and 0 for the rest, so both
    // values the field takes appear.
    json tracks = Numbers(40, 0, 0);
    json selected = json::array();
    for (int i = 0; i < 40; ++i)
        selected.push_back(i % 3 == 0 ? -1 : 0);
    // Fields are listed in file order, but json is a sorted map, so key order is not compared
    // here; LoadThenDumpGivesTheSameFields checks the order with ordered_json. The title holds two
    // non-ASCII characters to test the Windows-1252 encoding.
    return {
        {"DiscLength", 2345678},
        {"TrackCount", 12},
        {"PlayMode", 4},
        {"PlayCycle", -1},
        {"StartTrack", 3},
        {"StartMode", 1},
        {"TrackStarts", Numbers(40, 150, 1000)},
        {"TrackLengths", Numbers(40, 2000, -7)},
        {"Bookmarks", Numbers(8, -1, 50000)},
        {"CDTitle", "Caf\u00E9 \u20AC on a forty-character title!"},
        {"CDArtist", "Artist"},
        {"CDType", -1},
        {"TrackTitles", Texts(40, "Title")},
        {"TrackArtists", Texts(40, "Artist")},
        {"TrackSelected", selected},
    };
}

// Builds a record's bytes from the layout directly, not through the encoder.
void Put(Bytes& b, std::size_t at, std::int64_t value, int size) {
    // Little-endian: the lowest byte goes first and each later byte is the value shifted 8 bits
    // further right; 2345678 over 4 bytes becomes CE CA 23 00, and -1 over 2 bytes becomes FF FF
    // through the unsigned cast.
    for (int i = 0; i < size; ++i)
        b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

// A fixed 40-byte text field filled with spaces after the text; bytes past 40 are never written,
// so longer input is cut off. The caller passes bytes already in Windows-1252.
void PutText(Bytes& b, std::size_t at, const std::string& cp1252) {
    for (std::size_t i = 0; i < 40; ++i)
        b[at + i] = i < cp1252.size() ? static_cast<std::uint8_t>(cp1252[i]) : ' ';
}

// The expected record for FullDisc, written offset by offset: 16 bytes of scalars, TrackStarts at
// 16 and TrackLengths at 176 (40 × 4 bytes each), Bookmarks at 336 (8 × 4), CDTitle at 368,
// CDArtist at 408, CDType at 448, then TrackTitles at 450 and TrackArtists at 2050 (40 × 40 bytes
// each) and TrackSelected at 3650 (40 × 2), which ends at byte 3730.
Bytes FullDiscBytes() {
    Bytes b(kRecordLength, 0);
    Put(b, 0, 2345678, 4);
    Put(b, 4, 12, 4);
    Put(b, 8, 4, 2);
    Put(b, 10, -1, 2);
    Put(b, 12, 3, 2);
    Put(b, 14, 1, 2);
    for (int k = 1; k <= 40; ++k) {
        Put(b, 16 + 4 * (k - 1), 150 + 1000 * (k - 1), 4);
        Put(b, 176 + 4 * (k - 1), 2000 - 7 * (k - 1), 4);
        PutText(b, 450 + 40 * (k - 1), "Title " + std::to_string(k));
        PutText(b, 2050 + 40 * (k - 1), "Artist " + std::to_string(k));
        // k counts from 1 here, so (k - 1) % 3 matches the i % 3 of FullDisc's zero-based index.
        Put(b, 3650 + 2 * (k - 1), (k - 1) % 3 == 0 ? -1 : 0, 2);
    }
    for (int k = 1; k <= 8; ++k)
        Put(b, 336 + 4 * (k - 1), -1 + 50000 * (k - 1), 4);
    // These Windows-1252 bytes stand for the Unicode escapes in FullDisc's CDTitle; the test fails
    // unless load converts between the two encodings.
    PutText(b, 368, "Caf\xE9 \x80 on a forty-character title!");
    PutText(b, 408, "Artist");
    Put(b, 448, -1, 2);
    return b;
}

TEST_F(TavrdbTest, LoadWritesTheExactByteLayout) {
    // Loading into a file that does not exist yet creates it with the reserved record first, so
    // the one disc becomes record 2.
    const Result load = RunProgram({"load", File().string()}, FullDisc().dump() + "\n");
    ASSERT_EQ(load.code, 0) << load.err;
    const Bytes file = ReadBytes(File());
    // Two records of 3730 bytes: the reserved one and the loaded disc.
    ASSERT_EQ(file.size(), 7460u);
    EXPECT_EQ(RecordOf(file, 1), kZeroRecord);
    EXPECT_EQ(RecordOf(file, 2), FullDiscBytes());
}

TEST_F(TavrdbTest, LoadThenDumpGivesTheSameFields) {
    // RecordNo in the input does not choose the record (the disc still lands in record 3); fields
    // left out are written as zeros or blanks; and short arrays fill from the front.
    json sparse = {{"RecordNo", 77}, {"DiscLength", 99}, {"TrackTitles", {"Only", "Two"}}};
    json longTitle = {
        {"DiscLength", 100}, {"CDTitle", std::string(41, 'x')}, {"TrackArtists", {"  padded  "}}};
    const std::string input =
        FullDisc().dump() + "\n\n" + sparse.dump() + "\n" + longTitle.dump() + "\n";
    const Result load = RunProgram({"load", File().string()}, input);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(load.out, "appended 3 discs\n");

    const Result dump = RunProgram({"dump", File().string()});
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    const auto lines = Lines(dump.out);
    // Dump also prints the reserved record, so three discs give four lines.
    ASSERT_EQ(lines.size(), 4u);

    // Every line carries RecordNo and the fifteen fields, in file order.
    const std::vector<std::string> names = {
        "RecordNo",  "DiscLength",  "TrackCount",   "PlayMode",     "PlayCycle", "StartTrack",
        "StartMode", "TrackStarts", "TrackLengths", "Bookmarks",    "CDTitle",   "CDArtist",
        "CDType",    "TrackTitles", "TrackArtists", "TrackSelected"};
    for (const auto& line : lines) {
        // ordered_json keeps the keys in the order dump wrote them, which plain json (a sorted
        // map) would lose.
        const auto object = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& item : object.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, names);
    }

    const json first = json::parse(lines[0]);
    EXPECT_EQ(first["RecordNo"], 1);
    EXPECT_EQ(first["DiscLength"], 0);
    // The reserved record's blank text fields dump as empty strings, not as 40 spaces.
    EXPECT_EQ(first["TrackTitles"], json(std::vector<std::string>(40)));

    json full = json::parse(lines[1]);
    EXPECT_EQ(full["RecordNo"], 2);
    full.erase("RecordNo");
    // Once RecordNo is removed, the dumped disc equals the input exactly, including the -1 values
    // and the non-ASCII title converted back to UTF-8.
    EXPECT_EQ(full, FullDisc());

    const json second = json::parse(lines[2]);
    EXPECT_EQ(second["RecordNo"], 3);
    EXPECT_EQ(second["DiscLength"], 99);
    EXPECT_EQ(second["TrackCount"], 0);
    EXPECT_EQ(second["CDTitle"], "");
    // Fields the input left out dump as 40 zeros, the full fixed length of the array.
    EXPECT_EQ(second["TrackStarts"], json(std::vector<int>(40)));
    EXPECT_EQ(second["TrackTitles"][0], "Only");
    EXPECT_EQ(second["TrackTitles"][1], "Two");
    EXPECT_EQ(second["TrackTitles"][2], "");

    const json third = json::parse(lines[3]);
    // Cut to 40 characters on load; this line never reaches the truncation warnings that
    // LoadWarnsAboutEveryTextItChanges checks.
    EXPECT_EQ(third["CDTitle"], std::string(40, 'x'));
    EXPECT_EQ(third["TrackArtists"][0], "padded");
}

// A dump fed back to load rebuilds the same database in another file.
TEST_F(TavrdbTest, DumpOfOneFileLoadsIntoAnother) {
    // Run in this process: the dump output feeds the next load directly as its input.
    MakeFile({Encoded(Disc(100, "One")), Encoded(Disc(200, "Two"))});
    const Result dump = Run({"dump", File().string()});
    ASSERT_EQ(dump.code, 0);
    const auto copy = dir_ / "COPY.DAT";
    const Result load = Run({"load", copy.string()}, dump.out);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(load.err, "tavrdb: line 1: DiscLength 0 is no disc; skipped\n");
    EXPECT_EQ(Run({"dump", copy.string()}).out, dump.out);
    // The round trip is byte-exact, including the reserved record and every padded text field.
    EXPECT_EQ(ReadBytes(copy), ReadBytes(File()));
}

TEST_F(TavrdbTest, LoadAppendsAfterTheLastRecord) {
    MakeFile({Encoded(Disc(100))});
    // Two adjacent string literals join into a single input; the second line has no final newline
    // and still loads.
    const Result load = Run({"load", File().string()}, R"({"DiscLength": 300})"
                                                       "\n"
                                                       R"({"DiscLength": 400})");
    ASSERT_EQ(load.code, 0) << load.err;
    const Bytes file = ReadBytes(File());
    // Reserved record, the disc already there, and the two new ones: 4 records.
    ASSERT_EQ(file.size(), 4u * kRecordLength);
    EXPECT_EQ(RecordOf(file, 2), Encoded(Disc(100)));
    // Appending in input order puts 300 in record 3 and 400 in record 4.
    EXPECT_EQ(TitleDatabase(File()).FindDisc(400).recordNo, 4);
}

TEST_F(TavrdbTest, DumpTrimsTextsAndGivesUtf8) {
    Bytes record = Encoded(Disc(100));
    // Two leading spaces, then a Windows-1252 byte; 6 bytes in all, written at 368, the CDTitle
    // offset.
    const std::string title = "  Caf\xE9";
    std::copy(title.begin(), title.end(), record.begin() + 368);
    // The rest of the 40-byte field, offsets 374 to 407, is NULs rather than spaces, so trimming
    // has to remove both kinds of padding.
    std::fill(record.begin() + 368 + 6, record.begin() + 408, 0);  // NUL padding
    MakeFile({record});
    const auto lines = Lines(Run({"dump", File().string()}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[1])["CDTitle"], "Caf\u00E9");
}

TEST_F(TavrdbTest, FindPrintsTheRecordNumber) {
    MakeFile({Encoded(Disc(100)), Encoded(Disc(200))});
    // Record 1 is the reserved one, so the second disc given to MakeFile is record 3.
    const Result hit = RunProgram({"find", File().string(), "200"});
    EXPECT_EQ(hit.code, 0);
    EXPECT_EQ(hit.out, "3\n");
    // 0 is the reserved record's DiscLength and is still not found; a negative length is simply a
    // miss with exit 1, not a usage error.
    for (const char* length : {"300", "0", "-5"}) {
        const Result miss = Run({"find", File().string(), length});
        EXPECT_EQ(miss.code, 1) << length;
        EXPECT_EQ(miss.out, "not found\n");
    }
}

TEST_F(TavrdbTest, RemoveTakesTheDiscOut) {
    MakeFile({Encoded(Disc(100)), Encoded(Disc(200)), Encoded(Disc(300))});
    const Result removed = RunProgram({"remove", File().string(), "200"});
    EXPECT_EQ(removed.code, 0) << removed.err;
    // Records after the removed one move down and the file shrinks by one record; the order of the
    // others is kept.
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(100)), Encoded(Disc(300))}));

    const Bytes before = ReadBytes(File());
    // A second removal of the same length finds nothing: exit 1, and the file stays byte for byte
    // the same.
    const Result miss = Run({"remove", File().string(), "200"});
    EXPECT_EQ(miss.code, 1);
    EXPECT_EQ(miss.out, "not found\n");
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TavrdbTest, CheckAcceptsAValidFile) {
    // A disc record whose DiscLength is 0 passes check; only record 1 must be all zeros.
    MakeFile({Encoded(Disc(100)), Encoded(Disc(0)), Encoded(Disc(300))});
    const Result check = RunProgram({"check", File().string()});
    EXPECT_EQ(check.code, 0) << check.out;
    // The count includes the reserved record: 1 + 3 = 4.
    EXPECT_EQ(check.out, "valid: 4 records\n");
    // An empty file has no records and passes check with exit 0.
    WriteBytes(File(), {});
    EXPECT_EQ(Run({"check", File().string()}).code, 0);
}

TEST_F(TavrdbTest, CheckNamesTheRecordThatFailsAndWhy) {
    // Each case writes one value into an otherwise valid file of the reserved record and discs 100
    // and 200, then expects check to name the first rule broken.
    struct Case {
        int record;          // 1..3 in a file of record 1 and two discs
        std::size_t offset;  // within the record
        std::int64_t value;
        int size;
        std::string expected;
    };
    // Offsets follow FullDiscBytes' layout; 332 is 176 + 4 × 39, the 40th TrackLengths entry.
    // Record 1 must be zero everywhere, TrackCount must be 0 to 39 (so 40 fails), and CDType must
    // be -1, 0 or 1.
    const Case cases[] = {
        {1, 0, 5, 4, "record 1: DiscLength is 5, not 0"},
        {1, 332, 3, 4, "record 1: TrackLengths(40) is 3, not 0"},
        {3, 4, 41, 4, "record 3: TrackCount is 41, not 0 to 39"},
        {3, 4, 40, 4, "record 3: TrackCount is 40, not 0 to 39"},
        {2, 4, -1, 4, "record 2: TrackCount is -1, not 0 to 39"},
        {2, 8, 5, 2, "record 2: PlayMode is 5, not 0 to 4"},
        {2, 14, 2, 2, "record 2: StartMode is 2, not 0 or 1"},
        {2, 16, -1, 4, "record 2: TrackStarts(1) is -1, not 0 or more"},
        {2, 176, -1, 4, "record 2: TrackLengths(1) is -1, not 0 or more"},
        {3, 448, 2, 2, "record 3: CDType is 2, not -1, 0 or 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Rebuilt for each case so that a single broken field is checked at a time.
        MakeFile({Encoded(Disc(100)), Encoded(Disc(200))});
        Bytes file = ReadBytes(File());
        // Records are numbered from 1, so record r starts (r - 1) × kRecordLength bytes into the
        // file.
        Put(file, (c.record - 1) * kRecordLength + c.offset, c.value, c.size);
        WriteBytes(File(), file);
        const Result check = Run({"check", File().string()});
        EXPECT_EQ(check.code, 1);
        EXPECT_EQ(check.out, c.expected + "\n");
    }

    MakeFile({Encoded(Disc(100))});
    Bytes file = ReadBytes(File());
    // 100 bytes past the last whole record, so the file size is no multiple of the record length.
    file.resize(file.size() + 100);
    WriteBytes(File(), file);
    const Result piece = RunProgram({"check", File().string()});
    EXPECT_EQ(piece.code, 1);
    EXPECT_EQ(
        piece.out,
        "the file ends in a piece of 100 bytes after record 2, which is not a whole record\n");
}

// Failures: one line on stderr, a non-zero exit, and the database neither created nor touched.
TEST_F(TavrdbTest, ErrorsWriteNothing) {
    // "FILE" and "DIR" are replaced in the loop by the database path and by dir_ itself.
    struct Case {
        const char* name;
        bool fileExists;
        std::vector<std::string> args;  // "FILE" stands for the database
        std::string input;
    };
    const std::string good = R"({"DiscLength": 500})";
    // Every case must fail with kExitError: a missing file, bad JSON, unknown or wrongly typed
    // fields, values too large for their 16- or 32-bit fields, over-long arrays, out-of-range
    // values, and malformed command lines.
    const Case cases[] = {
        {"dump of a missing file", false, {"dump", "FILE"}, ""},
        {"find in a missing file", false, {"find", "FILE", "100"}, ""},
        {"check of a missing file", false, {"check", "FILE"}, ""},
        {"remove from a missing file", false, {"remove", "FILE", "100"}, ""},
        {"load of a bad line into a new file", false, {"load", "FILE"}, good + "\n{\"DiscLen"},
        {"load of a bad line",
         true,
         {"load", "FILE"},
         good + "\nnot json\n" + R"({"DiscLength": 600})"},
        {"load of a non-object", true, {"load", "FILE"}, "[1, 2]"},
        {"load of an unknown field", true, {"load", "FILE"}, R"({"DiscLength": 5, "Title": ""})"},
        {"load of a field named with control characters",
         true,
         {"load", "FILE"},
         R"({"DiscLength": 5, "Ti\ntle\u001b[2J": 1})"},
        {"load of a text as number", true, {"load", "FILE"}, R"({"DiscLength": "5"})"},
        {"load of a fraction", true, {"load", "FILE"}, R"({"DiscLength": 5.5})"},
        {"load beyond 16 bits", true, {"load", "FILE"}, R"({"DiscLength": 5, "PlayMode": 70000})"},
        {"load beyond 32 bits", true, {"load", "FILE"}, R"({"DiscLength": 4294967296})"},
        {"load of a long array",
         true,
         {"load", "FILE"},
         R"({"DiscLength": 5, "Bookmarks": [1,2,3,4,5,6,7,8,9]})"},
        {"load of a number as text",
         true,
         {"load", "FILE"},
         R"({"DiscLength": 5, "TrackTitles": [1]})"},
        {"load of 40 tracks", true, {"load", "FILE"}, R"({"DiscLength": 5, "TrackCount": 40})"},
        {"load of a bad CDType", true, {"load", "FILE"}, R"({"DiscLength": 5, "CDType": 3})"},
        {"no command", true, {}, ""},
        {"unknown command", true, {"list", "FILE"}, ""},
        {"find without a length", true, {"find", "FILE"}, ""},
        {"find with a bad length", true, {"find", "FILE", "12x"}, ""},
        {"find beyond 32 bits", true, {"find", "FILE", "99999999999"}, ""},
        {"remove with extra words", true, {"remove", "FILE", "100", "200"}, ""},
        {"dump of a directory", true, {"dump", "DIR"}, ""},
    };
    // Each case starts from scratch: the file is deleted and, when the case needs one, rebuilt
    // with one disc.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        if (c.fileExists) MakeFile({Encoded(Disc(100))});
        const Bytes before = c.fileExists ? ReadBytes(File()) : Bytes{};
        std::vector<std::string> args;
        for (const auto& word : c.args)
            args.push_back(word == "FILE" ? File().string() : word == "DIR" ? dir_.string() : word);
        const Result result = RunProgram(args, c.input);
        // Failures leave stdout empty, and stderr holds exactly one line.
        EXPECT_EQ(result.code, kExitError);
        EXPECT_EQ(result.out, "");
        // The input's control characters (a newline and an escape sequence in a field name) must
        // reach stderr escaped or removed, or the message could span lines or drive the terminal.
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        // Nothing from the input reaches the terminal as a control character.
        EXPECT_EQ(std::count_if(result.err.begin(), result.err.end(),
                                [](unsigned char c) { return c < 0x20 && c != '\n'; }),
                  0)
            << result.err;
        // Error lines begin with the tool's name; command-line errors may begin with the usage
        // text instead.
        EXPECT_TRUE(result.err.starts_with("tavrdb: ") || result.err.starts_with("usage: "))
            << result.err;
        if (c.fileExists) {
            EXPECT_EQ(ReadBytes(File()), before);
        } else {
            // A failed load into a missing file must not leave an empty or partial file behind.
            EXPECT_FALSE(std::filesystem::exists(File()));
        }
    }
}

// dump, find and remove read only what is a title database: whole records behind a reserved
// first one. Anything else is named and left as it is (remove would rewrite it).
TEST_F(TavrdbTest, AFileThatIsNoTitleDatabaseIsRefusedAndLeftAlone) {
    // An ordinary text file of 32 bytes, which is not a whole number of records.
    const auto text = dir_ / "passwd";
    { std::ofstream(text) << "root:x:0:0:root:/root:/bin/bash\n"; }
    // One valid disc record with no reserved record before it: its size is a whole record, but its
    // first record is not zero.
    const auto discFirst = dir_ / "DISC1.DAT";
    {
        const auto record = Encoded(Disc(100));
        std::ofstream out(discFirst, std::ios::binary);
        out.write(reinterpret_cast<const char*>(record.data()),
                  static_cast<std::streamsize>(record.size()));
    }
    const struct {
        std::filesystem::path file;
        std::string why;
    } files[] = {
        {text,
         " is not a title database: its size, 32 bytes, is not a whole number of "
         "3730-byte records"},
        {discFirst,
         " is not a title database: its first record is not the reserved one "
         "(DiscLength is 100, not 0)"},
    };
    // All three commands are tried on both files; remove is the one that would write, and the
    // file's bytes are compared afterwards.
    for (const auto& f : files) {
        const Bytes before = ReadBytes(f.file);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"dump", f.file.string()},
              std::vector<std::string>{"find", f.file.string(), "100"},
              std::vector<std::string>{"remove", f.file.string(), "100"}}) {
            SCOPED_TRACE(args[0] + " " + f.file.string());
            const Result result = RunProgram(args);
            EXPECT_EQ(result.code, kExitError);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "tavrdb: " + f.file.string() + f.why + "\n");
            EXPECT_EQ(ReadBytes(f.file), before);
        }
    }
}

// One usage text: --help starts with it and every wrong command line ends with it, on one
// line; --replace is documented; an option the tool does not know is refused, not taken for a
// file name.
TEST_F(TavrdbTest, OneUsageTextAndNoUnknownOptions) {
    // The first line of --help is the usage text that every command-line error below must repeat.
    const Result help = RunProgram({"--help"});
    EXPECT_EQ(help.code, 0);
    const std::string usage = Lines(help.out).at(0);
    EXPECT_TRUE(usage.starts_with("usage: tavrdb ")) << usage;
    EXPECT_NE(help.out.find("--replace"), std::string::npos);
    const Result version = RunProgram({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "tavrdb (Tavrine) 2.10\n");
    // Every case gets "tavrdb: ", the reason, ". " and the usage line, all on one line; unknown
    // options are refused instead of being read as file names.
    const struct {
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {{}, "a command is needed"},
        {{"--bogus"}, "unknown command --bogus"},
        {{"dump", "--bogus", "FILE"}, "unknown option --bogus"},
        {{"load", "--force", "FILE"}, "unknown option --force"},
        {{"find", "FILE"}, "find needs the LENGTH of a disc in milliseconds"},
        {{"check", "FILE", "FILE"}, "one FILE at most"},
    };
    MakeFile({Encoded(Disc(100))});
    const Bytes before = ReadBytes(File());
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const auto& word : c.args)
            args.push_back(word == "FILE" ? File().string() : word);
        const Result result = RunProgram(args);
        EXPECT_EQ(result.code, kExitError) << c.why;
        EXPECT_EQ(result.err, "tavrdb: " + c.why + ". " + usage + "\n");
        // Bad command lines change neither the database nor the directory.
        EXPECT_EQ(ReadBytes(File()), before);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "--bogus"));
        EXPECT_FALSE(std::filesystem::exists(dir_ / "--force"));
    }
}

TEST_F(TavrdbTest, LoadNamesTheLineAndFieldThatFail) {
    const Result result = Run({"load", File().string()},
                              "{\"DiscLength\": 1}\n{\"DiscLength\": 2, \"StartMode\": 7}\n");
    EXPECT_EQ(result.code, kExitError);
    EXPECT_EQ(result.err, "tavrdb: line 2: StartMode is 7, not 0 or 1\n");
    EXPECT_FALSE(std::filesystem::exists(File()));
}

// `dump X | load X` would double every disc, and the copies could never be found.
TEST_F(TavrdbTest, LoadRefusesDiscsAlreadyInTheFileUnlessReplacing) {
    MakeFile({Encoded(Disc(100, "One")), Encoded(Disc(200, "Two"))});
    const Bytes before = ReadBytes(File());
    const std::string dump = Run({"dump", File().string()}).out;

    const Result load = RunProgram({"load", File().string()}, dump);
    EXPECT_EQ(load.code, kExitError);
    EXPECT_EQ(load.out, "");
    // The reserved line is only skipped, but each disc whose DiscLength is already in the file
    // blocks the whole load.
    EXPECT_EQ(load.err,
              "tavrdb: line 1: DiscLength 0 is no disc; skipped\n"
              "tavrdb: line 2: DiscLength 100 is already in record 2; nothing loaded (--replace "
              "overwrites that record)\n"
              "tavrdb: line 3: DiscLength 200 is already in record 3; nothing loaded (--replace "
              "overwrites that record)\n");
    EXPECT_EQ(ReadBytes(File()), before);

    // With --replace the records are overwritten in place and new discs appended.
    json edited = json::parse(Lines(dump)[2]);
    edited["CDTitle"] = "Two, edited";
    const std::string input = edited.dump() + "\n" + R"({"DiscLength": 300})" + "\n";
    const Result replace = RunProgram({"load", "--replace", File().string()}, input);
    EXPECT_EQ(replace.code, 0) << replace.err;
    // Replacing and appending are counted on separate lines, with "disc" in the singular for one.
    EXPECT_EQ(replace.out, "replaced 1 disc\nappended 1 disc\n");
    DiscRecord plain;
    plain.DiscLength = 300;
    // Record 3 is overwritten where it stands and the new disc 300 becomes record 4; disc 100 in
    // record 2 is untouched.
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(100, "One")),
                                         Encoded(Disc(200, "Two, edited")), Encoded(plain)}));
    // After --replace no DiscLength appears twice, so check passes.
    EXPECT_EQ(Run({"check", File().string()}).code, 0);
}

TEST_F(TavrdbTest, LoadRefusesOneKeyTwiceInItsInput) {
    const Result load = Run({"load", File().string()}, R"({"DiscLength": 100})"
                                                       "\n"
                                                       R"({"DiscLength": 200})"
                                                       "\n"
                                                       R"({"DiscLength": 100})");
    EXPECT_EQ(load.code, kExitError);
    EXPECT_EQ(load.err, "tavrdb: line 3: DiscLength 100 is on line 1 already\n");
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(TavrdbTest, CheckReportsDuplicateKeys) {
    // Records 2 to 7 hold 100, 200, 0, 0, 100, 100. The duplicate zeros in records 4 and 5 are not
    // reported; records 6 and 7 repeat record 2's key, and each is named against record 2, the
    // first one.
    MakeFile({Encoded(Disc(100)), Encoded(Disc(200)), Encoded(Disc(0)), Encoded(Disc(0)),
              Encoded(Disc(100, "Copy")), Encoded(Disc(100, "Copy"))});
    const Result check = RunProgram({"check", File().string()});
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(
        check.out,
        "record 6: DiscLength 100 is in record 2 already, so this record can never be found\n"
        "record 7: DiscLength 100 is in record 2 already, so this record can never be found\n");
}

// Nothing to load: no file is created, and a file shorter than a record keeps its bytes.
TEST_F(TavrdbTest, LoadOfNoDiscsChangesNothing) {
    // Only a blank line and a line that describes the reserved record (DiscLength 0), so nothing
    // is a disc to load.
    const std::string noDiscs = "\n" + std::string(R"({"RecordNo": 1, "DiscLength": 0})") + "\n";
    for (const std::string& input : {std::string(), noDiscs}) {
        const Result missing = RunProgram({"load", File().string()}, input);
        EXPECT_EQ(missing.code, 0) << missing.err;
        EXPECT_EQ(missing.out, "appended 0 discs\n");
        EXPECT_FALSE(std::filesystem::exists(File()));

        // A 100-byte file is no database, but with nothing to load it is neither refused nor
        // changed, and the exit code stays 0.
        WriteBytes(File(), Bytes(100, 7));
        EXPECT_EQ(RunProgram({"load", File().string()}, input).code, 0);
        EXPECT_EQ(ReadBytes(File()), Bytes(100, 7));
        std::filesystem::remove(File());
    }
}

// Texts load as the player would store them, with one warning per changed field.
TEST_F(TavrdbTest, LoadWarnsAboutEveryTextItChanges) {
    // TrackTitles(2) is 38 'a's, one CJK character and "bc": 41 characters, so it gets both
    // warnings. TrackTitles(3) is "padded" followed by 42 spaces; it gets no warning because only
    // trailing spaces are dropped.
    json disc = {{"DiscLength", 100},
                 {"CDTitle", std::string(45, 'x')},
                 {"CDArtist", "Caf\u00E9 \u65E5\u672C"},
                 {"TrackTitles",
                  {"fine", std::string(38, 'a') + "\u65E5bc", "padded  " + std::string(40, ' ')}}};
    json second = {{"DiscLength", 200}, {"TrackArtists", {"", "", "\u2603"}}};
    const Result load =
        RunProgram({"load", File().string()}, disc.dump() + "\n" + second.dump() + "\n");
    // Warnings alone do not fail a load: exit 0, with one stderr line for each change.
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(load.err,
              "tavrdb: line 1: CDTitle has more than 40 characters; stored as its first 40\n"
              "tavrdb: line 1: CDArtist has characters that Windows-1252 cannot hold; stored as "
              "'?'\n"
              "tavrdb: line 1: TrackTitles(2) has more than 40 characters; stored as its first 40\n"
              "tavrdb: line 1: TrackTitles(2) has characters that Windows-1252 cannot hold; "
              "stored as '?'\n"
              "tavrdb: line 2: TrackArtists(3) has characters that Windows-1252 cannot hold; "
              "stored as '?'\n");
    const auto lines = Lines(Run({"dump", File().string()}).out);
    ASSERT_EQ(lines.size(), 3u);
    const json first = json::parse(lines[1]);
    EXPECT_EQ(first["CDTitle"], std::string(40, 'x'));
    // Each character Windows-1252 cannot hold is stored as one '?'.
    EXPECT_EQ(first["CDArtist"], "Caf\u00E9 ??");
    // The cut happens after 40 characters, not 40 UTF-8 bytes: 38 'a's, the '?' in place of the
    // CJK character, then 'b'.
    EXPECT_EQ(first["TrackTitles"][1], std::string(38, 'a') + "?b");
    EXPECT_EQ(first["TrackTitles"][2], "padded");
}

TEST_F(TavrdbTest, LoadNamesEveryProblemOfEveryLineAndWritesNothing) {
    MakeFile({Encoded(Disc(100))});
    const Bytes before = ReadBytes(File());
    const Result load = Run({"load", File().string()},
                            "{\"DiscLength\": 1, \"PlayMode\": 7, \"CDType\": 5}\n"
                            "{\"DiscLength\": 2}\n"
                            "nonsense\n"
                            "{\"DiscLength\": 3, \"Bookmarks\": \"x\"}\n");
    EXPECT_EQ(load.code, kExitError);
    const auto lines = Lines(load.err);
    ASSERT_EQ(lines.size(), 4u) << load.err;
    EXPECT_EQ(lines[0], "tavrdb: line 1: PlayMode is 7, not 0 to 4");
    EXPECT_EQ(lines[1], "tavrdb: line 1: CDType is 5, not -1, 0 or 1");
    // Only the start is compared because the rest of the message comes from the JSON parser.
    EXPECT_TRUE(lines[2].starts_with("tavrdb: line 3: not a JSON object")) << lines[2];
    EXPECT_EQ(lines[3], "tavrdb: line 4: Bookmarks must be an array");
    EXPECT_EQ(ReadBytes(File()), before);
}

// A FIFO never makes the program wait: each command ends at once with one line of error.
TEST_F(TavrdbTest, AFifoIsRefusedAtOnce) {
    const auto fifo = dir_ / "fifo.DAT";
    // A FIFO with no writer; a plain blocking open for reading would wait forever, which Finish
    // would end after a minute as a failure.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> commands = {{"dump", fifo.string()},
                                                            {"check", fifo.string()},
                                                            {"find", fifo.string(), "100"},
                                                            {"remove", fifo.string(), "100"},
                                                            {"load", fifo.string()}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        // The same input goes to every command, so load also has a disc to write and cannot skip
        // the file check.
        const Result result = RunProgram(args, R"({"DiscLength": 100})");
        EXPECT_EQ(result.code, kExitError);
        EXPECT_EQ(result.err, "tavrdb: The title database " + fifo.string() +
                                  " is a FIFO, not a file of records.\n");
    }
}

// Two removals in one directory, started together, each on a file of 20,000 discs: each
// file ends up holding its own discs but the one removed, every time.
TEST_F(TavrdbTest, TwoRemovalsInOneDirectoryKeepTheirOwnFiles) {
    // 20,000 records make each removal take long enough that the two processes overlap in the same
    // directory.
    constexpr std::int32_t kDiscs = 20000;
    // Writes the reserved record and discs base + 1 … base + 20000 in order, each with its own
    // title, so every record is distinct.
    const auto build = [&](const std::filesystem::path& path, std::int32_t base) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(kZeroRecord.data()), kRecordLength);
        for (std::int32_t i = 1; i <= kDiscs; ++i) {
            const Bytes record = Encoded(Disc(base + i, "Disc " + std::to_string(base + i)));
            out.write(reinterpret_cast<const char*>(record.data()), kRecordLength);
        }
    };
    const auto a = dir_ / "A.DAT", b = dir_ / "B.DAT";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        build(a, 1000000);
        build(b, 2000000);
        // Each round removes a different disc from each file, so a mixed-up file shows as an
        // unexpected DiscLength.
        const Started first =
            Start({"remove", a.string(), std::to_string(1000000 + 7 + round)}, "", "a");
        const Started second =
            Start({"remove", b.string(), std::to_string(2000000 + 9 + round)}, "", "b");
        // The two finishes are called in turn, but both children were started first and run at the
        // same time.
        const Result ra = Finish(first), rb = Finish(second);
        EXPECT_EQ(ra.code, 0) << ra.err;
        EXPECT_EQ(rb.code, 0) << rb.err;
        for (const auto& [path, base, removed] : {std::tuple{a, 1000000, 1000000 + 7 + round},
                                                  std::tuple{b, 2000000, 2000000 + 9 + round}}) {
            const TitleDatabase db(path, TitleDatabase::Access::ReadOnly);
            // 20,001 records before and one removed: RecordCount counts the reserved record too,
            // so 20,000.
            EXPECT_EQ(db.RecordCount(), kDiscs);
            std::int32_t expected = base + 1;
            // Walks the records in file order and expects base + 1, base + 2, … with the removed
            // length skipped once. For base 1000000 in round 0, record 8 must hold 1000009,
            // because 1000008 (the 8th disc) is gone.
            db.VisitRecords([&](std::int32_t n, const DiscRecord& record) {
                if (n == 1) return;
                if (expected == removed) ++expected;
                if (record.DiscLength != expected)
                    ADD_FAILURE() << path << " record " << n << " holds " << record.DiscLength;
                ++expected;
            });
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Finish deleted the stream files, so anything else here would be a temporary file left
        // behind by a removal.
        EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "B.DAT"}));
    }
}

// What is not a title database is never loaded into: its bytes stay exactly as they were.
TEST_F(TavrdbTest, LoadRefusesAFileThatIsNoDatabase) {
    std::string text;
    // Notes text repeated until it is at least two records long, then used whole, which is not a
    // multiple of the record length.
    while (text.size() < 2 * kRecordLength)
        text += "A line of someone's notes, not a record.\n";
    // Exactly two records of text, so only the check of the reserved first record can reject it.
    Bytes twoRecordsOfText(text.begin(), text.begin() + 2 * kRecordLength);
    Bytes piece = Concat({kZeroRecord, Encoded(Disc(100))});
    // A valid database with 17 stray bytes: 2 × 3730 + 17 = 7477, the size named in its expected
    // message.
    piece.resize(piece.size() + 17, 'x');
    const struct {
        const char* name;
        Bytes bytes;
        std::string why;
    } cases[] = {
        {"a text file", Bytes(text.begin(), text.end()),
         "its " + std::to_string(text.size()) + " bytes are no whole number of 3730-byte records"},
        {"text the size of two records", twoRecordsOfText,
         "its first record is not the reserved record"},
        {"a database with a trailing piece", piece,
         "its 7477 bytes are no whole number of 3730-byte records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(File(), c.bytes);
        // Input with one disc, so the load really tries to write and must reject the file first.
        const Result result = RunProgram({"load", File().string()}, R"({"DiscLength": 300})");
        EXPECT_EQ(result.code, kExitError);
        EXPECT_EQ(result.err, "tavrdb: The file " + File().string() +
                                  " is not a title database: " + c.why + ". Nothing was loaded.\n");
        EXPECT_EQ(ReadBytes(File()), c.bytes);
    }
}

// A TAVR.DAT that is a symbolic link is written through only when it is the user's own and
// stays in its directory; otherwise nothing anywhere changes.
TEST_F(TavrdbTest, LoadAndRemoveRefuseAForeignOrOutsideLink) {
    const Bytes database = Concat({kZeroRecord, Encoded(Disc(100)), Encoded(Disc(200))});
    // A subdirectory, so a link to a file in it leads out of the database's directory.
    const auto elsewhere = dir_ / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    const auto outside = elsewhere / "OTHER.DAT", inside = dir_ / "REAL.DAT";
    const struct {
        const char* name;
        std::filesystem::path target;
        bool foreign;
        std::string why;
    } cases[] = {
        {"a link out of the directory", outside, false, "that leads out of its directory"},
        {"a link of another user", inside, true, "of another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        WriteBytes(c.target, database);
        std::filesystem::create_symlink(c.target, File());
        // Moves the link itself (not its target) to another owner; when that is not allowed, the
        // test is skipped instead of failing.
        if (c.foreign && ::lchown(File().c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "only root can give a link to another user";
        const std::string message = "tavrdb: The title database " + File().string() +
                                    " is a symbolic link " + c.why +
                                    "; nothing is written through it.\n";
        // Both writing commands must refuse the link with the same message and leave the target's
        // bytes and the link as they were.
        const Result load = RunProgram({"load", File().string()}, R"({"DiscLength": 300})");
        EXPECT_EQ(load.code, kExitError);
        EXPECT_EQ(load.err, message);
        const Result remove = RunProgram({"remove", File().string(), "100"});
        EXPECT_EQ(remove.code, kExitError);
        EXPECT_EQ(remove.err, message);
        EXPECT_TRUE(std::filesystem::is_symlink(File()));
        EXPECT_EQ(ReadBytes(c.target), database);
        // Reading through it stays allowed.
        EXPECT_EQ(RunProgram({"find", File().string(), "200"}).out, "3\n");
    }
}

// Through a link of the user's own to a file beside it, a load and a removal change the
// target, and the link stays a link: the database is never split in two.
TEST_F(TavrdbTest, LoadAndRemoveThroughAnOwnLinkChangeItsTarget) {
    // The link is made relative ("REAL.DAT"), so it points to this file in the same directory.
    const auto target = dir_ / "REAL.DAT";
    const struct {
        const char* name;
        std::optional<Bytes> before;  // none: the link names a file not made yet
        std::size_t records;          // after the load
    } cases[] = {
        {"a link to a database", Concat({kZeroRecord, Encoded(Disc(100))}), 4},
        {"a link to a file not made yet", std::nullopt, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        std::filesystem::remove(target);
        if (c.before) WriteBytes(target, *c.before);
        std::filesystem::create_symlink("REAL.DAT", File());
        const Result load = RunProgram({"load", File().string()}, R"({"DiscLength": 200})"
                                                                  "\n"
                                                                  R"({"DiscLength": 300})");
        ASSERT_EQ(load.code, 0) << load.err;
        // The load writes through the link; it must not replace the link with a regular file.
        EXPECT_TRUE(std::filesystem::is_symlink(File()));
        EXPECT_EQ(ReadBytes(target).size(), c.records * kRecordLength);
        const Result remove = RunProgram({"remove", File().string(), "200"});
        ASSERT_EQ(remove.code, 0) << remove.err;
        EXPECT_TRUE(std::filesystem::is_symlink(File()));
        const Bytes after = ReadBytes(target);
        // Removing disc 200 drops one record, so 300 moves up into the last place, records - 1.
        ASSERT_EQ(after.size(), (c.records - 1) * kRecordLength);
        const Bytes last = RecordOf(after, static_cast<int>(c.records - 1));
        EXPECT_EQ(DecodeDiscLength(
                      std::span<const std::uint8_t, kRecordLength>(last.data(), kRecordLength)),
                  300);
        EXPECT_EQ(RunProgram({"find", File().string(), "300"}).out,
                  std::to_string(c.records - 1) + "\n");
    }
}

// A load killed at any moment leaves the database as it was or with every disc of the input,
// never a part: the kills aim at the moment the new records are being written.
TEST_F(TavrdbTest, AKilledLoadLeavesAllOrNothing) {
    // Enough discs that writing the new records takes long enough to be interrupted.
    constexpr int kDiscs = 8000;
    std::string input;
    for (int i = 1; i <= kDiscs; ++i)
        input += R"({"DiscLength": )" + std::to_string(1000000 + i) +
                 R"(, "TrackCount": 1, "CDTitle": "A disc loaded in bulk"})" + "\n";
    const Bytes before = Concat({kZeroRecord, Encoded(Disc(100)), Encoded(Disc(200))});
    // The size a finished load must give: the three original records plus one record per input
    // disc.
    const std::size_t full = before.size() + std::size_t{kDiscs} * kRecordLength;
    std::mt19937 random(std::random_device{}());
    int partial = 0, none = 0, all = 0;
    // Each round starts the same load afresh and kills it at a different moment, then sorts the
    // file into unchanged, fully loaded, or anything else (a failure).
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Clears the database, any temporary copies left by an earlier kill, and the stream files
        // of the killed child, which Finish was never called to remove.
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            std::filesystem::remove(entry.path());
        WriteBytes(File(), before);
        const Started started = Start({"load", File().string()}, input, "load");
        // Wait until records are being written, to the database or to a new copy of it.
        const auto writing = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
                const std::string name = entry.path().filename().string();
                std::error_code error;
                const auto size = std::filesystem::file_size(entry.path(), error);
                if (error) continue;
                if ((name == "TAVR.DAT" && size > before.size()) ||
                    (name.starts_with(".TAVR.DAT.") && size > 0))
                    return true;
            }
            return false;
        };
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The first round runs to its end: what a whole load leaves is the other answer.
        bool ended = round == 0 && ::waitpid(started.pid, &status, 0) == started.pid;
        // Also stops when the child has ended on its own or after 60 seconds, so a load that never
        // writes does not keep the loop going.
        while (!ended && !writing() && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(started.pid, &status, WNOHANG) == started.pid) {
                ended = true;
                break;
            }
            // The writing takes tens of milliseconds; a busy wait would only slow it.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            // A random delay of 0 to 20 ms spreads the kill over the write rather than always at
            // its start.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            ::kill(started.pid, SIGKILL);
            ::waitpid(started.pid, &status, 0);
        }
        const Bytes after = ReadBytes(File());
        if (after == before) {
            ++none;
        } else if (after.size() == full &&
                   std::equal(before.begin(), before.end(), after.begin())) {
            ++all;
            // 3 records before it plus 8000 new ones: the last is record 8003 and must hold the
            // last input disc, 1000000 + 8000.
            const Bytes last = RecordOf(after, 3 + kDiscs);
            EXPECT_EQ(DecodeDiscLength(
                          std::span<const std::uint8_t, kRecordLength>(last.data(), kRecordLength)),
                      1000000 + kDiscs);
        } else {
            ++partial;
            // Counts how many whole records past the original size the killed load left, for the
            // failure message.
            ADD_FAILURE() << "the killed load left " << after.size() << " bytes, "
                          << (after.size() - std::min(after.size(), before.size())) / kRecordLength
                          << " records of its input";
        }
    }
    EXPECT_EQ(partial, 0) << none << " rounds left nothing, " << all << " left everything";
    EXPECT_GE(all, 1);
}

}  // namespace
}  // namespace tavr

namespace tavr {
namespace {

// libdiscid's own IDs for a table handed to it directly: the lead-out, then the track starts.
std::vector<std::string> LibdiscidIds(int last, std::vector<int> offsets) {
    // libdiscid reads 100 offsets: index 0 is the lead-out and index i the start of track i; the
    // rest stay zero.
    offsets.resize(100);
    DiscId* d = discid_new();
    std::vector<std::string> ids;
    // Track numbers run from 1 to `last`; on success the MusicBrainz disc ID and the freedb ID are
    // collected in that order, the order `id` is expected to print them.
    if (discid_put(d, 1, last, offsets.data()))
        ids = {discid_get_id(d), discid_get_freedb_id(d)};
    else
        ADD_FAILURE() << discid_get_error_msg(d);
    discid_free(d);
    return ids;
}

TEST_F(TavrdbTest, IdPrintsTheDiscIdsOfAnImage) {
    // Four tracks of 137 frames from 00:02:00 on, and a CD-Extra whose data track follows.
    mkdisc::DiscSpec audio = mkdisc::TestDisc(4, 137);
    mkdisc::WriteDiscImage(audio, dir_ / "audio.cue");
    mkdisc::DiscSpec extra = mkdisc::TestDisc(2, 300);
    // The second audio track is lengthened to 12000 frames, so the audio runs from 150 to 150 +
    // 300 + 12000 = 12450 before the data track.
    extra.tracks[1].frames = 12000;
    mkdisc::TrackSpec data;
    data.kind = mkdisc::TrackKind::Data;
    data.frames = 300;
    extra.tracks.push_back(data);
    mkdisc::WriteDiscImage(extra, dir_ / "extra.cue");
    struct Case {
        const char* image;
        std::vector<std::string> ids;
    } cases[] = {
        {"audio.cue", LibdiscidIds(4, {698, 150, 287, 424, 561})},
        {"extra.cue", LibdiscidIds(2, {150 + 12300 - 11400, 150, 450})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const Result id = RunProgram({"id", (dir_ / c.image).string()});
        EXPECT_EQ(id.code, 0) << id.err;
        // The id command prints exactly the two IDs, one per line, in the same order as
        // LibdiscidIds.
        EXPECT_EQ(Lines(id.out), c.ids);
    }
}

TEST_F(TavrdbTest, IdOfWhatIsNoDiscFails) {
    WriteBytes(dir_ / "notes.cue", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    std::filesystem::create_directory(dir_ / "folder");
    struct Case {
        std::string file;
        int code;
    } cases[] = {
        {(dir_ / "notes.cue").string(), kExitNotFound},
        {(dir_ / "folder").string(), kExitNotFound},
        {(dir_ / "missing.cue").string(), kExitError},
        {"/dev/null", kExitNotFound},  // a device node that is no drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result id = RunProgram({"id", c.file});
        EXPECT_EQ(id.code, c.code);
        EXPECT_EQ(id.out, "");
        EXPECT_NE(id.err.find(c.file), std::string::npos) << id.err;
    }
}

}  // namespace
}  // namespace tavr
