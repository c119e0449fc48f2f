// Where the player keeps its files, and the few facts start-up learns before reading them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavr {

// Whether the user may create, replace and remove files in a directory.
using WritableCheck = std::function<bool(const std::filesystem::path&)>;

// The real check: the directory allows writing and searching to this user, and it does not
// lie under /usr, which holds the system's read-only files even for root.
bool UserMayWrite(const std::filesystem::path& dir);

// The user's own directory for the program's files: $XDG_DATA_HOME/tavrine when that is an
// absolute path, else $HOME/.local/share/tavrine; nullopt when neither can be named.
std::optional<std::filesystem::path> UserDataDir(const char* xdgDataHome, const char* home);
std::optional<std::filesystem::path> UserDataDir();

// Where the install put the files the programs only read (the demo disc, the first
// tavr.ini): the executable's own directory when the demo disc lies there (a build tree, a
// portable copy), else <prefix>/share/tavrine for an executable in <prefix>/bin or
// <prefix>/libexec/tavrine.
std::filesystem::path SharedFilesDir(const std::filesystem::path& executableDir);

// The directory of the device service: beside the player when it lies there, else
// <prefix>/libexec/tavrine for a player in <prefix>/bin.
std::filesystem::path HelperDir(const std::filesystem::path& executableDir);

// Which directory ProgramDirBeside gives, without making anything (for --help texts).
std::optional<std::filesystem::path> ChosenProgramDir(
    const std::filesystem::path& executableDir,
    const std::optional<std::filesystem::path>& userDataDir, const WritableCheck& mayWrite);

// The program directory of a player whose executable lies in executableDir: that directory
// when the user may write it (a build tree, a portable copy, an install into the user's own
// prefix); otherwise userDataDir, made on first use (mode 0700) with a copy of the installed
// first tavr.ini when it has none. nullopt when that directory cannot be made; `why`, when
// given, then says what failed and where, with the system's reason, in words for the user.
std::optional<std::filesystem::path> ProgramDirBeside(
    const std::filesystem::path& executableDir,
    const std::optional<std::filesystem::path>& userDataDir, const WritableCheck& mayWrite,
    std::string* why = nullptr);

// The directory of the running executable when it is named "tavr" (chosen as by
// ProgramDirBeside, which fills `why` when it fails); otherwise the current directory, as
// long as it can be listed. nullopt when neither works.
std::optional<std::filesystem::path> FindProgramDir(std::string* why = nullptr);

// The same decision from given facts, for tests.
std::optional<std::filesystem::path> FindProgramDir(
    const std::filesystem::path& executable, const std::filesystem::path& currentDir,
    const std::optional<std::filesystem::path>& userDataDir, const WritableCheck& mayWrite,
    std::string* why = nullptr);

// The player's own title database, the one every program opens when given no file: TAVR.DAT
// in the program directory of a tavr in executableDir. With `make` that directory is made as
// ProgramDirBeside makes it (filling `why` on failure); without, it is only named.
std::optional<std::filesystem::path> DefaultDatabaseBeside(
    const std::filesystem::path& executableDir,
    const std::optional<std::filesystem::path>& userDataDir, const WritableCheck& mayWrite,
    bool make, std::string* why = nullptr);
// The same for a tavr beside the running executable.
std::optional<std::filesystem::path> DefaultDatabase(bool make, std::string* why = nullptr);

// The directory of the running executable (from /proc/self/exe); nullopt when unknown.
std::optional<std::filesystem::path> ExecutableDir();

// True when the command line, turned to upper case, holds "/DEBUG" anywhere, also inside a
// longer word.
bool HasDebugSwitch(const std::vector<std::string>& arguments);

// The per-user directory for sockets and locks: $XDG_RUNTIME_DIR when it is set and usable,
// else a private directory under the system's temporary directory. Created with mode 0700;
// a directory owned by someone else or open to others is refused (nullopt).
std::optional<std::filesystem::path> RuntimeDir(const std::string& leaf);

}  // namespace tavr
