// SPDX-License-Identifier: BSD-2-Clause-Patent
// A memory-mapped flash part inside the flash window, answering its command
// sequences: the JEDEC unlock sequence (0xAA, 0x55, 0x90; 0xF0 leaves ID mode)
// or the single-command ID mode (0x90; 0xFF back to read-array). In ID mode
// the part's first two bytes read as its ID word; otherwise reads show the
// window's contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "Core/RecordLog.h"

namespace emu {

enum class MappedCommandSet { Jedec, SingleCommand };

class MappedFlashPart {
 public:
  // Base and Size: where the part sits (processor addresses); Contents: its bytes.
  MappedFlashPart(std::string Name, MappedCommandSet Commands, uint16_t IdWord, uint64_t Base, uint32_t Size,
                  uint64_t CommandAddress1, uint64_t CommandAddress2, const uint8_t *Contents);

  const std::string &Name() const { return mName; }
  uint64_t Base() const { return mBase; }
  uint32_t Size() const { return mSize; }
  bool InIdMode() const { return mState == State::IdMode; }

  uint64_t Read(uint64_t Address, unsigned Width);
  void Write(uint64_t Address, unsigned Width, uint64_t Value);

  // Every write as (address, value), in order.
  struct Command {
    uint64_t Address;
    uint8_t Value;
  };
  const std::vector<Command> &Commands() const { return mCommands; }

 private:
  enum class State { ReadArray, Unlock1, Unlock2, IdMode };
  uint8_t ByteAt(uint64_t Address) const;

  std::string mName;
  MappedCommandSet mCommandSet;
  uint16_t mIdWord;
  uint64_t mBase;
  uint32_t mSize;
  uint64_t mCommand1;
  uint64_t mCommand2;
  const uint8_t *mContents;
  State mState = State::ReadArray;
  RecordLog<Command> mCommands;
};

}  // namespace emu
