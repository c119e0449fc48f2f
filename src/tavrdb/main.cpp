#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/PosixFile.h"
#include "shell/ProgramDir.h"
#include "shell/ProgramVersion.h"
#include "tavrdb/Commands.h"
#include "tavrdb/RecordCheck.h"
#include "titledb/DiscRecord.h"

namespace {

// One line, so that a wrong command line is answered with it in one line of its own.
constexpr const char* kUsage =
    "usage: tavrdb dump [FILE] | load [--replace] [FILE] | find [FILE] LENGTH | remove [FILE] "
    "LENGTH | check [FILE] | id IMAGE | --help | --version";

void PrintHelp() {
    std::cout << kUsage
              << "\n  dump       print every record as one JSON object per line\n"
                 "  load       append the JSON lines of standard input as disc records\n"
                 "  --replace  with load: a disc the file has already is overwritten instead "
                 "of\n"
                 "             refusing the whole load\n"
                 "  find       print the record number of the disc LENGTH milliseconds long\n"
                 "  remove     remove that disc (atomic rewrite)\n"
                 "  check      say which record is invalid, and why\n"
                 "  id         print the MusicBrainz disc ID and the freedb ID of a disc image or\n"
                 "             drive\n"
                 "Without FILE: the player's own database, "
              << tavr::DefaultDatabase(false).value_or("TAVR.DAT").string()
              << "\nExit status: 0 done, 1 not found or failed the check, 2 an error. See "
                 "tavrdb(1).\n";
}

int BadUsage(const std::string& why) {
    std::cerr << "tavrdb: " << why << ". " << kUsage << '\n';
    return tavr::kExitError;
}

bool IsLength(const std::string& word) {
    const std::size_t digits = word.starts_with('-') ? 1 : 0;
    return word.size() > digits &&
           word.find_first_not_of("0123456789", digits) == std::string::npos;
}

// A file the reading commands may take for a title database: whole records, and a first one
// that is the reserved record. Anything else (a text file, an image, a database cut short by
// a copy) would be shown as nonsense discs, or, by remove, rewritten into one.
std::optional<std::string> NotADatabase(const std::filesystem::path& file) {
    // What is not a plain file (missing, a directory, a FIFO) the database itself refuses.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size % tavr::kRecordLength != 0)
        return file.string() + " is not a title database: its size, " + std::to_string(st.st_size) +
               " bytes, is not a whole number of " + std::to_string(tavr::kRecordLength) +
               "-byte records";
    if (st.st_size == 0) return std::nullopt;
    const tavr::UniqueFd fd = tavr::UniqueFd::Open(file, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::nullopt;
    std::array<std::uint8_t, tavr::kRecordLength> bytes{};
    try {
        if (fd.ReadAt(bytes, 0) != bytes.size()) return file.string() + " cannot be read whole";
    } catch (const std::exception& e) {
        return file.string() + ": " + e.what();
    }
    const auto problems = tavr::ReservedRecordProblems(tavr::DecodeRecord(bytes));
    if (!problems.empty())
        return file.string() + " is not a title database: its first record is not the " +
               "reserved one (" + problems.front() + ")";
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "help")) {
        PrintHelp();
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "tavrdb (Tavrine) " << tavr::kProgramVersion << '\n';
        return 0;
    }
    if (args.empty()) return BadUsage("a command is needed");
    const std::string command = args[0];
    if (command == "id") {
        // A disc, not a database: no default, and nothing else on the line.
        if (args.size() != 2 || (args[1].size() > 1 && args[1].front() == '-'))
            return BadUsage("id needs one disc IMAGE or drive");
        const int code = tavr::RunTavrdb(args, std::cin, std::cout, std::cerr);
        std::cout.flush();
        return std::cout ? code : tavr::kExitError;
    }
    const bool load = command == "load";
    const bool withLength = command == "find" || command == "remove";
    if (!load && !withLength && command != "dump" && command != "check")
        return BadUsage("unknown command " + command);

    // The words after the command: --replace (load only), then FILE, then LENGTH.
    std::size_t at = 1;
    const bool replace = load && args.size() > at && args[at] == "--replace";
    if (replace) ++at;
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    std::optional<std::string> length;
    if (withLength) {
        if (rest.empty() || !IsLength(rest.back()))
            return BadUsage(command + " needs the LENGTH of a disc in milliseconds");
        length = rest.back();
        rest.pop_back();
    }
    for (const auto& word : rest) {
        if (word.size() > 1 && word.front() == '-') return BadUsage("unknown option " + word);
    }
    if (rest.size() > 1) return BadUsage("one FILE at most");

    std::filesystem::path file;
    if (!rest.empty()) {
        file = rest.front();
    } else {
        // With no FILE the player's own database: only load may make its directory; a read
        // of a database that is not there yet leaves everything as it was.
        std::string why;
        const auto database = tavr::DefaultDatabase(load, &why);
        if (!database) {
            std::cerr << "tavrdb: " << why << '\n';
            return tavr::kExitError;
        }
        file = *database;
        if (!load && !std::filesystem::exists(file)) {
            std::cerr << "tavrdb: the player's title database " << file.string()
                      << " does not exist yet\n";
            return tavr::kExitError;
        }
    }
    if (command != "load" && command != "check") {
        if (const auto problem = NotADatabase(file)) {
            std::cerr << "tavrdb: " << *problem << '\n';
            return tavr::kExitError;
        }
    }

    std::vector<std::string> commandArgs{command};
    if (replace) commandArgs.emplace_back("--replace");
    commandArgs.push_back(file.string());
    if (length) commandArgs.push_back(*length);
    const int code = tavr::RunTavrdb(commandArgs, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? code : tavr::kExitError;
}
