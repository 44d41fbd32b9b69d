// SPDX-License-Identifier: BSD-2-Clause-Patent
// Register semantics and cycles of the emulated SPI flash controller.
#include "Spi/SpiControllerModel.h"

#include <cstdio>
#include <cstring>

namespace emu {

namespace {
// Register offsets from the SPI base.
constexpr uint32_t kBfpr = 0x00;
constexpr uint32_t kHsfc = 0x06;
constexpr uint32_t kFaddr = 0x08;
constexpr uint32_t kFdata0 = 0x10;
constexpr uint32_t kPr0 = 0x74;  // PR0-PR4, 32 bits each
constexpr unsigned kProtectedRanges = 5;
constexpr uint32_t kSsfs = 0x90;
constexpr uint32_t kSsfc = 0x91;
constexpr uint32_t kPreop = 0x94;
constexpr uint32_t kOptype = 0x96;
constexpr uint32_t kOpmenu = 0x98;
constexpr uint32_t kFdoc = 0xB0;
constexpr uint32_t kFdod = 0xB4;
constexpr uint32_t kUvscc = 0xC8;

constexpr uint8_t kSsfsInProgress = 0x01;
constexpr uint8_t kSsfsDone = 0x04;
constexpr uint8_t kSsfsCycleError = 0x08;
constexpr uint8_t kSsfsEndBits = 0x1C;
constexpr uint8_t kHsfsEndBits = 0x07;
constexpr uint8_t kHsfsInProgress = 0x20;
constexpr uint8_t kHsfsDescriptorValidHigh = 0x40;  // bit 14, in the high byte
constexpr uint8_t kHsfsLockDownHigh = 0x80;         // bit 15 (FLOCKDN), in the high byte
constexpr uint8_t kLvsccLockByte2 = 0x80;           // bit 23 (VCL), in byte 2
constexpr uint32_t kPrWriteProtect = 0x80000000;
constexpr uint32_t kPrReadProtect = 0x00008000;

constexpr uint32_t kSignature = 0x0FF0A55A;

bool Covers(uint32_t Offset, unsigned Width, uint32_t Register) {
  return Register >= Offset && Register < Offset + Width;
}

bool Within(uint32_t Offset, uint32_t First, uint32_t Bytes) { return Offset >= First && Offset < First + Bytes; }
}  // namespace

std::string FormatSpiAccess(const SpiAccess &Access) {
  char Line[64];
  std::snprintf(Line, sizeof(Line), "%-5s %2u 0x%02X 0x%0*X", Access.Write ? "write" : "read", Access.Width,
                Access.Offset, (int)(Access.Width / 4), Access.Value);
  return Line;
}

SpiController::SpiController(uint8_t *Registers, const ChipsetGeneration &Generation)
    : mRegs(Registers), mGeneration(&Generation) {
  std::memset(mRegs, 0, kRegisterBytes);
  SetDescriptor(mDescriptor);
}

uint32_t SpiController::Register32(uint32_t Offset) const {
  uint32_t Value;
  std::memcpy(&Value, mRegs + Offset, sizeof(Value));
  return Value;
}

uint16_t SpiController::Register16(uint32_t Offset) const {
  uint16_t Value;
  std::memcpy(&Value, mRegs + Offset, sizeof(Value));
  return Value;
}

void SpiController::Store32(uint32_t Offset, uint32_t Value) { std::memcpy(mRegs + Offset, &Value, sizeof(Value)); }

void SpiController::SetDescriptor(const SpiDescriptor &Descriptor) {
  mDescriptor = Descriptor;
  // Bits past the generation's region fields are reserved and read 0.
  uint32_t Field = (1U << mGeneration->RegionBits) - 1;
  mDescriptor.Bfpr &= Field | Field << 16;
  Store32(kBfpr, Descriptor.Valid ? mDescriptor.Bfpr : 0);
  if (Descriptor.Valid) {
    mRegs[kHsfs + 1] |= kHsfsDescriptorValidHigh;
  } else {
    mRegs[kHsfs + 1] &= (uint8_t)~kHsfsDescriptorValidHigh;
  }
  RefreshObservedDword();
}

void SpiController::SetSoftwareStatus(uint8_t Ssfs) { mRegs[kSsfs] = Ssfs; }

void SpiController::SetHardwareStatus(uint16_t Hsfs) { mRegs[kHsfs] = (uint8_t)Hsfs; }

// Unstuck, only a cycle that was really started stays in progress.
void SpiController::SetStuckBusy(bool Stuck) {
  mStuckBusy = Stuck;
  if (Stuck) {
    mRegs[kSsfs] |= kSsfsInProgress;
    mRegs[kHsfs] |= kHsfsInProgress;
    return;
  }
  if (!mPending || mPendingHardware) {
    mRegs[kSsfs] &= (uint8_t)~kSsfsInProgress;
  }
  if (!mPending || !mPendingHardware) {
    mRegs[kHsfs] &= (uint8_t)~kHsfsInProgress;
  }
}

void SpiController::Reset() {
  mRegs[kHsfs + 1] &= (uint8_t)~kHsfsLockDownHigh;
  std::memset(mRegs + kLvscc, 0, 8);
  std::memset(mRegs + kPr0, 0, 4 * kProtectedRanges);
  std::memset(mRegs + kPreop, 0, 12);
}

void SpiController::SetGeneration(const ChipsetGeneration &Generation) {
  mGeneration = &Generation;
  SetDescriptor(mDescriptor);
}

void SpiController::ProgramMenu(const SpiOpcodeMenu &Menu) {
  Write(kPreop, 2, Menu.Prefixes);
  Write(kOptype, 2, Menu.Types);
  for (unsigned Entry = 0; Entry < 8; Entry++) {
    Write(kOpmenu + Entry, 1, Menu.Opcodes[Entry]);
  }
}

void SpiController::LockDown(const SpiOpcodeMenu &Menu) {
  ProgramMenu(Menu);
  Write(kHsfs, 2, (uint32_t)kHsfsLockDownHigh << 8);
}

void SpiController::LockComponentCapabilities(uint32_t Lvscc, uint32_t Uvscc) {
  Write(kUvscc, 4, Uvscc);
  Write(kLvscc, 4, Lvscc | (uint32_t)kLvsccLockByte2 << 16);
}

void SpiController::SetProtectedRange(unsigned Index, uint32_t Base, uint32_t Limit, bool WriteProtect,
                                      bool ReadProtect) {
  uint32_t Field = (1U << mGeneration->RegionBits) - 1;
  uint32_t Value = ((Base >> 12) & Field) | ((Limit >> 12) & Field) << 16;
  Value |= (WriteProtect ? kPrWriteProtect : 0) | (ReadProtect ? kPrReadProtect : 0);
  Write(kPr0 + 4 * Index, 4, Value);
}

bool SpiController::Protected(uint32_t Address, bool Write) const {
  uint32_t Field = (1U << mGeneration->RegionBits) - 1;
  for (unsigned Index = 0; Index < kProtectedRanges; Index++) {
    uint32_t Range = Register32(kPr0 + 4 * Index);
    uint32_t Base = (Range & Field) << 12;
    uint32_t Limit = ((Range >> 16) & Field) << 12 | 0xFFF;
    if ((Range & (Write ? kPrWriteProtect : kPrReadProtect)) != 0 && Address >= Base && Address <= Limit) {
      return true;
    }
  }
  return false;
}

uint32_t SpiController::DescriptorDword(uint32_t Section, uint32_t Index) const {
  if (!mDescriptor.Valid) {
    return 0xFFFFFFFF;
  }
  switch (Section) {
    case 0:  // map: signature, then the component count with the section bases
      if (Index == 0) {
        return kSignature;
      }
      if (Index == 1) {
        return ((mDescriptor.ComponentCount - 1) & 0x3) << 8 | 0x03;
      }
      return Index == 2 ? 0x00000004U : 0xFFFFFFFF;
    case 1: {  // components: the two density fields, side by side
      if (Index != 0) {
        return 0;
      }
      if (mDescriptor.ComponentDword0) {
        return *mDescriptor.ComponentDword0;
      }
      unsigned Bits = mGeneration->DensityBits;
      uint32_t Field = (1U << Bits) - 1;
      return (mDescriptor.Density1 & Field) | (mDescriptor.Density2 & Field) << Bits;
    }
    case 2:  // regions: descriptor, BIOS, then unused
      return Index == 0 ? 0x00000000U : Index == 1 ? mDescriptor.Bfpr : 0x00007FFFU;
    case 3:  // masters
      return Index == 0 ? mDescriptor.MasterDword0 : 0;
    default:
      return 0xFFFFFFFF;
  }
}

void SpiController::RefreshObservedDword() {
  uint32_t Control = Register32(kFdoc);
  Store32(kFdod, DescriptorDword((Control >> 12) & 0x7, (Control >> 2) & 0x3FF));
}

void SpiController::PollStatus(bool Hardware) {
  if (!mPending || mPendingHardware != Hardware || mStuckBusy) {
    return;
  }
  if (mPollsLeft > 0) {
    mPollsLeft--;
    return;
  }
  mPending = false;
  if (Hardware) {
    mRegs[kHsfs] = (uint8_t)((mRegs[kHsfs] & ~kHsfsInProgress) | (mPendingEnd >> 2));
  } else {
    mRegs[kSsfs] = (uint8_t)((mRegs[kSsfs] & ~kSsfsInProgress) | mPendingEnd);
  }
}

uint64_t SpiController::Read(uint32_t Offset, unsigned Width) {
  if (Covers(Offset, Width, kSsfs)) {
    PollStatus(false);
  }
  if (Covers(Offset, Width, kHsfs)) {
    PollStatus(true);
  }
  uint64_t Value = 0;
  std::memcpy(&Value, mRegs + Offset, Width);
  mTrace.push_back({false, Width * 8, Offset, (uint32_t)Value});
  return Value;
}

void SpiController::WriteByte(uint32_t Offset, uint8_t Value) {
  if (Offset < kHsfs || Within(Offset, kFdod, 4)) {
    return;  // BFPR and FDOD are read-only
  }
  if (LockedDown() && (Within(Offset, kPreop, 12) || Within(Offset, kPr0, 4 * kProtectedRanges))) {
    return;
  }
  if (CapabilitiesLocked() && Within(Offset, kLvscc, 8)) {
    return;
  }
  if (Offset == kHsfs) {
    mRegs[Offset] &= (uint8_t) ~(Value & kHsfsEndBits);
  } else if (Offset == kHsfs + 1) {
    mRegs[Offset] |= Value & kHsfsLockDownHigh;  // descriptor valid is read-only
  } else if (Offset == kSsfs) {
    mRegs[Offset] &= (uint8_t) ~(Value & kSsfsEndBits);
  } else {
    mRegs[Offset] = Value;
  }
}

void SpiController::Write(uint32_t Offset, unsigned Width, uint64_t Value) {
  mTrace.push_back({true, Width * 8, Offset, (uint32_t)Value});
  for (unsigned Index = 0; Index < Width; Index++) {
    WriteByte(Offset + Index, (uint8_t)(Value >> (8 * Index)));
  }
  if (Covers(Offset, Width, kFdoc) || Covers(Offset, Width, kFdoc + 1)) {
    RefreshObservedDword();
  }
  if (Covers(Offset, Width, kHsfc) && (mRegs[kHsfc] & 0x01) != 0) {
    mRegs[kHsfc] &= (uint8_t)~0x01;
    RunHardwareCycle();
  }
  if (Covers(Offset, Width, kSsfc) && (mRegs[kSsfc] & 0x02) != 0) {
    mRegs[kSsfc] &= (uint8_t)~0x02;
    RunSoftwareCycle();
  }
}

void SpiController::StartCycle(bool Hardware, uint8_t EndBits) {
  if (mForcedEnd) {
    EndBits = *mForcedEnd;
    mForcedEnd.reset();
  }
  mPending = true;
  mPendingHardware = Hardware;
  mPollsLeft = mBusyPolls;
  mPendingEnd = EndBits;
  if (Hardware) {
    mRegs[kHsfs] |= kHsfsInProgress;
  } else {
    mRegs[kSsfs] |= kSsfsInProgress;
  }
  if (mBusyPolls == 0 && !mStuckBusy) {
    mPollsLeft = 0;
    PollStatus(Hardware);
  }
}

void SpiController::RunSoftwareCycle() {
  mSoftwareCycles++;
  uint16_t Control = Register16(kSsfc);
  unsigned Entry = (Control >> 4) & 0x7;
  bool Prefix1 = (Control & 0x0008) != 0;
  bool Atomic = (Control & 0x0004) != 0;
  unsigned Count = ((Control >> 8) & 0x3F) + 1;
  bool DataCycle = (Control & 0x4000) != 0;
  uint8_t Opcode = mRegs[kOpmenu + Entry];
  unsigned Type = (Register16(kOptype) >> (2 * Entry)) & 0x3;  // bit 0 write, bit 1 address
  bool Write = (Type & 1) != 0;
  uint32_t Address = (Type & 2) != 0 ? Register32(kFaddr) & 0x01FFFFFF : 0;

  if ((Type & 2) != 0 && Protected(Address, Write)) {
    StartCycle(false, kSsfsCycleError);
    return;
  }
  if (mPart) {
    if (Atomic) {
      mPart->Run(mRegs[kPreop + (Prefix1 ? 1 : 0)], 0, true, nullptr, 0);
    }
    mPart->Run(Opcode, Address, Write, DataCycle ? mRegs + kFdata0 : nullptr, DataCycle ? Count : 0);
  } else if (DataCycle && !Write) {
    std::memset(mRegs + kFdata0, 0xFF, Count);  // nothing drives the data line
  }
  StartCycle(false, kSsfsDone);
}

void SpiController::RunHardwareCycle() {
  mHardwareCycles++;
  uint16_t Control = Register16(kHsfc);
  unsigned Kind = (Control >> 1) & 0x3;  // 0 read, 2 write, 3 4 KiB erase
  unsigned Count = ((Control >> 8) & 0x3F) + 1;
  uint32_t Address = Register32(kFaddr) & 0x01FFFFFF;
  uint8_t End = kSsfsDone;
  if (!mPart || Kind == 1 || Address >= mPart->Size() || Protected(Address, Kind != 0)) {
    End = 0x08;  // cycle error
  } else if (Kind == 0) {
    mPart->Run(0x03, Address, false, mRegs + kFdata0, Count);
  } else {
    mPart->Run(0x06, 0, true, nullptr, 0);
    if (Kind == 2) {
      mPart->Run(0x02, Address, true, mRegs + kFdata0, Count);
    } else {
      mPart->Run(0x20, Address, true, nullptr, 0);
    }
  }
  StartCycle(true, End);
}

}  // namespace emu
