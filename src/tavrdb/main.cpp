#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "shell/ProgramDir.h"
#include "tavrdb/Commands.h"

namespace {

// With no FILE a command works on the player's own database: the TAVR.DAT of the program
// directory a tavr beside this tavrdb would choose. Only a command that uses it makes the
// directory; --help just names it. When it cannot be made, the reason is the answer.
std::optional<std::vector<std::string>> WithDefaultDatabase(std::vector<std::string> args) {
    if (args.empty()) return args;
    const std::string& command = args[0];
    const bool fileOnly = command == "dump" || command == "load" || command == "check";
    const bool fileAndLength = command == "find" || command == "remove";
    const bool lengthOnly = args.size() == 2 && !args[1].empty() &&
                            args[1].find_first_not_of("-0123456789") == std::string::npos;
    if ((fileOnly && args.size() == 1) || (fileAndLength && lengthOnly)) {
        std::string why;
        const auto file = tavr::DefaultDatabase(true, &why);
        if (!file) {
            std::cerr << "tavrdb: " << why << '\n';
            return std::nullopt;
        }
        args.insert(args.begin() + 1, file->string());
    }
    return args;
}

void PrintHelp() {
    std::cout << "usage: tavrdb dump [FILE] | load [FILE] | find [FILE] LENGTH | remove [FILE] "
                 "LENGTH | check [FILE] | id IMAGE\n"
                 "  dump    print every record as one JSON object per line\n"
                 "  load    append the JSON lines of standard input as disc records\n"
                 "  find    print the record number of the disc LENGTH milliseconds long\n"
                 "  remove  remove that disc (atomic rewrite)\n"
                 "  check   say which record is invalid, and why\n"
                 "  id      print the MusicBrainz disc ID and the freedb ID of a disc image or "
                 "drive\n"
                 "Without FILE: the player's own database, "
              << tavr::DefaultDatabase(false).value_or("TAVR.DAT").string()
              << "\nExit status: 0 done, 1 not found or failed the check, 2 an error. See "
                 "tavrdb(1).\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "help")) {
        PrintHelp();
        return 0;
    }
    const auto args = WithDefaultDatabase(std::vector<std::string>(argv + 1, argv + argc));
    if (!args) return tavr::kExitError;
    const int code = tavr::RunTavrdb(*args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? code : tavr::kExitError;
}
