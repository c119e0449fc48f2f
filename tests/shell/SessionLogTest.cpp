/*
 * Checks that SessionLog appends time-stamped lines to TAVR.DBG in the directory given to Open.
 * The fixture opens a log in a temporary directory and then replaces its clock with a fixed
 * moment, so each stamp can be compared byte for byte. The cases cover the line layout, writing
 * each line through at once, appending across runs, and staying silent when Open was never called
 * or failed.
 */
#include "shell/SessionLog.h"

#include <gtest/gtest.h>

#include <ctime>

#include "TempDir.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

// A moment given in local time, as the log writes it.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int min,
                                                int sec) {
    // The fields are read as local time: tm counts years from 1900 and months from 0, and tm_isdst
    // = -1 lets mktime decide whether daylight saving applies, so the result matches the local
    // time the log prints.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class SessionLogTest : public ::testing::Test {
  protected:
    fs::path LogFile() const { return dir_.Path() / "TAVR.DBG"; }
    void OpenAt(SessionLog& log, std::chrono::system_clock::time_point when) const {
        ASSERT_TRUE(log.Open(dir_.Path()));
        // The clock lambda captures when by value, so every line written after Open carries that
        // same stamp.
        log.SetClock([when] { return when; });
    }

    test::TempDir dir_;
    const std::chrono::system_clock::time_point start_ = LocalTime(1996, 9, 26, 14, 5, 9);
};

// Each case expects hh:mm:ss mm-dd-yyyy, three blanks, the text with each CR or LF turned into a
// blank, then CR LF; "a\r\nb\nc" thus becomes "a  b c", and empty text still gets its stamp and
// blanks.
TEST_F(SessionLogTest, LineIsTimeDateThreeBlanksTextCrLf) {
    const struct {
        std::chrono::system_clock::time_point when;
        std::string_view text;
        std::string line;
    } cases[] = {
        {LocalTime(1996, 9, 26, 14, 5, 9), kStartLine,
         "14:05:09 09-26-1996   *** Started Session, version is v2.10 (960926) ***\r\n"},
        {LocalTime(2001, 1, 2, 3, 4, 5), "  CDControl: Stop",
         "03:04:05 01-02-2001     CDControl: Stop\r\n"},
        {LocalTime(2026, 12, 31, 23, 59, 59), "", "23:59:59 12-31-2026   \r\n"},
        {LocalTime(2000, 6, 7, 0, 0, 0), "Title: Café €",
         "00:00:00 06-07-2000   Title: Caf\xE9 \x80\r\n"},
        {LocalTime(2000, 6, 7, 0, 0, 0), "a\r\nb\nc", "00:00:00 06-07-2000   a  b c\r\n"},
    };
    for (const auto& c : cases) {
        // The log appends, so without removing the file each case would read the lines of all
        // earlier cases.
        fs::remove(LogFile());
        SessionLog log;
        OpenAt(log, c.when);
        log.WriteLog(c.text);
        log.Close();
        const std::string written = ReadBytes(LogFile());
        EXPECT_EQ(written, c.line);
        // Comparing only what follows kLogStampLength on its own narrows a failure down to the
        // text rather than the stamp.
        EXPECT_EQ(written.substr(kLogStampLength), std::string(c.line.substr(kLogStampLength)));
    }
}

TEST_F(SessionLogTest, EachLineReachesTheFileAtOnce) {
    SessionLog log;
    OpenAt(log, start_);
    log.WriteLog(kStartLine);
    // The log is read while still open, so this passes only if WriteLog has the line in the file
    // before it returns.
    EXPECT_EQ(ReadBytes(LogFile()), "14:05:09 09-26-1996   " + std::string(kStartLine) + "\r\n");
}

TEST_F(SessionLogTest, RunsAppendOneAfterAnother) {
    // Text already in the file must survive both runs, so Open appends rather than truncating.
    test::WriteBytes(LogFile(), "older content\r\n");
    {
        SessionLog first;
        OpenAt(first, start_);
        first.WriteLog(kStartLine);
        first.WriteLog(kEndLine);
        first.Close();
    }
    SessionLog second;
    OpenAt(second, LocalTime(1996, 9, 27, 8, 0, 0));
    second.WriteLog(kStartLine);
    second.WriteLog(kNotInstalledLine);
    second.Close();
    // Writing after Close adds nothing: the expected text ends with the second run's last line.
    second.WriteLog("after the close");

    const std::string start(kStartLine);
    EXPECT_EQ(ReadBytes(LogFile()),
              "older content\r\n"
              "14:05:09 09-26-1996   " +
                  start +
                  "\r\n"
                  "14:05:09 09-26-1996   *** Ending session ***\r\n"
                  "08:00:00 09-27-1996   " +
                  start +
                  "\r\n"
                  "08:00:00 09-27-1996   *** Not Installed. Exiting... ***\r\n");
}

TEST_F(SessionLogTest, WithoutOpenNothingIsWritten) {
    SessionLog log;
    // A log never opened reports DebugOn false, and WriteLog and Close create no file at all.
    EXPECT_FALSE(log.DebugOn());
    log.WriteLog(kStartLine);
    log.Close();
    EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

TEST_F(SessionLogTest, OpenEnablesTheLog) {
    SessionLog log;
    ASSERT_TRUE(log.Open(dir_.Path()));
    EXPECT_TRUE(log.DebugOn());
    EXPECT_TRUE(fs::exists(LogFile()));
    // Open creates the file but writes nothing into it until the first WriteLog.
    EXPECT_EQ(fs::file_size(LogFile()), 0u);
}

TEST_F(SessionLogTest, OpenInAMissingDirectoryLeavesTheLogOff) {
    SessionLog log;
    // Open does not create a missing directory; it returns false and the log stays off.
    EXPECT_FALSE(log.Open(dir_.Path() / "missing"));
    EXPECT_FALSE(log.DebugOn());
    log.WriteLog(kStartLine);  // does nothing, and does not crash
    EXPECT_FALSE(fs::exists(dir_.Path() / "missing"));
}

}  // namespace
}  // namespace tavr
