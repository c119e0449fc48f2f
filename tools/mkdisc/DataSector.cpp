/*
 * Builds raw mode-1 sectors. FillDataSector clears the buffer and writes the sync pattern, a BCD
 * minute-second-frame header and a per-address user-data pattern, then the EDC and the P and Q
 * parity blocks. The EDC and the parity both read lookup tables that LookUp builds once, on first
 * use. The order of these steps matters: P covers the EDC bytes, and Q covers the P bytes.
 */
#include "mkdisc/DataSector.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tavr::mkdisc {

namespace {

constexpr int kFramesPerSecond = 75;
constexpr int kLeadInFrames = 150;
constexpr int kEdcOffset = 0x810;
constexpr int kParityPOffset = 0x81C;
constexpr int kParityQOffset = 0x8C8;

// forward[i] is i times x; backward[v] is the i for which i ^ forward[i] equals v, so it undoes
// multiplication by (x + 1); edc is the byte-at-a-time table for the right-shifting CRC used by
// DataSectorEdc.
struct Tables {
    std::array<std::uint8_t, 256> forward{};
    std::array<std::uint8_t, 256> backward{};
    std::array<std::uint32_t, 256> edc{};

    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Multiplication by x in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1.
            std::uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            forward[i] = static_cast<std::uint8_t>(j);
            backward[i ^ j] = static_cast<std::uint8_t>(i);
            std::uint32_t crc = i;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
            edc[i] = crc;
        }
    }
};

// The function-local static is built once, on the first call, and C++ makes that initialization
// thread-safe.
const Tables& LookUp() {
    static const Tables tables;
    return tables;
}

// One of the two Reed-Solomon product codes (P or Q) over the header and user data.
void ComputeParity(const std::uint8_t* source, int majorCount, int minorCount, int majorStep,
                   int minorStep, std::uint8_t* target) {
    const Tables& t = LookUp();
    int size = majorCount * minorCount;
    for (int major = 0; major < majorCount; ++major) {
        // Each column starts at byte (major & 1) of word (major >> 1). For P (majorStep 2) this is
        // simply byte major; for Q (majorStep 86), majors 0, 1, 2 and 3 start at bytes 0, 1, 86
        // and 87.
        int index = (major >> 1) * majorStep + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (int minor = 0; minor < minorCount; ++minor) {
            std::uint8_t value = source[index];
            index += minorStep;
            // Only Q wraps, which lets its diagonals run on past the end of the block. P's last
            // read, 85 + 23 * 86 = 2063, stays below its size of 2064.
            if (index >= size) index -= size;
            a ^= value;
            b ^= value;
            a = t.forward[a];
        }
        // a holds the bytes weighted by powers of x and b their plain XOR; this step solves the
        // two sums for the two check bytes.
        a = t.backward[t.forward[a] ^ b];
        target[major] = a;
        // Check bytes go to major and major + majorCount. P therefore fills 172 bytes (0x81C to
        // 0x8C8) and Q 104 bytes (0x8C8 to the sector's end at 2352).
        target[major + majorCount] = a ^ b;
    }
}

// Packs a two-digit number into nibbles: 37 becomes 0x37.
std::uint8_t Bcd(int value) {
    return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10));
}

}  // namespace

// The CRC starts from 0 and gets no final XOR; callers store the result low byte first.
std::uint32_t DataSectorEdc(std::span<const std::uint8_t> bytes) {
    const Tables& t = LookUp();
    std::uint32_t crc = 0;
    for (std::uint8_t byte : bytes)
        crc = (crc >> 8) ^ t.edc[(crc ^ byte) & 0xFF];
    return crc;
}

void FillDataSector(std::int32_t lsn, std::span<std::uint8_t, kSectorBytes> sector) {
    // The zeroing matters: the eight bytes after the EDC must be 0, because P parity reads them.
    std::memset(sector.data(), 0, sector.size());
    // Sync pattern: 00, ten times FF, 00.
    std::memset(sector.data() + 1, 0xFF, 10);
    // The header holds the absolute address, lead-in included. For lsn 4500 the address is 4650,
    // so the header reads 01:02:00.
    int address = lsn + kLeadInFrames;
    sector[12] = Bcd(address / (60 * kFramesPerSecond));
    sector[13] = Bcd(address / kFramesPerSecond % 60);
    sector[14] = Bcd(address % kFramesPerSecond);
    sector[15] = 1;  // mode 1

    std::uint8_t* data = sector.data() + kUserDataOffset;
    char label[40];
    int length =
        std::snprintf(label, sizeof label, "TAVRINE DATA SECTOR %d", static_cast<int>(lsn));
    std::memcpy(data, label, static_cast<std::size_t>(length));
    // The seed depends only on lsn, so the same sector always gets the same bytes.
    std::uint32_t state = static_cast<std::uint32_t>(lsn) * 2654435761u ^ 0x9E3779B9u;
    for (int i = length; i < kUserDataBytes; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<std::uint8_t>(state >> 24);
    }

    // The EDC covers bytes 0 to 0x80F: the sync, the header and the user data.
    std::uint32_t edc = DataSectorEdc(sector.first(kEdcOffset));
    for (int i = 0; i < 4; ++i)
        sector[kEdcOffset + i] = static_cast<std::uint8_t>(edc >> (8 * i));
    // P runs over 86 columns of 24 bytes, header through reserved bytes.
    ComputeParity(sector.data() + 12, 86, 24, 2, 86, sector.data() + kParityPOffset);
    // Q runs over 52 diagonals of 43 bytes, which also covers the P bytes just written.
    ComputeParity(sector.data() + 12, 52, 43, 86, 88, sector.data() + kParityQOffset);
}

}  // namespace tavr::mkdisc
