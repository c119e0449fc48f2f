// What the fuzz targets share. Each target defines the libFuzzer entry function; the same
// source builds into a libFuzzer program (TAVR_FUZZ) and into a replay program (Replay.cpp)
// that runs the checked-in findings under CTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A broken property is a finding like a crash: abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace tavr::fuzz {

// A private directory for the files one process writes, under $TMPDIR (a tmpfs makes the
// database's synchronous writes cheap); removed when the process ends.
const std::filesystem::path& ScratchDir();

inline std::string_view TextOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Writes bytes to file, replacing it; aborts when it cannot.
void WriteWholeFile(const std::filesystem::path& file, std::string_view bytes);
// The bytes of file; aborts when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);

}  // namespace tavr::fuzz
