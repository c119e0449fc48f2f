// `tavrdb load` over input lines of any bytes, into a database it creates.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "tavrdb/Commands.h"

using namespace tavr;

namespace {

struct Outcome {
    int code;
    std::string out, err;
};

Outcome Tavrdb(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code = RunTavrdb(args, in, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto dir = fuzz::ScratchDir();
    const std::string file = (dir / "LOAD.DAT").string(), copy = (dir / "COPY.DAT").string();
    std::filesystem::remove(file);
    std::filesystem::remove(copy);
    const std::string input(fuzz::TextOf(data, size));

    const Outcome loaded = Tavrdb({"load", file}, input);
    FUZZ_CHECK(loaded.code == 0 || loaded.code == kExitError);
    // Messages are lines of text: nothing from the input reaches the terminal as a control
    // character.
    FUZZ_CHECK(std::none_of(loaded.err.begin(), loaded.err.end(),
                            [](unsigned char c) { return c < 0x20 && c != '\n'; }));
    if (loaded.code != 0) {
        // Refused input writes nothing, and says why.
        FUZZ_CHECK(!std::filesystem::exists(file));
        FUZZ_CHECK(!loaded.err.empty());
        return 0;
    }
    if (!std::filesystem::exists(file)) return 0;  // no discs in the input

    // What load writes passes the check, and its dump loads into another file as it is.
    FUZZ_CHECK(Tavrdb({"check", file}).code == 0);
    const Outcome dumped = Tavrdb({"dump", file});
    FUZZ_CHECK(dumped.code == 0);
    FUZZ_CHECK(Tavrdb({"load", copy}, dumped.out).code == 0);
    FUZZ_CHECK(Tavrdb({"dump", copy}).out == dumped.out);

    // The same input again finds every disc there already: refused, or replaced in place.
    FUZZ_CHECK(Tavrdb({"load", file}, input).code == kExitError);
    FUZZ_CHECK(Tavrdb({"load", "--replace", file}, input).code == 0);
    FUZZ_CHECK(Tavrdb({"dump", file}).out == dumped.out);
    return 0;
}
