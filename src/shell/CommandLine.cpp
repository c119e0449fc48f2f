/*
 * Parses the player's arguments into a CommandLine in one pass, returning a usage fault at the
 * first unknown option or second disc, and only after the whole list sets the help or version
 * action. Also builds the usage and version texts, and checks with stat and access whether a disc
 * path names a readable image or drive before a player opens it.
 */
#include "shell/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "shell/ProgramVersion.h"

namespace tavr {

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A substring test after upper-casing, so "/debugging", "/Debug" and "x/debug" all match.
bool HoldsDebug(const std::string& argument) {
    return Upper(argument).find("/DEBUG") != std::string::npos;
}

// "/DEBUG", "/X": a slash and a word. "/dev/sr0" and "/album.cue" name files.
bool IsSlashSwitch(const std::string& argument) {
    // The search starts after the leading slash, so any later slash or dot makes a path: "/DEBUG"
    // is a switch, "/dev/sr0" and "/album.cue" are not.
    return argument.size() > 1 && argument.front() == '/' &&
           argument.find_first_of("/.", 1) == std::string::npos;
}

CommandLine Fault(std::string what) {
    CommandLine line;
    line.action = CommandLine::Action::kUsageError;
    line.fault = std::move(what);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::function<bool(const std::string&)>& exists) {
    CommandLine line;
    bool help = false;
    bool version = false;
    for (const std::string& argument : arguments) {
        if (argument.empty()) continue;  // an empty field of a launcher says nothing
        if (argument == "--help") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument.front() == '-') {
            // Only the two exact long options pass, so "-h", "-" or "--HELP" fail here.
            return Fault("unknown option: " + argument);
        } else if (IsSlashSwitch(argument)) {
            // /DEBUG is known in any letter case, also inside a longer word (/DEBUGGING).
            if (!HoldsDebug(argument)) return Fault("unknown option: " + argument);
            line.switches.push_back(argument);
        } else if (HoldsDebug(argument) && !exists(argument)) {
            line.switches.push_back(argument);
        } else if (!line.disc.empty()) {
            return Fault("only one disc may be given: " + line.disc + " and " + argument);
        } else {
            line.disc = argument;
        }
    }
    // Help wins when both are given, and neither is set before the loop ends, so a bad option
    // after --help still gives a usage fault.
    if (help) {
        line.action = CommandLine::Action::kHelp;
    } else if (version) {
        line.action = CommandLine::Action::kVersion;
    }
    return line;
}

std::string UsageText() {
    return "usage: tavr [/DEBUG] [FILE]\n"
           "       tavr --help | --version\n";
}

std::string VersionText() {
    return "tavr (Tavrine) " + std::string(kProgramVersion) + "\n";
}

std::filesystem::path DiscPathFrom(const std::string& disc, const std::filesystem::path& cwd) {
    const std::filesystem::path path(disc);
    return path.is_absolute() ? path : cwd / path;
}

bool IsDiscImageName(const std::filesystem::path& path) {
    // "disc.CuE" gives ".CUE"; a name without a dot gives an empty extension and is refused.
    const std::string extension = Upper(path.extension().string());
    return extension == ".CUE" || extension == ".TOC" || extension == ".NRG";
}

std::optional<std::string> DiscPathFault(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a link to a drive or image is judged by its target.
    if (::stat(path.c_str(), &st) != 0) return "no such file: " + path.string();
    // A block device is taken whatever its name; only its readability is checked.
    if (S_ISBLK(st.st_mode)) {
        if (::access(path.c_str(), R_OK) != 0) return "the drive cannot be read: " + path.string();
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || !IsDiscImageName(path))
        return "not a disc image (.cue, .toc or .nrg) or a CD drive: " + path.string();
    if (::access(path.c_str(), R_OK) != 0) return "the file cannot be read: " + path.string();
    return std::nullopt;
}

}  // namespace tavr
