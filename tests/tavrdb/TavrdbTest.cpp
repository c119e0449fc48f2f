#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "DatabaseFiles.h"
#include "tavrdb/Commands.h"
#include "titledb/TitleDatabase.h"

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

const Bytes kZeroRecord(kRecordLength, 0);

struct Result {
    int code;
    std::string out;
    std::string err;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class TavrdbTest : public testing::TempDirTest {
  protected:
    std::filesystem::path File() const { return dir_ / "TAVR.DAT"; }

    // Runs the built program with `input` on its standard input.
    Result RunProgram(const std::vector<std::string>& args, const std::string& input = "") {
        const auto in = dir_ / "stdin.txt", out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        { std::ofstream(in, std::ios::binary) << input; }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> words{TAVRDB_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, TAVRDB_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        const auto text = [](const std::filesystem::path& p) {
            const Bytes b = ReadBytes(p);
            return std::string(b.begin(), b.end());
        };
        Result result{WEXITSTATUS(status), text(out), text(err)};
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return result;
    }

    // Runs the commands in this process (quicker, and the same code).
    static Result Run(const std::vector<std::string>& args, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream out, err;
        const int code = RunTavrdb(args, in, out, err);
        return {code, out.str(), err.str()};
    }

    void MakeFile(const std::vector<Bytes>& discs) {
        std::vector<Bytes> records{kZeroRecord};
        records.insert(records.end(), discs.begin(), discs.end());
        WriteBytes(File(), Concat(records));
    }
};

json Numbers(int count, int first, int step) {
    json a = json::array();
    for (int i = 0; i < count; ++i)
        a.push_back(first + step * i);
    return a;
}

json Texts(int count, const std::string& stem) {
    json a = json::array();
    for (int i = 1; i <= count; ++i)
        a.push_back(stem + " " + std::to_string(i));
    return a;
}

// A disc with every field set to a value of its own.
json FullDisc() {
    json tracks = Numbers(40, 0, 0);
    json selected = json::array();
    for (int i = 0; i < 40; ++i)
        selected.push_back(i % 3 == 0 ? -1 : 0);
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
    for (int i = 0; i < size; ++i)
        b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

void PutText(Bytes& b, std::size_t at, const std::string& cp1252) {
    for (std::size_t i = 0; i < 40; ++i)
        b[at + i] = i < cp1252.size() ? static_cast<std::uint8_t>(cp1252[i]) : ' ';
}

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
        Put(b, 3650 + 2 * (k - 1), (k - 1) % 3 == 0 ? -1 : 0, 2);
    }
    for (int k = 1; k <= 8; ++k)
        Put(b, 336 + 4 * (k - 1), -1 + 50000 * (k - 1), 4);
    PutText(b, 368, "Caf\xE9 \x80 on a forty-character title!");
    PutText(b, 408, "Artist");
    Put(b, 448, -1, 2);
    return b;
}

TEST_F(TavrdbTest, LoadWritesTheExactByteLayout) {
    const Result load = RunProgram({"load", File().string()}, FullDisc().dump() + "\n");
    ASSERT_EQ(load.code, 0) << load.err;
    const Bytes file = ReadBytes(File());
    ASSERT_EQ(file.size(), 7460u);
    EXPECT_EQ(RecordOf(file, 1), kZeroRecord);
    EXPECT_EQ(RecordOf(file, 2), FullDiscBytes());
}

TEST_F(TavrdbTest, LoadThenDumpGivesTheSameFields) {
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
    ASSERT_EQ(lines.size(), 4u);

    // Every line carries RecordNo and the fifteen fields, in file order.
    const std::vector<std::string> names = {
        "RecordNo",  "DiscLength",  "TrackCount",   "PlayMode",     "PlayCycle", "StartTrack",
        "StartMode", "TrackStarts", "TrackLengths", "Bookmarks",    "CDTitle",   "CDArtist",
        "CDType",    "TrackTitles", "TrackArtists", "TrackSelected"};
    for (const auto& line : lines) {
        const auto object = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& item : object.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, names);
    }

    const json first = json::parse(lines[0]);
    EXPECT_EQ(first["RecordNo"], 1);
    EXPECT_EQ(first["DiscLength"], 0);
    EXPECT_EQ(first["TrackTitles"], json(std::vector<std::string>(40)));

    json full = json::parse(lines[1]);
    EXPECT_EQ(full["RecordNo"], 2);
    full.erase("RecordNo");
    EXPECT_EQ(full, FullDisc());

    const json second = json::parse(lines[2]);
    EXPECT_EQ(second["RecordNo"], 3);
    EXPECT_EQ(second["DiscLength"], 99);
    EXPECT_EQ(second["TrackCount"], 0);
    EXPECT_EQ(second["CDTitle"], "");
    EXPECT_EQ(second["TrackStarts"], json(std::vector<int>(40)));
    EXPECT_EQ(second["TrackTitles"][0], "Only");
    EXPECT_EQ(second["TrackTitles"][1], "Two");
    EXPECT_EQ(second["TrackTitles"][2], "");

    const json third = json::parse(lines[3]);
    EXPECT_EQ(third["CDTitle"], std::string(40, 'x'));
    EXPECT_EQ(third["TrackArtists"][0], "padded");
}

// A dump fed back to load rebuilds the same database in another file.
TEST_F(TavrdbTest, DumpOfOneFileLoadsIntoAnother) {
    MakeFile({Encoded(Disc(100, "One")), Encoded(Disc(200, "Two"))});
    const Result dump = Run({"dump", File().string()});
    ASSERT_EQ(dump.code, 0);
    const auto copy = dir_ / "COPY.DAT";
    const Result load = Run({"load", copy.string()}, dump.out);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(load.err, "tavrdb: line 1: DiscLength 0 is no disc; skipped\n");
    EXPECT_EQ(Run({"dump", copy.string()}).out, dump.out);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(File()));
}

TEST_F(TavrdbTest, LoadAppendsAfterTheLastRecord) {
    MakeFile({Encoded(Disc(100))});
    const Result load = Run({"load", File().string()}, R"({"DiscLength": 300})"
                                                       "\n"
                                                       R"({"DiscLength": 400})");
    ASSERT_EQ(load.code, 0) << load.err;
    const Bytes file = ReadBytes(File());
    ASSERT_EQ(file.size(), 4u * kRecordLength);
    EXPECT_EQ(RecordOf(file, 2), Encoded(Disc(100)));
    EXPECT_EQ(TitleDatabase(File()).FindDisc(400).recordNo, 4);
}

TEST_F(TavrdbTest, DumpTrimsTextsAndGivesUtf8) {
    Bytes record = Encoded(Disc(100));
    const std::string title = "  Caf\xE9";
    std::copy(title.begin(), title.end(), record.begin() + 368);
    std::fill(record.begin() + 368 + 6, record.begin() + 408, 0);  // NUL padding
    MakeFile({record});
    const auto lines = Lines(Run({"dump", File().string()}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[1])["CDTitle"], "Caf\u00E9");
}

TEST_F(TavrdbTest, FindPrintsTheRecordNumber) {
    MakeFile({Encoded(Disc(100)), Encoded(Disc(200))});
    const Result hit = RunProgram({"find", File().string(), "200"});
    EXPECT_EQ(hit.code, 0);
    EXPECT_EQ(hit.out, "3\n");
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
    EXPECT_EQ(ReadBytes(File()), Concat({kZeroRecord, Encoded(Disc(100)), Encoded(Disc(300))}));

    const Bytes before = ReadBytes(File());
    const Result miss = Run({"remove", File().string(), "200"});
    EXPECT_EQ(miss.code, 1);
    EXPECT_EQ(miss.out, "not found\n");
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TavrdbTest, CheckAcceptsAValidFile) {
    MakeFile({Encoded(Disc(100)), Encoded(Disc(0)), Encoded(Disc(300))});
    const Result check = RunProgram({"check", File().string()});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(check.out, "valid: 4 records\n");
    WriteBytes(File(), {});
    EXPECT_EQ(Run({"check", File().string()}).code, 0);
}

TEST_F(TavrdbTest, CheckNamesTheRecordThatFailsAndWhy) {
    struct Case {
        int record;          // 1..3 in a file of record 1 and two discs
        std::size_t offset;  // within the record
        std::int64_t value;
        int size;
        std::string expected;
    };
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
        MakeFile({Encoded(Disc(100)), Encoded(Disc(200))});
        Bytes file = ReadBytes(File());
        Put(file, (c.record - 1) * kRecordLength + c.offset, c.value, c.size);
        WriteBytes(File(), file);
        const Result check = Run({"check", File().string()});
        EXPECT_EQ(check.code, 1);
        EXPECT_EQ(check.out, c.expected + "\n");
    }

    MakeFile({Encoded(Disc(100))});
    Bytes file = ReadBytes(File());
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
    struct Case {
        const char* name;
        bool fileExists;
        std::vector<std::string> args;  // "FILE" stands for the database
        std::string input;
    };
    const std::string good = R"({"DiscLength": 500})";
    const Case cases[] = {
        {"dump of a missing file", false, {"dump", "FILE"}, ""},
        {"find in a missing file", false, {"find", "FILE", "100"}, ""},
        {"check of a missing file", false, {"check", "FILE"}, ""},
        {"remove from a missing file", false, {"remove", "FILE", "100"}, ""},
        {"load of a bad line into a new file", false, {"load", "FILE"}, good + "\n{\"DiscLen"},
        {"load of a bad line", true, {"load", "FILE"}, good + "\nnot json\n" + good},
        {"load of a non-object", true, {"load", "FILE"}, "[1, 2]"},
        {"load of an unknown field", true, {"load", "FILE"}, R"({"DiscLength": 5, "Title": ""})"},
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        if (c.fileExists) MakeFile({Encoded(Disc(100))});
        const Bytes before = c.fileExists ? ReadBytes(File()) : Bytes{};
        std::vector<std::string> args;
        for (const auto& word : c.args)
            args.push_back(word == "FILE" ? File().string() : word == "DIR" ? dir_.string() : word);
        const Result result = RunProgram(args, c.input);
        EXPECT_EQ(result.code, kExitError);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_TRUE(result.err.starts_with("tavrdb: ") || result.err.starts_with("usage: "))
            << result.err;
        if (c.fileExists) {
            EXPECT_EQ(ReadBytes(File()), before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(File()));
        }
    }
}

TEST_F(TavrdbTest, LoadNamesTheLineAndFieldThatFail) {
    const Result result = Run({"load", File().string()},
                              "{\"DiscLength\": 1}\n{\"DiscLength\": 2, \"StartMode\": 7}\n");
    EXPECT_EQ(result.code, kExitError);
    EXPECT_EQ(result.err, "tavrdb: line 2: StartMode is 7, not 0 or 1\n");
    EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace tavr
