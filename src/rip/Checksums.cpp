/*
 * Computes the rip checks step by step. Crc32 runs the reflected CRC-32 over the samples'
 * little-endian bytes, eight bytes per step, through tables built at compile time. AccurateRip
 * adds up the v1 and v2 sums over 1-based sample-pair positions and skips the ranges set at
 * construction. Both keep their running state between Add calls, so a track can be fed in blocks
 * that keep pairs whole.
 */
#include "rip/Checksums.h"

#include <array>
#include <bit>
#include <vector>

namespace tavr::rip {

namespace {

// Eight tables, so that eight bytes are taken in one step ("slicing by eight"): the CRC of a
// whole disc is otherwise a sixth of a rip's CPU time.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    // t[0] is the byte-at-a-time table for the reflected polynomial 0xedb88320.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (std::size_t k = 1; k < 8; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    return t;
}

constexpr Tables kTables = MakeTables();
// Five sectors of 588 sample pairs each.
constexpr std::uint64_t kSkippedPairs = 5 * 588;

}  // namespace

void Crc32::Add(std::span<const std::int16_t> samples) {
    std::uint32_t c = crc_;
    // The bytes of a WAV file: little-endian samples.
    std::vector<unsigned char> swapped;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(samples.data());
    std::size_t n = samples.size() * 2;
    // Only big-endian hosts copy; on little-endian ones the samples' memory already holds the WAV
    // byte order.
    if constexpr (std::endian::native != std::endian::little) {
        swapped.reserve(n);
        for (const std::int16_t sample : samples) {
            const auto value = static_cast<std::uint16_t>(sample);
            swapped.push_back(static_cast<unsigned char>(value));
            swapped.push_back(static_cast<unsigned char>(value >> 8));
        }
        p = swapped.data();
    }
    const auto& t = kTables;
    for (; n >= 8; n -= 8, p += 8) {
        // The first four bytes are folded into the running CRC and looked up in the tables for the
        // farthest positions; the last four depend only on their own values.
        const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                       std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
            t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // Fewer than eight remaining bytes are taken one at a time.
    for (; n > 0; --n, ++p)
        c = t[0][(c ^ *p) & 0xff] ^ (c >> 8);
    crc_ = c;
}

// Example: a first track of 100000 pairs takes positions 2940 through 100000; if it is also the
// last track, 2940 through 97060.
AccurateRip::AccurateRip(std::int64_t pairs, bool firstTrack, bool lastTrack)
    : from_(firstTrack ? kSkippedPairs : 1),
      to_(static_cast<std::uint64_t>(pairs) - (lastTrack ? kSkippedPairs : 0)) {
    // A last track shorter than the skipped range would make to_ wrap around; to_ = 0 then
    // excludes every position, because counting starts at 1.
    if (pairs < static_cast<std::int64_t>(lastTrack ? kSkippedPairs : 0)) to_ = 0;
}

void AccurateRip::Add(std::span<const std::int16_t> samples) {
    std::uint32_t v1 = v1_, low = v2Low_, high = v2High_;
    std::uint64_t at = position_;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2, ++at) {
        // Positions still advance for skipped pairs, so the multiplier stays each pair's place in
        // the track.
        if (at < from_ || at > to_) continue;
        // The pair's first sample fills the low 16 bits and its second the high 16.
        const std::uint32_t word =
            static_cast<std::uint16_t>(samples[i]) |
            static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[i + 1])) << 16;
        const auto multiplier = static_cast<std::uint32_t>(at);
        v1 += multiplier * word;
        // v2 adds the low and high halves of the 64-bit product, and V2 sums the two, all modulo
        // 2^32.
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
