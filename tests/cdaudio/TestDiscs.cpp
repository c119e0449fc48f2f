#include "TestDiscs.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavr::cdaudio::testing {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavr-cdaudio-test-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path WriteDisc(const mkdisc::DiscSpec& disc, const std::filesystem::path& dir,
                                const std::string& name) {
    std::filesystem::path cue = dir / (name + ".cue");
    mkdisc::WriteDiscImage(disc, cue);
    return cue;
}

std::vector<std::uint8_t> DiscBytes(const mkdisc::DiscSpec& disc, std::int64_t from,
                                    std::int64_t to) {
    return mkdisc::ImageBytes(disc, static_cast<std::int32_t>(from - mkdisc::kLeadInFrames),
                              static_cast<std::int32_t>(to - from));
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tavr::cdaudio::testing
