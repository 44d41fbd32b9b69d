// SPDX-License-Identifier: BSD-2-Clause-Patent
// Command-sequence state machines of the emulated memory-mapped flash parts.
#include "FlashParts/MappedFlashPart.h"

#include <utility>

namespace emu {

// Models a mapped part whose reads depend on the commands written before them. Write logs the low
// byte of each write and moves mState; Read assembles its value from ByteAt, which shows the ID
// word in ID mode and mContents otherwise. Contents is borrowed, so it must outlive the part, and
// addresses must lie within the part because offsets are not checked.
MappedFlashPart::MappedFlashPart(std::string Name, MappedCommandSet Commands, uint16_t IdWord, uint64_t Base,
                                 uint32_t Size, uint64_t CommandAddress1, uint64_t CommandAddress2,
                                 const uint8_t *Contents)
    : mName(std::move(Name)),
      mCommandSet(Commands),
      mIdWord(IdWord),
      mBase(Base),
      mSize(Size),
      mCommand1(CommandAddress1),
      mCommand2(CommandAddress2),
      mContents(Contents) {}

uint8_t MappedFlashPart::ByteAt(uint64_t Address) const {
  uint64_t Offset = Address - mBase;
  // The ID word reads low byte first: for 0x5ABF, offset 0 gives 0xBF and offset 1 gives 0x5A.
  // Later offsets still show the contents.
  if (mState == State::IdMode && Offset < 2) {
    return (uint8_t)(mIdWord >> (8 * Offset));
  }
  return mContents[Offset];
}

uint64_t MappedFlashPart::Read(uint64_t Address, unsigned Width) {
  uint64_t Value = 0;
  for (unsigned Index = 0; Index < Width; Index++) {
    Value |= (uint64_t)ByteAt(Address + Index) << (8 * Index);
  }
  return Value;
}

void MappedFlashPart::Write(uint64_t Address, unsigned Width, uint64_t Value) {
  uint8_t Byte = (uint8_t)Value;  // the parts latch the low byte of a bus write
  mCommands.push_back({Address, Byte});
  // This command set ignores the address, and other byte values leave the state alone.
  if (mCommandSet == MappedCommandSet::SingleCommand) {
    if (Byte == 0x90) {
      mState = State::IdMode;
    } else if (Byte == 0xFF) {
      mState = State::ReadArray;
    }
    return;
  }
  if (Byte == 0xF0) {
    mState = State::ReadArray;
    return;
  }
  // Each step needs the right state, address and byte. A repeated 0xAA in Unlock1 drops back to
  // ReadArray instead of counting as a new first step. Once in ID mode, only 0xF0 leaves it.
  if (mState == State::ReadArray && Address == mCommand1 && Byte == 0xAA) {
    mState = State::Unlock1;
  } else if (mState == State::Unlock1 && Address == mCommand2 && Byte == 0x55) {
    mState = State::Unlock2;
  } else if (mState == State::Unlock2 && Address == mCommand1 && Byte == 0x90) {
    mState = State::IdMode;
  } else if (mState != State::IdMode) {
    mState = State::ReadArray;  // a broken sequence starts over
  }
}

}  // namespace emu
