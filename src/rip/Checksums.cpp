#include "rip/Checksums.h"

#include <array>

namespace tavr::rip {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kTable = MakeTable();
constexpr std::uint64_t kSkippedPairs = 5 * 588;

}  // namespace

void Crc32::Add(std::span<const std::int16_t> samples) {
    std::uint32_t c = crc_;
    for (const std::int16_t sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        c = kTable[(c ^ value) & 0xff] ^ (c >> 8);
        c = kTable[(c ^ (value >> 8)) & 0xff] ^ (c >> 8);
    }
    crc_ = c;
}

AccurateRip::AccurateRip(std::int64_t pairs, bool firstTrack, bool lastTrack)
    : from_(firstTrack ? kSkippedPairs : 1),
      to_(static_cast<std::uint64_t>(pairs) - (lastTrack ? kSkippedPairs : 0)) {
    if (pairs < static_cast<std::int64_t>(lastTrack ? kSkippedPairs : 0)) to_ = 0;
}

void AccurateRip::Add(std::span<const std::int16_t> samples) {
    std::uint32_t v1 = v1_, low = v2Low_, high = v2High_;
    std::uint64_t at = position_;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2, ++at) {
        if (at < from_ || at > to_) continue;
        const std::uint32_t word =
            static_cast<std::uint16_t>(samples[i]) |
            static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[i + 1])) << 16;
        const auto multiplier = static_cast<std::uint32_t>(at);
        v1 += multiplier * word;
        const std::uint64_t product = static_cast<std::uint64_t>(word) * multiplier;
        low += static_cast<std::uint32_t>(product);
        high += static_cast<std::uint32_t>(product >> 32);
    }
    position_ = at;
    v1_ = v1;
    v2Low_ = low;
    v2High_ = high;
}

}  // namespace tavr::rip
