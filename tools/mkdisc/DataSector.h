// Sectors of a data track as a drive reads them raw: 2352 bytes of sync pattern, header,
// 2048 bytes of user data and the error detection and correction codes of mode 1.
#pragma once

#include <cstdint>
#include <span>

namespace tavr::mkdisc {

constexpr int kSectorBytes = 2352;
constexpr int kUserDataBytes = 2048;
constexpr int kUserDataOffset = 16;

// Fills `sector` with the raw mode-1 sector at logical sector number `lsn` (sector 0 is the
// one at 00:02:00). The user data is a deterministic pattern of the address, so every sector
// differs and a test can tell a misplaced read.
void FillDataSector(std::int32_t lsn, std::span<std::uint8_t, kSectorBytes> sector);

// The error detection code of mode 1: CRC-32 over the sync, header and user data.
std::uint32_t DataSectorEdc(std::span<const std::uint8_t> bytes);

}  // namespace tavr::mkdisc
