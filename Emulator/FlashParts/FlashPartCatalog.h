// SPDX-License-Identifier: BSD-2-Clause-Patent
// Built-in flash parts of different makers, sizes and types, and the PCD
// candidate values (descriptor, type data, two names) that describe a part to
// the driver's detection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct FlashPartModel {
  std::string Name;
  std::string Maker;
  uint8_t Type;  // 0-3: JEDEC mapped, single-command mapped, mapped without ID, SPI
  uint32_t Id;   // SPI: ID bytes as the data register holds them; mapped: the ID word
  uint32_t Size;
  uint16_t BlockSize;  // units of 256 bytes
  uint16_t BlockCount;
  // SPI parts.
  std::vector<uint8_t> IdBytes;
  uint8_t OpcodeMenu[8];
  uint16_t OpcodeTypes;
  uint8_t PrefixOpcodes[2];
  bool WriteStatusRequired;
  bool Write64Bytes;
  uint8_t IdByteCount;
  bool NoWriteEnableDerivation;
  uint32_t EraseBlockSize;
  // Memory-mapped parts: processor addresses.
  uint64_t Base;
  uint64_t IdAddress;
  uint64_t CommandAddress1;
  uint64_t CommandAddress2;
};

// In the order the default candidate set lists them.
const std::vector<FlashPartModel> &BuiltInFlashParts();
// Null for an unknown name.
const FlashPartModel *FindFlashPart(const std::string &Name);
// An SPI candidate that accepts any fitted SPI part (ID 0x12345678); not in the built-in list.
FlashPartModel AnySpiPart(uint16_t BlockSize = 0x100, uint16_t BlockCount = 0x80);

struct FlashCandidateValues {
  std::vector<uint8_t> Descriptor;  // 16 bytes
  std::vector<uint8_t> TypeData;    // 40 bytes (SPI) or 28 (mapped)
  std::vector<uint8_t> Name1;       // the part's name, unterminated
  std::vector<uint8_t> Name2;       // its maker
};
FlashCandidateValues MakeCandidateValues(const FlashPartModel &Part);

}  // namespace emu
