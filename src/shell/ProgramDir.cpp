#include "shell/ProgramDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace tavr {

namespace fs = std::filesystem;

std::optional<fs::path> FindProgramDir(const fs::path& executable, const fs::path& currentDir) {
    if (executable.filename() == "tavr" && executable.has_parent_path()) {
        return executable.parent_path();
    }
    std::error_code ec;
    fs::directory_iterator listing(currentDir, ec);
    if (ec) return std::nullopt;
    return currentDir;
}

std::optional<fs::path> FindProgramDir() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    const fs::path current = fs::current_path(ec);
    if (ec) return std::nullopt;
    return FindProgramDir(executable, current);
}

bool HasDebugSwitch(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line.push_back(' ');
        line += argument;
    }
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return line.find("/DEBUG") != std::string::npos;
}

namespace {

bool IsPrivateDirectory(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> MakePrivateDirectory(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!IsPrivateDirectory(dir)) return std::nullopt;
    return dir;
}

}  // namespace

std::optional<fs::path> RuntimeDir(const std::string& leaf) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
        if (auto dir = MakePrivateDirectory(fs::path(xdg) / leaf)) return dir;
    }
    const fs::path base = fs::temp_directory_path() / (leaf + "-" + std::to_string(::geteuid()));
    return MakePrivateDirectory(base);
}

}  // namespace tavr
