// SPDX-License-Identifier: BSD-2-Clause-Patent
// Opcode behaviour of the emulated serial flash part.
#include "FlashParts/SpiFlashPart.h"

#include <utility>

namespace emu {

namespace {
constexpr uint8_t kStatusWriteEnable = 0x02;
}

SpiFlashPart::SpiFlashPart(std::string Name, std::vector<uint8_t> IdBytes, uint32_t Size)
    : mName(std::move(Name)), mIdBytes(std::move(IdBytes)), mSize(Size == 0 ? 1 : Size) {}

uint8_t SpiFlashPart::Read(uint32_t Address) const {
  auto It = mContents.find(Address % mSize);
  return It == mContents.end() ? 0xFF : It->second;
}

void SpiFlashPart::Erase(uint32_t Address, uint32_t Bytes) {
  uint32_t Start = (Address % mSize) & ~(Bytes - 1);
  mContents.erase(mContents.lower_bound(Start), mContents.lower_bound(Start + Bytes));
}

void SpiFlashPart::Run(uint8_t Opcode, uint32_t Address, bool Write, uint8_t *Data, unsigned Count) {
  mOpcodeLog.push_back(Opcode);
  auto Answer = [&](auto ByteAt) {
    if (!Write) {
      for (unsigned Index = 0; Index < Count; Index++) {
        Data[Index] = ByteAt(Index);
      }
    }
  };
  switch (Opcode) {
    case 0x9F:  // JEDEC read ID: maker, type, capacity, then the bus idles
      Answer([&](unsigned I) { return I < mIdBytes.size() ? mIdBytes[I] : (uint8_t)0xFF; });
      return;
    case 0x90:  // read manufacturer and device ID: maker, then the capacity byte
    case 0xAB:  // release from power-down with device ID
      Answer([&](unsigned I) -> uint8_t {
        if (mIdBytes.empty()) {
          return 0xFF;
        }
        uint8_t Device = mIdBytes.back();
        if (Opcode == 0xAB) {
          return Device;
        }
        return (I + (Address & 1)) % 2 == 0 ? mIdBytes[0] : Device;
      });
      return;
    case 0x03:  // read data
    case 0x0B:
      Answer([&](unsigned I) { return Read(Address + I); });
      return;
    case 0x05:  // read status
      Answer([&](unsigned) { return mStatus; });
      return;
    case 0x06:  // write enable
    case 0x50:  // enable write status
      mStatus |= kStatusWriteEnable;
      return;
    case 0x04:  // write disable
      mStatus &= (uint8_t)~kStatusWriteEnable;
      return;
    case 0x01:  // write status
      if (WriteEnabled() && Write && Count > 0) {
        mStatus = (uint8_t)(Data[0] & 0xFC);
      }
      mStatus &= (uint8_t)~kStatusWriteEnable;
      return;
    case 0x02:  // page program: can only clear bits
      if (WriteEnabled() && Write) {
        for (unsigned Index = 0; Index < Count; Index++) {
          uint32_t At = Address + Index;
          Store(At, (uint8_t)(Read(At) & Data[Index]));
        }
      }
      mStatus &= (uint8_t)~kStatusWriteEnable;
      return;
    case 0x20:  // 4 KiB sector erase
    case 0xD8:  // 64 KiB block erase
    case 0xC7:  // chip erase
    case 0x60:
      if (WriteEnabled()) {
        if (Opcode == 0x20) {
          Erase(Address, 0x1000);
        } else if (Opcode == 0xD8) {
          Erase(Address, 0x10000);
        } else {
          mContents.clear();
        }
      }
      mStatus &= (uint8_t)~kStatusWriteEnable;
      return;
    default:
      Answer([](unsigned) { return (uint8_t)0xFF; });
      return;
  }
}

}  // namespace emu
