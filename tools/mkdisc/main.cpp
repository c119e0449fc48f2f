// tavr-mkdisc: writes a synthesized disc image (CUE sheet and BIN or FLAC file) for tests and
// the demo.
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "mkdisc/DiscImage.h"
#include "mkdisc/Options.h"

int main(int argc, char** argv) {
    using namespace tavr::mkdisc;
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    Options options;
    try {
        options = ParseArguments(arguments);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tavr-mkdisc: %s\n%s", error.what(), UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    try {
        WriteDiscImage(options.disc, options.cue, options.format);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavr-mkdisc: %s\n", error.what());
        return 1;
    }
    return 0;
}
