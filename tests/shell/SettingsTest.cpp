/*
 * Checks Settings, which reads and writes tavr.ini in the directory it is built with. The fixture
 * builds one Settings per test on a temporary directory and rewrites the file with SetIni or
 * SetOne before each read, so every read relies on Settings noticing the change, which a later
 * test checks directly. The cases fix how the typed readers turn text into numbers, how section
 * and key names match, how WriteSetting edits a file while keeping every other line, how refused
 * or failed writes leave the old file in place, and how a path that is no regular file, or is too
 * large, is not read.
 */
#include "shell/Settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

#include "TempDir.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

class SettingsTest : public ::testing::Test {
  protected:
    fs::path Ini() const { return dir_.Path() / "tavr.ini"; }
    void SetIni(const std::string& text) const { WriteBytes(Ini(), text); }
    std::string IniText() const { return ReadBytes(Ini()); }
    // A file holding one key, or only its section when value is nullopt.
    void SetOne(std::string_view section, std::string_view key,
                const std::optional<std::string>& value) const {
        std::string text = "[" + std::string(section) + "]\n";
        // With nullopt only the section header is written, so a reader finds the section but not
        // the key and must give its default.
        if (value) text += std::string(key) + "=" + *value + "\n";
        SetIni(text);
    }
    // Names of files in the directory other than tavr.ini: leftovers of a write.
    std::vector<std::string> Strays() const {
        std::vector<std::string> names;
        // Any name other than tavr.ini counts, such as a temporary file a write left behind, so an
        // empty result shows the write cleaned up after itself.
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            if (entry.path().filename() != "tavr.ini") names.push_back(entry.path().filename());
        return names;
    }

    test::TempDir dir_;
    // Members are built in declaration order, so dir_ exists before settings_ is given its path;
    // swapping the two lines would hand Settings an unbuilt directory.
    Settings settings_{dir_.Path()};
};

std::string Show(const std::optional<std::string>& value) {
    // Present values are quoted, so an empty value prints as "" and stays distinct from
    // "(missing)".
    return value ? '"' + *value + '"' : "(missing)";
}

// Zero, negatives, words, empty and missing read as 1000; larger values clamp to 30000; leading
// digits count ("500abc" is 500); halves round to even ("2.5" is 2, "3.5" is 4); "&H10" is hex 16.
// "0.4" reads 0, not 1000, so the default replaces only values not above zero before rounding.
TEST_F(SettingsTest, IntervalsAreLimitedAndDefaultTo1000) {
    const struct {
        std::optional<std::string> value;
        std::int16_t ms;
    } cases[] = {
        {"0", 1000},      {"-5", 1000},     {"word", 1000},     {std::nullopt, 1000}, {"", 1000},
        {"29999", 29999}, {"30000", 30000}, {"45000", 30000},   {"500abc", 500},      {"0.4", 0},
        {"2.5", 2},       {"3.5", 4},       {"29999.6", 30000}, {"1e9", 30000},       {"&H10", 16},
    };
    for (const auto& c : cases) {
        SetOne("CDPlayer", "OpenTimeInterval", c.value);
        EXPECT_EQ(settings_.OpenTimeInterval(), c.ms) << Show(c.value);
        SetOne("CDPlayer", "DelayTimeInterval", c.value);
        EXPECT_EQ(settings_.DelayTimeInterval(), c.ms) << Show(c.value);
    }
}

// Any nonzero number, even "0.4" or "-1", gives 2; zero, missing and text give 0.
TEST_F(SettingsTest, ContrastIsZeroOrTwo) {
    const struct {
        std::optional<std::string> value;
        std::int16_t offset;
    } cases[] = {{"5", 2}, {"-1", 2}, {"0.4", 2}, {"0", 0}, {std::nullopt, 0}, {"word", 0}};
    for (const auto& c : cases) {
        SetOne("Windows", "Contrast", c.value);
        EXPECT_EQ(settings_.Contrast(), c.offset) << Show(c.value);
    }
}

// Leading blanks are skipped, a blank between digits is dropped ("1 5" is 15), fractions stay, and
// ±1e300 saturate at ±2147483520, the largest float not above 2^31 - 1, since floats there are 128
// apart.
TEST_F(SettingsTest, PositionsReadTheLeadingNumber) {
    const struct {
        std::optional<std::string> value;
        float twips;
    } cases[] = {
        {" 2670", 2670}, {"2670", 2670},           {"1 5", 15},
        {"-120", -120},  {"12.5", 12.5f},          {std::nullopt, 0},
        {"left", 0},     {"1e300", 2147483520.0f}, {"-1e300", -2147483520.0f},
    };
    for (const auto& c : cases) {
        SetOne("Windows", "CDPlayerTop", c.value);
        EXPECT_EQ(settings_.CDPlayerTop(), c.twips) << Show(c.value);
    }
}

// "-0.5" rounds to 0, and "99999" saturates at 32767, the int16 maximum.
TEST_F(SettingsTest, IntegersRoundHalfToEvenAndSaturate) {
    const struct {
        std::string value;
        std::int16_t mode;
    } cases[] = {{"3", 3}, {"2.5", 2}, {"3.5", 4}, {"-0.5", 0}, {"99999", 32767}, {"x", 0}};
    for (const auto& c : cases) {
        SetOne("CDPlayer", "PlayMode", c.value);
        EXPECT_EQ(settings_.PlayMode(), c.mode) << c.value;
    }
}

// Any nonzero number is on, "0.4" and "-1" included; "yes" is no number and reads as off.
TEST_F(SettingsTest, FlagsCompareTheNumberWithZero) {
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{"1", true},  {"-1", true},   {"0.4", true},
                 {"0", false}, {"yes", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SetOne("Windows", "TrayIcon", c.value);
        EXPECT_EQ(settings_.TrayIcon(), c.on) << Show(c.value);
    }
}

// Each reader asks its own section and key; one wired to another key reads its default.
TEST_F(SettingsTest, EveryReaderReadsItsKey) {
    using S = Settings;
    const struct {
        const char* section;
        const char* key;
        // A std::function returning double lets readers of int16_t, float and bool share one
        // table; each result is widened to double before the comparison.
        std::function<double(const S&)> read;
        double missing;
        // By the rules of the other tests, "7" reads as 1 for flags, 2 for Contrast and 7 for
        // every other reader.
        double seven;  // what "7" reads as
    } cases[] = {
        {"CDPlayer", "PlayMode", &S::PlayMode, 0, 7},
        {"CDPlayer", "PlayCycle", &S::PlayCycle, 0, 7},
        {"CDPlayer", "TitleBar", &S::TitleBar, 0, 7},
        {"CDPlayer", "TimeInterval", &S::TimeInterval, 0, 7},
        {"CDPlayer", "OpenTimeInterval", &S::OpenTimeInterval, 1000, 7},
        {"CDPlayer", "DelayTimeInterval", &S::DelayTimeInterval, 1000, 7},
        {"CDPlayer", "NTTitles", &S::NTTitles, 0, 1},
        {"CDPlayer", "ExitMode", &S::ExitMode, 0, 7},
        {"CDPlayer", "ExitWinMode", &S::ExitWinMode, 0, 7},
        {"CDPlayer", "CDText", &S::CDText, 1, 1},
        {"Windows", "CDPlayerTop", &S::CDPlayerTop, 0, 7},
        {"Windows", "CDPlayerLeft", &S::CDPlayerLeft, 0, 7},
        {"Windows", "MiniCDPlayerTop", &S::MiniCDPlayerTop, 0, 7},
        {"Windows", "MiniCDPlayerLeft", &S::MiniCDPlayerLeft, 0, 7},
        {"Windows", "MiniCDPlayer", &S::MiniCDPlayer, 0, 7},
        {"Windows", "CDPlayerIcon", &S::CDPlayerIcon, 0, 1},
        {"Windows", "TrayIcon", &S::TrayIcon, 0, 1},
        {"Windows", "Contrast", &S::Contrast, 0, 2},
        {"Windows", "CDPlayerOnTop", &S::CDPlayerOnTop, 0, 1},
        {"Windows", "TitleEditTop", &S::TitleEditTop, 0, 7},
        {"Windows", "TitleEditLeft", &S::TitleEditLeft, 0, 7},
        {"Windows", "TitleEditOnTop", &S::TitleEditOnTop, 0, 1},
        {"Windows", "MixerTop", &S::MixerTop, 0, 7},
        {"Windows", "MixerLeft", &S::MixerLeft, 0, 7},
        {"Windows", "MixerOnTop", &S::MixerOnTop, 0, 1},
    };
    for (const auto& c : cases) {
        SetOne(c.section, c.key, std::nullopt);
        EXPECT_EQ(c.read(settings_), c.missing) << c.key << " missing";
        SetOne(c.section, c.key, "7");
        EXPECT_EQ(c.read(settings_), c.seven) << c.key;
    }
}

// Each key is the index as two digits plus DisplayLine in [Mixer]; values are 32-bit, so 70000
// stays whole. Indexes 8 and -1 read 0 even though keys named 08DisplayLine and -1DisplayLine
// exist.
TEST_F(SettingsTest, DisplayLinesAreLongsNamedByTwoDigits) {
    SetIni("[Mixer]\n00DisplayLine=70000\n03DisplayLine=&H10\n07DisplayLine=-2\n");
    const std::int32_t expected[] = {70000, 0, 0, 16, 0, 0, 0, -2};
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(settings_.DisplayLine(n), expected[n]) << n;
    SetIni("[Mixer]\n08DisplayLine=5\n-1DisplayLine=5\n");
    EXPECT_EQ(settings_.DisplayLine(8), 0);
    EXPECT_EQ(settings_.DisplayLine(-1), 0);
}

// Unlike the numeric readers, only "1" with surrounding blanks counts as installed; "1.0" and "01"
// do not, and neither does a file that is gone.
TEST_F(SettingsTest, InstalledMeansExactlyOne) {
    const struct {
        std::optional<std::string> value;
        bool installed;
    } cases[] = {{"1", true}, {" 1 ", true}, {"1.0", false},       {"2", false},
                 {"", false}, {"01", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SetOne("Settings", "Installed", c.value);
        EXPECT_EQ(settings_.Installed(), c.installed) << Show(c.value);
    }
    fs::remove(Ini());
    EXPECT_FALSE(settings_.Installed());
}

TEST_F(SettingsTest, DriveAndCDText) {
    // Blanks around '=' are trimmed while blanks inside the value are kept; CDText is on when its
    // key is absent.
    SetIni("[CDPlayer]\nDrive = /home/me/My Discs/live.cue\n");
    EXPECT_EQ(settings_.Drive(), "/home/me/My Discs/live.cue");
    EXPECT_TRUE(settings_.CDText());

    const struct {
        std::optional<std::string> value;
        bool on;
    } cdText[] = {{std::nullopt, true}, {"", true}, {"1", true}, {"0", false}, {"off", false}};
    for (const auto& c : cdText) {
        SetOne("CDPlayer", "CDText", c.value);
        EXPECT_EQ(settings_.CDText(), c.on) << Show(c.value);
        EXPECT_EQ(settings_.Drive(), "");
    }
}

TEST_F(SettingsTest, MissingFileSectionOrKeyReadsEmpty) {
    // No file at all is the first case: nothing is written yet.
    EXPECT_EQ(settings_.ReadSetting("Settings", "Installed"), "");
    SetIni("[Settings]\nInstalled=1\nEmpty=\n");
    EXPECT_EQ(settings_.ReadSetting("Windows", "Installed"), "");
    EXPECT_EQ(settings_.ReadSetting("Settings", "Install"), "");
    // A key present with an empty value reads the same as one that is missing.
    EXPECT_EQ(settings_.ReadSetting("Settings", "Empty"), "");
}

TEST_F(SettingsTest, NamesMatchWithoutCaseAndBlanks) {
    // Lines starting with ';' and keys before any section are ignored; names match without case
    // and with outer blanks trimmed, a blank inside a name ("Title Bar") must be there, and CR LF
    // ends lines as LF does.
    SetIni(
        "; settings written by hand\n"
        "Stray=outside any section\n"
        "[ cdplayer ]\r\n"
        "  playMODE   =   3  \r\n"
        "; Drive=/dev/commented\r\n"
        "Title Bar\t=\t1\r\n"
        "[Windows]\n"
        "Drive=/dev/other-section\n");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "PlayMode"), "3");
    EXPECT_EQ(settings_.ReadSetting("CDPLAYER", "playmode"), "3");
    EXPECT_EQ(settings_.ReadSetting(" CDPlayer ", " PlayMode "), "3");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "title bar"), "1");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "Drive"), "");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "Stray"), "");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "; Drive"), "");
}

TEST_F(SettingsTest, FirstSectionAndFirstKeyWin) {
    // Only the first [A] is searched: a key that appears only in the later [a] is not found, and
    // the first of two equal keys wins.
    SetIni("[A]\nk=first\nk=second\n[a]\nk=third\nonly=later\n");
    EXPECT_EQ(settings_.ReadSetting("A", "k"), "first");
    EXPECT_EQ(settings_.ReadSetting("A", "only"), "");
}

// Values are capped at 254 bytes. With 253 "x" before the two bytes of "é", byte 254 would be the
// first half of that character, so the cut falls at 253.
TEST_F(SettingsTest, ValuesAreCutAt254Characters) {
    const std::string longValue(300, 'x');
    SetIni("[CDPlayer]\nDrive=" + longValue + "\n");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "Drive"), std::string(254, 'x'));
    // The cut never leaves half of a UTF-8 character behind.
    SetIni("[CDPlayer]\nDrive=" + std::string(253, 'x') + "\xC3\xA9tail\n");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "Drive"), std::string(253, 'x'));
}

TEST_F(SettingsTest, QuotesAroundAWholeValueAreDropped) {
    // Quotes go only when the same quote opens and closes the value; "x' and a lone " are kept as
    // written.
    SetIni("[CDPlayer]\nDrive=\"/media/my disc.cue\"\nA='x'\nB=\"x'\nC=\"\n");
    EXPECT_EQ(settings_.Drive(), "/media/my disc.cue");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "A"), "x");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "B"), "\"x'");
    EXPECT_EQ(settings_.ReadSetting("CDPlayer", "C"), "\"");
}

TEST_F(SettingsTest, ByteOrderMarkIsNotPartOfTheFirstSection) {
    // The three leading bytes of a UTF-8 byte order mark are skipped, so "[Settings]" is still
    // read as a section header.
    SetIni("\xEF\xBB\xBF[Settings]\nInstalled=1\n");
    EXPECT_TRUE(settings_.Installed());
}

TEST_F(SettingsTest, WriteCreatesFileAndSection) {
    // The first write creates the file with LF line ends; a new section goes at the end, and the
    // value is written as given, leading blank included.
    EXPECT_TRUE(settings_.WriteSetting("Windows", "CDPlayerTop", " 2670"));
    EXPECT_EQ(IniText(), "[Windows]\nCDPlayerTop= 2670\n");
    EXPECT_TRUE(settings_.WriteSetting("CDPlayer", "TitleBar", "1"));
    EXPECT_EQ(IniText(), "[Windows]\nCDPlayerTop= 2670\n[CDPlayer]\nTitleBar=1\n");
    EXPECT_EQ(settings_.CDPlayerTop(), 2670);
    EXPECT_EQ(settings_.TitleBar(), 1);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(SettingsTest, WriteKeepsEveryOtherLine) {
    // Each case writes the whole file, calls WriteSetting once and compares the full text, so any
    // change to an unrelated line, comment or line end fails it. Replacing a value also drops what
    // followed it on its line, such as "; old".
    const struct {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"replaces in place, keeping spelling and layout",
         "; positions\n[windows]\n  cdplayertop =  100 ; old\nMixerTop=5\n", "Windows",
         "CDPlayerTop", "-120", "; positions\n[windows]\n  cdplayertop =  -120\nMixerTop=5\n"},
        {"adds the key after the last key of its section",
         "[Windows]\nMixerTop=5\n\n; the player's own keys\n[CDPlayer]\nPlayMode=1\n", "Windows",
         "TitleEditTop", " 30",
         "[Windows]\nMixerTop=5\nTitleEditTop= 30\n\n; the player's own keys\n[CDPlayer]\n"
         "PlayMode=1\n"},
        {"adds the key under a section without keys", "[Windows]\n[Mixer]\n", "Windows",
         "MiniCDPlayer", "1", "[Windows]\nMiniCDPlayer=1\n[Mixer]\n"},
        {"adds the section at the end", "; only a comment\n[Settings]\nInstalled=1\n", "Windows",
         "MiniCDPlayer", "0",
         "; only a comment\n[Settings]\nInstalled=1\n[Windows]\nMiniCDPlayer=0\n"},
        {"finishes a last line without line end", "[Windows]\nMixerTop=5", "Windows", "MixerLeft",
         "6", "[Windows]\nMixerTop=5\nMixerLeft=6\n"},
        {"keeps CR LF line ends", "[Settings]\r\nInstalled=1\r\n", "Windows", "MixerTop", "5",
         "[Settings]\r\nInstalled=1\r\n[Windows]\r\nMixerTop=5\r\n"},
        // A lone CR at the very end is the first half of the last line's end; doubling it would
        // give the last key's value a CR of its own.
        {"finishes a last line that ends in half a CR LF", "[CDPlayer]\r\nDrive=/dev/sr0\r",
         "CDPlayer", "PlayMode", "3", "[CDPlayer]\r\nDrive=/dev/sr0\r\nPlayMode=3\r\n"},
        {"finishes such a line before a new section", "[Windows]\r\nMixerTop=5\r", "CDPlayer",
         "PlayMode", "3", "[Windows]\r\nMixerTop=5\r\n[CDPlayer]\r\nPlayMode=3\r\n"},
        {"keeps the blanks after '=' unless the value brings its own",
         "[Windows]\nMixerTop =  5\nMixerLeft =  5\n", "Windows", "MixerLeft", " 6",
         "[Windows]\nMixerTop =  5\nMixerLeft = 6\n"},
        {"replaces an empty value", "[Windows]\nMixerTop=\nMixerLeft=1\n", "Windows", "MixerTop",
         " 5", "[Windows]\nMixerTop= 5\nMixerLeft=1\n"},
        {"writes the value unchanged", "", "CDPlayer", "Drive", "/dev/sr0 # first",
         "[CDPlayer]\nDrive=/dev/sr0 # first\n"},
    };
    for (const auto& c : cases) {
        SetIni(c.before);
        EXPECT_TRUE(settings_.WriteSetting(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(IniText(), c.after) << c.name;
    }
}

// Line breaks in any part, '=' in a key, ']' in a section, an empty section, a blank key, or a key
// starting with '[' or ';' are refused with false, and the file stays byte for byte as before.
TEST_F(SettingsTest, WriteRefusesTextsThatWouldBreakTheFile) {
    const std::string before = "[Windows]\nMixerTop=5\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Windows", "MixerTop", "5\n[Settings]\nInstalled=0"},
        {"Windows", "MixerTop", "5\r"},
        {"Windows", "Mixer=Top", "5"},
        {"Windows", "Mixer\nTop", "5"},
        {"Win]dows", "MixerTop", "5"},
        {"", "MixerTop", "5"},
        {"Windows", " ", "5"},
        {"Windows", "[Settings]", "5"},
        {"Windows", ";MixerTop", "5"},
    };
    for (const auto& c : cases) {
        SetIni(before);
        EXPECT_FALSE(settings_.WriteSetting(c.section, c.key, c.value)) << c.key << c.value;
        EXPECT_EQ(IniText(), before) << c.key << c.value;
    }
}

// The file is set to owner read and write only, and the same mode must be there after the write.
TEST_F(SettingsTest, WriteKeepsThePermissionsOfTheFile) {
    SetIni("[Windows]\n");
    fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(settings_.WriteSetting("Windows", "MixerTop", "5"));
    EXPECT_EQ(fs::status(Ini()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The link itself stays and its target receives the new text, so the write goes to the file the
// link names rather than replacing the link.
TEST_F(SettingsTest, WriteGoesThroughASymbolicLink) {
    fs::create_directory(dir_.Path() / "real");
    WriteBytes(dir_.Path() / "real" / "tavr.ini", "[Settings]\nInstalled=1\n");
    fs::create_symlink("real/tavr.ini", Ini());
    ASSERT_TRUE(settings_.WriteSetting("Windows", "MixerTop", "5"));
    EXPECT_TRUE(fs::is_symlink(Ini()));
    EXPECT_EQ(ReadBytes(dir_.Path() / "real" / "tavr.ini"),
              "[Settings]\nInstalled=1\n[Windows]\nMixerTop=5\n");
}

// Stands in for a full disk: no file may grow beyond a few bytes while it is in force.
class FileSizeLimit {
  public:
    // Lowers the soft RLIMIT_FSIZE while keeping the old hard limit; SIGXFSZ is ignored first, so
    // a write past the limit fails with an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and then the earlier signal handler, so later tests can write files of
    // any size.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(SettingsTest, FailedWriteLeavesTheOldFile) {
    const std::string before = "[Settings]\nInstalled=1\n[Windows]\nCDPlayerTop= 2670\n";
    SetIni(before);
    {
        // 16 bytes is below both the 51-byte old file and the 50-byte new one, so any rewrite must
        // fail; the block ends the limit before the file is read back.
        FileSizeLimit limit(16);
        EXPECT_FALSE(settings_.WriteSetting("Windows", "CDPlayerTop", "-120"));
    }
    EXPECT_EQ(IniText(), before);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(SettingsTest, WriteInAReadOnlyDirectoryFails) {
    const std::string before = "[Windows]\nMixerTop=5\n";
    SetIni(before);
    fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not bound by mode bits, so the test is skipped when the directory is still writable.
    if (access(dir_.Path().c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind root";
    EXPECT_FALSE(settings_.WriteSetting("Windows", "MixerTop", "6"));
    EXPECT_EQ(IniText(), before);
}

TEST_F(SettingsTest, UnreadableFileIsNotRewrittenFromNothing) {
    const std::string before = "[Settings]\nInstalled=1\n";
    SetIni(before);
    // With the file write-only, reads come back empty; WriteSetting must refuse rather than build
    // a new file from nothing, which would lose Installed=1.
    fs::permissions(Ini(), fs::perms::owner_write);
    if (access(Ini().c_str(), R_OK) == 0) GTEST_SKIP() << "permissions do not bind root";
    EXPECT_EQ(settings_.ReadSetting("Settings", "Installed"), "");
    EXPECT_FALSE(settings_.WriteSetting("Windows", "MixerTop", "6"));
    // The read bit is given back only so IniText can check that nothing changed.
    fs::permissions(Ini(), fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(IniText(), before);
}

TEST_F(SettingsTest, WriteIntoAMissingDirectoryFails) {
    // Building Settings on a missing directory succeeds; only its write fails and its reads come
    // back empty.
    const Settings elsewhere(dir_.Path() / "missing");
    EXPECT_FALSE(elsewhere.WriteSetting("Windows", "MixerTop", "6"));
    EXPECT_EQ(elsewhere.ReadSetting("Windows", "MixerTop"), "");
}

TEST_F(SettingsTest, SettingsFileThatIsADirectory) {
    // A directory named tavr.ini reads empty, refuses the write and is left as a directory.
    fs::create_directory(Ini());
    EXPECT_EQ(settings_.ReadSetting("Windows", "MixerTop"), "");
    EXPECT_FALSE(settings_.WriteSetting("Windows", "MixerTop", "6"));
    EXPECT_TRUE(fs::is_directory(Ini()));
}

// Runs body in a child process that is ended after `seconds`, so a read that hangs fails the
// test instead of stopping it. The child's exit code, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body, unsigned seconds) {
    // In the child the alarm sends SIGALRM if body hangs, and _exit returns body's result without
    // running the parent's exit handlers or test teardown.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit gives the child's code; a child ended by a signal gives 128 plus that signal's
    // number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What is no settings file is not read, whatever it is, and the player learns why at once:
// before, a FIFO hung the reader and /dev/zero was read until memory ran out.
TEST_F(SettingsTest, WhatIsNoSettingsFileReadsAsEmptyAtOnce) {
    const std::string installed = "[Settings]\nInstalled=1\n";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Ini().c_str(), 0600), 0); }, "is a FIFO"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", Ini()); }, "is a device"},
        {"a directory", [&] { fs::create_directory(Ini()); }, "is a directory"},
        {"a file of more than 1 MiB",
         [&] { SetIni(installed + std::string(Settings::kMaxFileSize, ';')); },
         "is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous case left at the path, a directory included.
        fs::remove_all(Ini());
        c.make();
        const std::string expected =
            "The settings file " + Ini().string() + " " + c.why + "; it is not read.";
        const int code = InChild(
            [&] {
                // Built inside the child, so a hang in reading stays there and is ended by the
                // alarm.
                const Settings settings(dir_.Path());
                // Every key asks again; none may wait.
                for (int i = 0; i < 3; ++i) {
                    if (settings.Installed() ||
                        !settings.ReadSetting("Settings", "Installed").empty())
                        return 1;
                }
                // Test failures in the child never reach the parent, so the child prints the
                // actual text on stderr and reports through its exit code.
                if (settings.FileProblem() != expected) {
                    std::fprintf(stderr, "FileProblem: %s\n", settings.FileProblem().c_str());
                    return 2;
                }
                return 0;
            },
            20);
        // 128 + SIGALRM is the code InChild gives when the alarm ended the child.
        EXPECT_EQ(code, 0) << (code == 128 + SIGALRM ? "the reading hung" : "");
    }
    // Up to the limit it is a settings file like any other.
    fs::remove_all(Ini());
    // The 23-byte installed text plus kMaxFileSize - 23 semicolons gives exactly kMaxFileSize
    // bytes, which must still be read, while the larger case above adds 23 bytes more.
    SetIni(installed + std::string(Settings::kMaxFileSize - installed.size(), ';'));
    EXPECT_TRUE(settings_.Installed());
    EXPECT_EQ(settings_.FileProblem(), "");
}

// The file is read again whenever it may have changed, so a change made by hand is seen at
// the next key; a file that looks as it did is not read again.
TEST_F(SettingsTest, AChangedFileIsSeenAtOnceAndAnUnchangedOneIsNotReadAgain) {
    // A fixed access and change time well in the past, so a rewrite can be made to look untouched.
    const std::timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
    const auto setPast = [&] { ASSERT_EQ(::utimensat(AT_FDCWD, Ini().c_str(), past, 0), 0); };
    const auto overwriteInPlace = [&](const std::string& text) {
        // Opening with in|out does not truncate and keeps the same file, and the texts have equal
        // length, so size and file stay as they were.
        std::ofstream out(Ini(), std::ios::binary | std::ios::in | std::ios::out);
        out << text;
    };
    SetIni("[CDPlayer]\nPlayMode=1\n");
    setPast();
    EXPECT_EQ(settings_.PlayMode(), 1);

    // The same file, size and time: what was read stands.
    overwriteInPlace("[CDPlayer]\nPlayMode=2\n");
    setPast();
    // Same file, size and time: the value read before stands, so whether to read again rests on
    // these alone.
    EXPECT_EQ(settings_.PlayMode(), 1);

    // Any difference in time, size or file is seen at once.
    overwriteInPlace("[CDPlayer]\nPlayMode=2\n");
    // Now only the modification time differs, and the new value is read.
    EXPECT_EQ(settings_.PlayMode(), 2);
    SetIni("[CDPlayer]\nPlayMode=3\n\n");
    setPast();
    // The extra newline changes the size, so the change is seen although the time is set to the
    // past again.
    EXPECT_EQ(settings_.PlayMode(), 3);
    const fs::path other = dir_.Path() / "other.ini";
    WriteBytes(other, "[CDPlayer]\nPlayMode=4\n\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), past, 0), 0);
    // The renamed file has the same size and time as the one before it, so only being another file
    // makes it read again.
    fs::rename(other, Ini());
    EXPECT_EQ(settings_.PlayMode(), 4);

    // A file written within the clock tick of its reading is read again, so a second change
    // in that tick is not lost.
    for (int value = 0; value < 4; ++value) {
        // Each text has the same length, so within one clock tick only the file's age tells that
        // it must be read again.
        overwriteInPlace("[CDPlayer]\nPlayMode=" + std::to_string(value) + "\n\n");
        EXPECT_EQ(settings_.PlayMode(), value);
    }
    // And the player's own writes are read back.
    ASSERT_TRUE(settings_.WriteSetting("CDPlayer", "PlayMode", "1"));
    // WriteSetting changes size and time, so the next read sees the written value.
    EXPECT_EQ(settings_.PlayMode(), 1);
}

TEST(FormatPosition, LeadingBlankOrMinusAndUpToSevenDigits) {
    const struct {
        float twips;
        const char* text;
    } cases[] = {
        {2670, " 2670"},
        {-120, "-120"},
        {12.5f, " 12.5"},
        {0, " 0"},
        {-0.0f, " 0"},
        {0.5f, " 0.5"},
        {1.1f, " 1.1"},
        {-2670.25f, "-2670.25"},
        {1234567, " 1234567"},
        {2.0f / 3.0f, " 0.6666667"},
        {std::numeric_limits<float>::quiet_NaN(), " 0"},
        {std::numeric_limits<float>::infinity(), " 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPosition(c.twips), c.text) << c.twips;
}

TEST_F(SettingsTest, WrittenPositionsReadBack) {
    // Each write replaces the same key, so the file ends with a single line holding the last
    // value; EXPECT_FLOAT_EQ allows the small rounding of 2/3 through seven digits.
    for (float twips : {2670.0f, -120.0f, 12.5f, 2.0f / 3.0f, 0.0f}) {
        settings_.WritePosition("Windows", "MixerLeft", twips);
        EXPECT_FLOAT_EQ(settings_.MixerLeft(), twips);
    }
    EXPECT_EQ(IniText(), "[Windows]\nMixerLeft= 0\n");
}

}  // namespace
}  // namespace tavr
