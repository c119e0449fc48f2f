// The tavrdb commands: dump, load, find, remove and check a title database file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tavr {

// Exit codes: 0 done, 1 not found or the file failed its check, 2 an error (bad usage, bad
// input, a file that cannot be read or written); errors are one line on `err`.
constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;

// args are the words after the program name.
int RunTavrdb(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err);

}  // namespace tavr
