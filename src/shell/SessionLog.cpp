#include "shell/SessionLog.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "common/CodePage.h"

namespace tavr {

SessionLog::SessionLog() : clock_([] { return std::chrono::system_clock::now(); }) {}

bool SessionLog::Open(const std::filesystem::path& programDir) {
    // "e": the device service started by the player must not inherit the log.
    file_.reset(std::fopen((programDir / "TAVR.DBG").c_str(), "abe"));
    debugOn_ = file_ != nullptr;
    return debugOn_;
}

void SessionLog::WriteLog(std::string_view text) {
    if (!debugOn_ || !file_) return;

    const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
    std::tm local{};
    localtime_r(&now, &local);
    // Built by hand rather than with strftime or a locale, so the form is the same everywhere.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d %02d-%02d-%04d   ", local.tm_hour,
                  local.tm_min, local.tm_sec, local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);

    // Texts may carry disc and track titles; a line break in one must not forge further lines.
    std::string body = Utf8ToCp1252(text);
    std::replace_if(
        body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    std::string line = stamp + body;
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
}

void SessionLog::Close() {
    file_.reset();
}

void SessionLog::SetClock(Clock clock) {
    clock_ = std::move(clock);
}

}  // namespace tavr
