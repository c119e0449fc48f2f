// What a second start (or any process of the user) writes to the running player's channel,
// read as the player reads it: only one whole line naming an absolute path without control
// characters, or "raise", is a request, and it is exactly what the sender encoded.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "FuzzSupport.h"
#include "shell/SingleInstance.h"

using tavr::InstanceRequestReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = tavr::fuzz::TextOf(data, size);
    // Beyond what a socket buffer holds without a reader; the reader refuses long before.
    if (bytes.size() > 64 * 1024) return 0;
    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    tavr::UniqueFd reading(pair[0]);
    tavr::UniqueFd writing(pair[1]);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(writing.Get(), bytes.data() + at, bytes.size() - at, 0);
        FUZZ_CHECK(n > 0);
        at += static_cast<std::size_t>(n);
    }
    writing.Reset();

    InstanceRequestReader reader;
    InstanceRequestReader::Status status = InstanceRequestReader::Status::kMore;
    int reads = 0;
    while (status == InstanceRequestReader::Status::kMore) {
        status = reader.ReadFrom(reading.Get());
        FUZZ_CHECK(++reads < 100000);
    }
    if (status == InstanceRequestReader::Status::kDone) {
        const std::string& disc = reader.Request().disc;
        FUZZ_CHECK(tavr::EncodeInstanceRequest(reader.Request()) == bytes);
        FUZZ_CHECK(bytes.size() <= tavr::kMaxInstanceRequest);
        FUZZ_CHECK(disc.empty() || disc.front() == '/');
        for (const char c : disc)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    } else {
        // Refused: no request that encodes to these bytes could have been meant.
        const auto decoded = tavr::DecodeInstanceRequest(
            bytes.ends_with('\n') ? bytes.substr(0, bytes.size() - 1) : std::string_view("\n"));
        FUZZ_CHECK(!decoded || tavr::EncodeInstanceRequest(*decoded) != bytes);
    }
    return 0;
}
