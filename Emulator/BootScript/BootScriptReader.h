// SPDX-License-Identifier: BSD-2-Clause-Patent
// Decodes an S3 boot-script table (header, memory-write entries, terminator)
// for tests and for a person: one line per entry with its offset, opcode,
// length and, for a memory write, the width code, count, address and data.
// Decoding stops at the terminator, at an entry that would run past the given
// size, or at a zero length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct BootScriptEntry {
  uint32_t Offset = 0;
  uint16_t OpCode = 0;
  uint8_t Length = 0;
  // Header entry.
  uint32_t TableLength = 0;
  // Memory-write entry.
  uint32_t Width = 0;
  uint32_t Count = 0;
  uint64_t Address = 0;
  std::vector<uint8_t> Data;
};

struct BootScriptTable {
  std::vector<BootScriptEntry> Entries;
  bool Terminated = false;
  // Why decoding stopped early, empty when it reached the terminator.
  std::string Problem;
};

BootScriptTable DecodeBootScript(const uint8_t *Table, uint64_t Size);
std::string FormatBootScriptEntry(const BootScriptEntry &Entry);
std::string FormatBootScript(const BootScriptTable &Table);

}  // namespace emu
