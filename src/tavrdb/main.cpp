#include <iostream>
#include <string>
#include <vector>

#include "tavrdb/Commands.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = tavr::RunTavrdb(args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? code : tavr::kExitError;
}
