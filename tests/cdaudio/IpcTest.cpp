/*
 * Tests the request protocol and the service directory. Words are escaped so any text travels as
 * one non-empty word without blanks. A buffer is cut into lines and a line into words, and a
 * request is parsed into its verb and its arguments. The ServiceDir fixture saves TAVR_CDAUDIO_DIR
 * before each test and puts it back afterwards, so one test's directory never leaks into the next.
 */
#include "cdaudio/Ipc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "TestDiscs.h"

namespace tavr::cdaudio {
namespace {

TEST(Protocol, WordsCarryAnyText) {
    // Blanks, the percent sign, already escaped-looking text and non-ASCII bytes are all here,
    // because each could break the word boundary or the round trip.
    const std::string texts[] = {"",          "plain",  "two words", "100%", "line\nbreak",
                                 "tab\there", "Café ü", "%",         "%25",  " lead",
                                 "trail "};
    for (const std::string& t : texts) {
        std::string word = EscapeWord(t);
        // An escaped word holds no space, newline or tab, so SplitWords cannot cut it apart.
        EXPECT_EQ(word.find_first_of(" \n\t"), std::string::npos) << t;
        EXPECT_FALSE(word.empty());
        EXPECT_EQ(UnescapeWord(word), t) << word;
    }
}

TEST(Protocol, LinesAndWords) {
    // The doubled blank must collapse into one word boundary, and the unterminated "part" must
    // stay behind.
    std::string buffer = "play 2001  4001 1\n! done 4\npart";
    EXPECT_EQ(TakeLine(buffer), "play 2001  4001 1");
    EXPECT_EQ(SplitWords("play 2001  4001 1"),
              (std::vector<std::string>{"play", "2001", "4001", "1"}));
    EXPECT_EQ(TakeLine(buffer), "! done 4");
    // An incomplete line is not taken: TakeLine returns nullopt and leaves the text in the buffer
    // for the next read.
    EXPECT_EQ(TakeLine(buffer), std::nullopt);
    EXPECT_EQ(buffer, "part");
}

TEST(Protocol, ARequestIsItsVerbAndWords) {
    // Leading, trailing and doubled blanks vanish, while Text unescapes an argument and Word
    // returns it raw.
    const Request request = ParseRequest("  open %2Fhome%2Fa%20b.iso  s1 ");
    EXPECT_EQ(request.verb, "open");
    EXPECT_EQ(request.args, (std::vector<std::string>{"%2Fhome%2Fa%20b.iso", "s1"}));
    EXPECT_EQ(request.Text(0), "/home/a b.iso");
    EXPECT_EQ(request.Word(1), "s1");
    // An index past the last argument gives an empty string, not an error.
    EXPECT_EQ(request.Word(2), "");
    EXPECT_EQ(request.Text(2), "");
    EXPECT_EQ(ParseRequest("   ").verb, "");
}

// Positions and track numbers are taken only when the whole word is a number that fits: a
// number that wrapped into 32 bits would play from another place than the one asked for.
TEST(Protocol, RequestNumbers) {
    const struct {
        const char* word;
        // -7 appears in no valid case, so getting it back can only mean the fallback.
        std::int32_t value;  // -7 is the fallback
    } cases[] = {
        {"180000", 180000},
        {"-1", -1},
        {"0", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", -7},
        {"4294967296", -7},
        {"99999999999999999999", -7},
        {"12x", -7},
        {"+5", -7},
        {"\t5", -7},
        {"5%00", -7},
        {"0x10", -7},
        {"-", -7},
    };
    for (const auto& c : cases) {
        const Request request = ParseRequest(std::string("play ") + c.word);
        EXPECT_EQ(request.Number(0, -7), c.value) << c.word;
    }
    // With no argument at all the fallback comes back as well.
    EXPECT_EQ(ParseRequest("play").Number(0, -7), -7);
    EXPECT_EQ(ParseRequest("play 1").Number(0), 1);
    // Without an explicit fallback an unreadable number gives 0.
    EXPECT_EQ(ParseRequest("play x").Number(0), 0);
}

class ServiceDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TAVR_CDAUDIO_DIR");
        if (old) saved_ = old;
    }
    void TearDown() override {
        if (saved_)
            setenv("TAVR_CDAUDIO_DIR", saved_->c_str(), 1);
        else
            unsetenv("TAVR_CDAUDIO_DIR");
    }
    std::optional<std::string> saved_;
    testing::ScratchDir scratch_;
};

TEST_F(ServiceDirTest, CreatedPrivate) {
    std::filesystem::path dir = scratch_ / "svc";
    setenv("TAVR_CDAUDIO_DIR", dir.c_str(), 1);
    EXPECT_EQ(ServiceDir(), dir);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ServiceDirTest, AnOpenDirectoryIsMadePrivate) {
    std::filesystem::path dir = scratch_ / "open";
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so chmod makes the directory truly open before ServiceDir
    // has to close it.
    chmod(dir.c_str(), 0777);
    setenv("TAVR_CDAUDIO_DIR", dir.c_str(), 1);
    ServiceDir();
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ServiceDirTest, ASymlinkIsRefused) {
    std::filesystem::path dir = scratch_ / "link";
    // The link points at a real directory, so only the link itself is what gets refused.
    std::filesystem::create_directory_symlink(scratch_.Path(), dir);
    setenv("TAVR_CDAUDIO_DIR", dir.c_str(), 1);
    EXPECT_THROW(ServiceDir(), IpcError);
}

TEST_F(ServiceDirTest, WithoutRuntimeDirUnderTheTemporaryDirectory) {
    unsetenv("TAVR_CDAUDIO_DIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> savedRuntime =
        runtime ? std::optional<std::string>(runtime) : std::nullopt;
    unsetenv("XDG_RUNTIME_DIR");
    std::string tmp = scratch_.Path().string();
    const char* oldTmp = std::getenv("TMPDIR");
    std::optional<std::string> savedTmp =
        oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
    setenv("TMPDIR", tmp.c_str(), 1);
    // With neither variable set, the directory lies under TMPDIR and is named by the effective
    // uid.
    EXPECT_EQ(ServiceDir(), scratch_ / ("tavr-cdaudio-" + std::to_string(geteuid())));
    if (savedTmp)
        setenv("TMPDIR", savedTmp->c_str(), 1);
    else
        unsetenv("TMPDIR");
    // XDG_RUNTIME_DIR is set again only if it existed before, which leaves the environment as the
    // test found it.
    if (savedRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
}

}  // namespace
}  // namespace tavr::cdaudio
