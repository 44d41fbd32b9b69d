// SPDX-License-Identifier: BSD-2-Clause-Patent
// A serial flash part as the SPI controller sees it: opcodes in, bytes out.
// It answers the identification opcodes with its ID bytes and keeps sparse
// contents (erased bytes read 0xFF) with status, write enable and the
// program/erase opcodes, so that cycles a driver runs have visible effects.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "Core/RecordLog.h"

namespace emu {

class SpiFlashPart {
 public:
  SpiFlashPart(std::string Name, std::vector<uint8_t> IdBytes, uint32_t Size);

  const std::string &Name() const { return mName; }
  const std::vector<uint8_t> &IdBytes() const { return mIdBytes; }
  uint32_t Size() const { return mSize; }

  // One opcode with its address (when the opcode type sends one) and Count
  // data bytes: read into Data, or written from it. Unknown opcodes leave a
  // read as the idle bus shows it (0xFF) and change nothing.
  void Run(uint8_t Opcode, uint32_t Address, bool Write, uint8_t *Data, unsigned Count);

  uint8_t Read(uint32_t Address) const;
  void Store(uint32_t Address, uint8_t Value) { mContents[Address % mSize] = Value; }
  uint8_t StatusRegister() const { return mStatus; }
  bool WriteEnabled() const { return (mStatus & 0x02) != 0; }
  // Opcodes in the order they arrived.
  const std::vector<uint8_t> &OpcodeLog() const { return mOpcodeLog; }

 private:
  void Erase(uint32_t Address, uint32_t Bytes);

  std::string mName;
  std::vector<uint8_t> mIdBytes;
  uint32_t mSize;
  uint8_t mStatus = 0;
  std::map<uint32_t, uint8_t> mContents;
  RecordLog<uint8_t> mOpcodeLog;
};

}  // namespace emu
