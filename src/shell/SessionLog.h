// The session debug log TAVR.DBG, kept only when the player is started with /DEBUG.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tavr {

// The lines that open and close a run.
constexpr std::string_view kStartLine = "*** Started Session, version is v2.10 (960926) ***";
constexpr std::string_view kEndLine = "*** Ending session ***";
constexpr std::string_view kNotInstalledLine = "*** Not Installed. Exiting... ***";
constexpr std::string_view kDeviceNotAvailableLine =
    "*** CDAudio Device Not Available. Exiting... ***";
constexpr std::string_view kDriverNotLoadedLine =
    "*** CDAudio Driver Couldn't Load. Exiting... ***";

// Every line starts with "hh:mm:ss mm-dd-yyyy   "; readers that compare texts skip this many
// characters.
constexpr std::size_t kLogStampLength = 22;

class SessionLog {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    SessionLog();  // disabled: WriteLog does nothing and no file is touched

    // Enables the log and opens TAVR.DBG in programDir for appending (created when missing).
    // False when the file cannot be opened; the log then stays disabled.
    bool Open(const std::filesystem::path& programDir);
    // One line "hh:mm:ss mm-dd-yyyy   text" + CR LF in local time, the text in Windows-1252.
    // Each line is handed to the system at once, so a crash keeps everything logged so far.
    void WriteLog(std::string_view text);
    void Close();
    bool DebugOn() const { return debugOn_; }
    void SetClock(Clock clock);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    bool debugOn_ = false;
    Clock clock_;
};

}  // namespace tavr
