// The device service's requests: a client's bytes, taken line by line and parsed as the
// service does before it acts on them.
#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "cdaudio/Ipc.h"

using namespace tavr::cdaudio;

namespace {

bool IsWholeNumber(const std::string& word) {
    const std::size_t digits = word.starts_with('-') ? 1 : 0;
    return word.size() > digits &&
           std::all_of(word.begin() + static_cast<std::ptrdiff_t>(digits), word.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string buffer(tavr::fuzz::TextOf(data, size));
    while (std::optional<std::string> line = TakeLine(buffer)) {
        FUZZ_CHECK(line->find('\n') == std::string::npos);
        const Request request = ParseRequest(*line);
        const auto words = SplitWords(*line);
        FUZZ_CHECK(request.verb.empty() == words.empty());
        FUZZ_CHECK(request.args.size() + (words.empty() ? 0 : 1) == words.size());
        for (std::size_t i = 0; i <= request.args.size(); ++i) {
            const std::string word = request.Word(i);
            FUZZ_CHECK(word.find(' ') == std::string::npos);
            FUZZ_CHECK(request.Text(i) == (i < request.args.size() ? UnescapeWord(word) : ""));
            // A number is taken only when the whole word is one; anything else is the fallback.
            const std::int32_t a = request.Number(i, 0), b = request.Number(i, 1);
            if (a == b) {
                FUZZ_CHECK(IsWholeNumber(word));
                FUZZ_CHECK(std::stoll(word) == a);
            } else {
                FUZZ_CHECK(a == 0 && b == 1);
            }
        }
        // Any text travels as one word and arrives unchanged.
        const std::string escaped = EscapeWord(*line);
        FUZZ_CHECK(SplitWords(escaped) == std::vector<std::string>{escaped});
        FUZZ_CHECK(UnescapeWord(escaped) == *line);
    }
    FUZZ_CHECK(buffer.find('\n') == std::string::npos);
    return 0;
}
