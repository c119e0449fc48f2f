// The player's own command line: the /DEBUG switch, --help, --version and one disc to play.
// Read before anything else exists, so that a question about the program is answered without
// a display and a mistyped option never starts a player.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavr {

struct CommandLine {
    enum class Action { kRun, kHelp, kVersion, kUsageError };
    Action action = Action::kRun;
    // The arguments that make the switches, for the session log's "/DEBUG" test; the disc's
    // path is not among them, so a folder called "debug" does not switch the log on.
    std::vector<std::string> switches;
    std::string disc;   // as given: a disc image or a drive's device; empty when none
    std::string fault;  // kUsageError: what is wrong, one line without the program's name
};

// exists tells whether a path names something on this machine; it decides whether an argument
// such as "x/debug" is the switch inside a longer word or the name of a disc.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::function<bool(const std::string&)>& exists);

// The first lines of --help, also printed (to stderr) after a usage fault.
std::string UsageText();

// The version line of --version.
std::string VersionText();

// The path a running player is to open: a relative one is taken against the directory the
// command was given in (the running player's own lies elsewhere). Left as given otherwise: a
// lexical clean-up could name another file than the one the system resolves through a link.
std::filesystem::path DiscPathFrom(const std::string& disc, const std::filesystem::path& cwd);

// Why the player cannot take a path as a disc; nullopt for a readable .cue, .toc or .nrg file
// or a CD drive's device.
std::optional<std::string> DiscPathFault(const std::filesystem::path& path);

// True for the extensions of the disc images the player opens (.cue, .toc, .nrg, any case).
bool IsDiscImageName(const std::filesystem::path& path);

}  // namespace tavr
