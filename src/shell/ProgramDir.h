// Where the player keeps its files, and the few facts start-up learns before reading them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavr {

// The directory of the running executable when it is named "tavr"; otherwise the current
// directory, as long as it can be listed. nullopt when neither works.
std::optional<std::filesystem::path> FindProgramDir();

// The same decision from given facts, for tests.
std::optional<std::filesystem::path> FindProgramDir(const std::filesystem::path& executable,
                                                    const std::filesystem::path& currentDir);

// True when the command line, turned to upper case, holds "/DEBUG" anywhere, also inside a
// longer word.
bool HasDebugSwitch(const std::vector<std::string>& arguments);

// The per-user directory for sockets and locks: $XDG_RUNTIME_DIR when it is set and usable,
// else a private directory under the system's temporary directory. Created with mode 0700;
// a directory owned by someone else or open to others is refused (nullopt).
std::optional<std::filesystem::path> RuntimeDir(const std::string& leaf);

}  // namespace tavr
