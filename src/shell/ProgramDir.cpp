/*
 * Decides where the program keeps its files: beside the executable when the user may write there,
 * otherwise in a per-user XDG data directory that is made on demand and seeded with the installed
 * tavr.ini. Install layouts in bin or libexec/tavrine lead to the shared files and helper programs
 * under the prefix. The default database, the debug switch and a private runtime directory are
 * found here too, the last made with owner-only access and checked after making.
 */
#include "shell/ProgramDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/PosixFile.h"

namespace tavr {

namespace fs = std::filesystem;

namespace {

// A program directory under /usr would put one user's files among the system's.
bool UnderUsr(const fs::path& dir) {
    const fs::path normal = dir.lexically_normal();
    auto part = normal.begin();
    // Parts of "/usr/local" are "/", "usr", "local", so "/usr/x" is under /usr but "/usr2" and a
    // relative "usr" are not; normalising first makes "/a/../usr" count.
    return part != normal.end() && *part == "/" && ++part != normal.end() && *part == "usr";
}

// The prefix of an install whose executables lie in <prefix>/bin or <prefix>/libexec/tavrine.
std::optional<fs::path> InstallPrefix(const fs::path& executableDir) {
    const fs::path dir = executableDir.lexically_normal();
    // "/opt/t/bin" and "/opt/t/libexec/tavrine" both give "/opt/t".
    if (dir.filename() == "bin") return dir.parent_path();
    if (dir.filename() == "tavrine" && dir.parent_path().filename() == "libexec")
        return dir.parent_path().parent_path();
    return std::nullopt;
}

// The first tavr.ini is a copy of the installed one, put in place with link() so that a
// settings file that appeared meanwhile is never replaced, and a crash leaves no torn file.
void CopyFirstSettings(const fs::path& from, const fs::path& dir) {
    const fs::path target = dir / "tavr.ini";
    std::error_code ec;
    // An error in either check reads as false, so an unreadable target state copies and an
    // unreadable source stops.
    if (fs::exists(target, ec) || !fs::is_regular_file(from, ec)) return;
    std::ifstream in(from, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    // A stream that fails without reaching end of file, such as one never opened, gives up and
    // leaves no tavr.ini.
    if (!in && !in.eof()) return;
    // The process ID in the name keeps two processes from writing the same temporary file.
    const fs::path temp = dir / ("tavr.ini.first-" + std::to_string(::getpid()));
    try {
        ReplaceFileContent(temp, content, 0600);
    } catch (const std::system_error&) {
        fs::remove(temp, ec);
        return;
    }
    // link fails when tavr.ini already exists, so whichever file appeared first is kept; the
    // result is not needed.
    [[maybe_unused]] const int linked = ::link(temp.c_str(), target.c_str());
    // The temporary name goes either way; after a successful link the content stays reachable as
    // tavr.ini.
    fs::remove(temp, ec);
}

// Makes the user's program directory with its parents, private as the XDG rules ask for
// directories made on the user's behalf. On failure `why` names the directory that could not
// be made and the system's reason.
bool MakeUserDirectory(const fs::path& dir, std::string* why) {
    const auto failed = [&](const std::string& text) {
        if (why != nullptr) *why = text;
        return false;
    };
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::path made;
    // Each prefix is made in turn with mode 0700; EEXIST lets existing parents through unchanged,
    // e.g. "/", "/home" and "/home/u" for "/home/u/.local/share/tavrine".
    for (const auto& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
        const std::string reason = std::system_category().message(errno);
        return failed("Cannot make the directory " + made.string() +
                      (made == dir ? "" : " (on the way to " + dir.string() + ")") + ": " + reason);
    }
    // EEXIST is also given for a file of that name, so the end result is checked again.
    if (!fs::is_directory(dir, ec))
        return failed("Cannot use " + dir.string() +
                      " as a directory: " + (ec ? ec.message() : "it is a file"));
    return true;
}

}  // namespace

bool UserMayWrite(const fs::path& dir) {
    // Creating files needs both write and search access; /usr is refused even when writable.
    return !UnderUsr(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::optional<fs::path> UserDataDir(const char* xdgDataHome, const char* home) {
    // An absolute XDG_DATA_HOME wins over HOME; relative values of either are ignored.
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return fs::path(xdgDataHome) / "tavrine";
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".local/share/tavrine";
    return std::nullopt;
}

std::optional<fs::path> UserDataDir() {
    return UserDataDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

fs::path SharedFilesDir(const fs::path& executableDir) {
    std::error_code ec;
    // demo.cue beside the executable means shared files lie there; otherwise an install prefix's
    // share/tavrine, else the executable's own directory.
    if (fs::exists(executableDir / "demo.cue", ec)) return executableDir;
    if (const auto prefix = InstallPrefix(executableDir)) return *prefix / "share/tavrine";
    return executableDir;
}

fs::path HelperDir(const fs::path& executableDir) {
    std::error_code ec;
    if (fs::exists(executableDir / "tavr-cdaudio", ec)) return executableDir;
    if (const auto prefix = InstallPrefix(executableDir)) return *prefix / "libexec/tavrine";
    return executableDir;
}

std::optional<fs::path> ChosenProgramDir(const fs::path& executableDir,
                                         const std::optional<fs::path>& userDataDir,
                                         const WritableCheck& mayWrite) {
    // Unlike ProgramDirBeside this makes nothing and copies nothing, so the directory returned may
    // not exist yet.
    if (mayWrite(executableDir)) return executableDir;
    return userDataDir;
}

std::optional<fs::path> ProgramDirBeside(const fs::path& executableDir,
                                         const std::optional<fs::path>& userDataDir,
                                         const WritableCheck& mayWrite, std::string* why) {
    if (mayWrite(executableDir)) return executableDir;
    if (!userDataDir) {
        if (why != nullptr)
            *why = "The directory " + executableDir.string() +
                   " may not be written, and neither XDG_DATA_HOME nor HOME names an absolute "
                   "directory to keep the files in instead.";
        return std::nullopt;
    }
    if (!MakeUserDirectory(*userDataDir, why)) return std::nullopt;
    CopyFirstSettings(SharedFilesDir(executableDir) / "tavr.ini", *userDataDir);
    return userDataDir;
}

std::optional<fs::path> FindProgramDir(const fs::path& executable, const fs::path& currentDir,
                                       const std::optional<fs::path>& userDataDir,
                                       const WritableCheck& mayWrite, std::string* why) {
    // Only an executable named tavr is placed by its own directory; any other uses the current
    // directory.
    if (executable.filename() == "tavr" && executable.has_parent_path()) {
        return ProgramDirBeside(executable.parent_path(), userDataDir, mayWrite, why);
    }
    std::error_code ec;
    // The listing is opened only to prove the current directory can be read.
    fs::directory_iterator listing(currentDir, ec);
    if (ec) return std::nullopt;
    return currentDir;
}

std::optional<fs::path> ExecutableDir() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !executable.has_parent_path()) return std::nullopt;
    return executable.parent_path();
}

std::optional<fs::path> FindProgramDir(std::string* why) {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    // Only current_path's error is checked: a failed read_symlink leaves an empty executable path,
    // which leads to the current directory.
    const fs::path current = fs::current_path(ec);
    if (ec) return std::nullopt;
    return FindProgramDir(executable, current, UserDataDir(), UserMayWrite, why);
}

std::optional<fs::path> DefaultDatabaseBeside(const fs::path& executableDir,
                                              const std::optional<fs::path>& userDataDir,
                                              const WritableCheck& mayWrite, bool make,
                                              std::string* why) {
    // make chooses whether the user directory is made and seeded, or only named.
    const auto dir = make ? ProgramDirBeside(executableDir, userDataDir, mayWrite, why)
                          : ChosenProgramDir(executableDir, userDataDir, mayWrite);
    if (!dir) return std::nullopt;
    return *dir / "TAVR.DAT";
}

std::optional<fs::path> DefaultDatabase(bool make, std::string* why) {
    const auto executableDir = ExecutableDir();
    if (!executableDir) {
        if (why != nullptr) *why = "Cannot tell where the running program lies (/proc/self/exe).";
        return std::nullopt;
    }
    return DefaultDatabaseBeside(*executableDir, UserDataDir(), UserMayWrite, make, why);
}

bool HasDebugSwitch(const std::vector<std::string>& arguments) {
    // Arguments are joined with spaces and upper-cased, so /DEBUG in any case and any argument, a
    // disc path included, switches on debug.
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
    // lstat does not follow links, so a link is refused; the directory must belong to the
    // effective user with no group or other permission bits.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> MakePrivateDirectory(const fs::path& dir) {
    // An existing directory is accepted only if the check below finds it private.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!IsPrivateDirectory(dir)) return std::nullopt;
    return dir;
}

}  // namespace

std::optional<fs::path> RuntimeDir(const std::string& leaf) {
    // An absolute XDG_RUNTIME_DIR is tried first; if that fails, leaf "tavr" for user 1000 with a
    // temp directory of /tmp gives "/tmp/tavr-1000".
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
        if (auto dir = MakePrivateDirectory(fs::path(xdg) / leaf)) return dir;
    }
    const fs::path base = fs::temp_directory_path() / (leaf + "-" + std::to_string(::geteuid()));
    return MakePrivateDirectory(base);
}

}  // namespace tavr
