// Raw mode-1 sectors: sync, header, user data, and codes that a drive would accept.
#include "mkdisc/DataSector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace tavr::mkdisc {
namespace {

using Sector = std::array<std::uint8_t, kSectorBytes>;

Sector SectorAt(std::int32_t lsn) {
    Sector sector{};
    FillDataSector(lsn, sector);
    return sector;
}

struct HeaderCase {
    std::int32_t lsn;
    std::array<std::uint8_t, 3> msf;  // BCD minutes, seconds, frames on the disc
};

class DataSectorHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DataSectorHeader, SyncPatternAndAddressOfTheSector) {
    Sector sector = SectorAt(GetParam().lsn);
    const std::array<std::uint8_t, 12> sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_TRUE(std::equal(sync.begin(), sync.end(), sector.begin()));
    EXPECT_EQ(sector[12], GetParam().msf[0]);
    EXPECT_EQ(sector[13], GetParam().msf[1]);
    EXPECT_EQ(sector[14], GetParam().msf[2]);
    EXPECT_EQ(sector[15], 1);  // mode 1
    // Eight reserved zero bytes between the error detection code and the parity.
    for (int i = 0x814; i < 0x81C; ++i)
        EXPECT_EQ(sector[static_cast<std::size_t>(i)], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Addresses, DataSectorHeader,
                         ::testing::Values(HeaderCase{0, {0x00, 0x02, 0x00}},
                                           HeaderCase{74, {0x00, 0x02, 0x74}},
                                           HeaderCase{4500, {0x01, 0x02, 0x00}},
                                           HeaderCase{449849, {0x99, 0x59, 0x74}}));

// CRC-32 with the polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bit by bit: an
// implementation independent of the generator's tables.
std::uint32_t BitwiseEdc(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

TEST(DataSector, ErrorDetectionCodeCoversSyncHeaderAndData) {
    for (std::int32_t lsn : {0, 1, 300, 12345}) {
        Sector sector = SectorAt(lsn);
        std::uint32_t stored = sector[0x810] | sector[0x811] << 8 | sector[0x812] << 16 |
                               static_cast<std::uint32_t>(sector[0x813]) << 24;
        EXPECT_EQ(stored, BitwiseEdc(sector.data(), 0x810)) << lsn;
        EXPECT_EQ(stored, DataSectorEdc(std::span(sector).first(0x810))) << lsn;
    }
}

// Multiplication in GF(2^8) with the polynomial of the sector codes, x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0, x = a;
    for (; b; b >>= 1) {
        if (b & 1) product ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x11D;
    }
    return static_cast<std::uint8_t>(product);
}

// A codeword of the sector's Reed-Solomon codes has both syndromes zero: the plain sum of its
// bytes and the sum weighted with powers of alpha = 2, highest power first.
bool IsCodeword(const std::vector<std::uint8_t>& word) {
    std::uint8_t plain = 0, weighted = 0;
    for (std::uint8_t byte : word) {
        plain ^= byte;
        weighted = static_cast<std::uint8_t>(Multiply(weighted, 2) ^ byte);
    }
    return plain == 0 && weighted == 0;
}

TEST(DataSector, ParityBytesMakeEveryRowAndDiagonalACodeword) {
    Sector sector = SectorAt(777);
    const std::uint8_t* base = sector.data() + 12;
    // P: 86 columns of 24 bytes of header and data plus 2 parity bytes, 86 bytes apart.
    for (int column = 0; column < 86; ++column) {
        std::vector<std::uint8_t> word;
        for (int k = 0; k < 26; ++k)
            word.push_back(base[column + 86 * k]);
        EXPECT_TRUE(IsCodeword(word)) << "P column " << column;
    }
    // Q: 52 diagonals of 43 bytes (header, data and P parity) plus 2 parity bytes.
    for (int diagonal = 0; diagonal < 52; ++diagonal) {
        std::vector<std::uint8_t> word;
        int index = (diagonal / 2) * 86 + (diagonal % 2);
        for (int k = 0; k < 43; ++k) {
            word.push_back(base[index]);
            index = (index + 88) % (52 * 43);
        }
        word.push_back(base[52 * 43 + diagonal]);
        word.push_back(base[52 * 43 + 52 + diagonal]);
        EXPECT_TRUE(IsCodeword(word)) << "Q diagonal " << diagonal;
    }
    // A damaged byte is no longer a codeword: the check above has teeth.
    Sector damaged = sector;
    damaged[100] ^= 0x40;
    std::vector<std::uint8_t> word;
    for (int k = 0; k < 26; ++k)
        word.push_back(damaged[12 + (100 - 12) % 86 + 86 * k]);
    EXPECT_FALSE(IsCodeword(word));
}

TEST(DataSector, UserDataIsLabelledAndDiffersFromSectorToSector) {
    Sector a = SectorAt(42), b = SectorAt(43);
    std::string label(reinterpret_cast<const char*>(a.data() + kUserDataOffset), 22);
    EXPECT_EQ(label, "TAVRINE DATA SECTOR 42");
    EXPECT_FALSE(std::equal(a.begin() + kUserDataOffset + 64,
                            a.begin() + kUserDataOffset + kUserDataBytes,
                            b.begin() + kUserDataOffset + 64));
    EXPECT_EQ(SectorAt(42), a);
}

}  // namespace
}  // namespace tavr::mkdisc
