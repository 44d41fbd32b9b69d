// SPDX-License-Identifier: BSD-2-Clause-Patent
// Routing of the driver's hardware accesses to the device models.
#include "Core/DeviceBus.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "Core/Platform.h"
#include "HexText.h"

using host::Hex;

namespace emu {

namespace {

// Takes the driver's hardware accesses through a table of plain functions and sends them to the
// device models. The table's entries recover the bus from the context pointer; the bus then looks
// for a range that holds the whole access and calls its reader or writer. The interrupt flag,
// time-stamp counter and pause use hooks instead of ranges, and the last two must be set before
// the driver uses them. An access nobody claims ends in Fatal, as does a claim that overlaps an
// earlier one.
bool ValidWidth(uint32_t Width) { return Width == 1 || Width == 2 || Width == 4; }

// The table's context is the bus it was made for.
DeviceBus &Of(VOID *Context) { return *static_cast<DeviceBus *>(Context); }

UINT64 BusMmioRead(VOID *Context, UINT64 Address, UINT32 Width) { return Of(Context).MmioRead(Address, Width); }
VOID BusMmioWrite(VOID *Context, UINT64 Address, UINT32 Width, UINT64 Value) {
  Of(Context).MmioWrite(Address, Width, Value);
}
UINT32 BusIoRead(VOID *Context, UINT16 Port, UINT32 Width) { return Of(Context).IoRead(Port, Width); }
VOID BusIoWrite(VOID *Context, UINT16 Port, UINT32 Width, UINT32 Value) { Of(Context).IoWrite(Port, Width, Value); }
BOOLEAN BusGetIf(VOID *Context) { return Of(Context).GetInterruptFlag() ? TRUE : FALSE; }
VOID BusSetIf(VOID *Context, BOOLEAN Enabled) { Of(Context).SetInterruptFlag(Enabled != FALSE); }
UINT64 BusReadTsc(VOID *Context) { return Of(Context).ReadTsc(); }
VOID BusPause(VOID *Context) { Of(Context).Pause(); }
UINT64 BusReadControlRegister(VOID *Context, UINT32 Number) { return Of(Context).ReadControlRegister(Number); }
VOID BusUseVectorUnit(VOID *Context) { Of(Context).UseVectorUnit(); }

}  // namespace

DeviceBus::DeviceBus(Platform &Owner)
    : mPlatform(Owner),
      mHostTable{this,       BusMmioRead, BusMmioWrite,           BusIoRead,       BusIoWrite, BusGetIf, BusSetIf,
                 BusReadTsc, BusPause,    BusReadControlRegister, BusUseVectorUnit} {}

DeviceBus::~DeviceBus() {
  // Pointers returned by MapFixedMemory are valid only as long as the bus lives.
  for (auto &Mapping : mFixed) {
    munmap(Mapping.first, Mapping.second);
  }
}

void DeviceBus::AddMmio(const std::string &Name, uint64_t Base, uint64_t Size, MmioReader Read, MmioWriter Write) {
  for (const MmioRange &R : mMmio) {
    // Ranges that merely touch pass. Beside 0x80 bytes at 0x400, a claim at 0x480 is accepted,
    // while one at 0x440 meets both conditions.
    if (Base < R.Base + R.Size && R.Base < Base + Size) {
      mPlatform.Fatal("MMIO range " + Name + " at " + Hex(Base) + " overlaps " + R.Name + " at " + Hex(R.Base));
    }
  }
  mMmio.push_back({Name, Base, Size, std::move(Read), std::move(Write)});
}

void DeviceBus::AddPorts(const std::string &Name, uint16_t First, uint32_t Count, PortReader Read, PortWriter Write) {
  for (const PortRange &R : mPorts) {
    // The sums are wider than 16 bits, so 0xFF80 + 0x80 gives 0x10000 and does not wrap to 0.
    if (First < R.First + R.Count && R.First < First + Count) {
      mPlatform.Fatal("port range " + Name + " at " + Hex(First) + " overlaps " + R.Name + " at " + Hex(R.First));
    }
  }
  mPorts.push_back({Name, First, Count, std::move(Read), std::move(Write)});
}

void DeviceBus::SetInterruptFlagModel(std::function<bool()> Get, std::function<void(bool)> Set) {
  mGetIf = std::move(Get);
  mSetIf = std::move(Set);
}

const DeviceBus::MmioRange *DeviceBus::FindMmio(uint64_t Address, uint32_t Width) const {
  for (const MmioRange &R : mMmio) {
    // Subtracting the base first avoids an overflow near the top of the address space.
    if (Address >= R.Base && Address - R.Base + Width <= R.Size) {
      return &R;
    }
  }
  return nullptr;
}

const DeviceBus::PortRange *DeviceBus::FindPorts(uint16_t Port, uint32_t Width) const {
  for (const PortRange &R : mPorts) {
    // Of the eight ports at 0xCF8, a 4-byte access at 0xCFC fits (4 + 4 = 8) and one at 0xCFE does
    // not (6 + 4 = 10).
    if (Port >= R.First && Port - R.First + Width <= R.Count) {
      return &R;
    }
  }
  return nullptr;
}

uint64_t DeviceBus::MmioRead(uint64_t Address, uint32_t Width) {
  // A width other than 1, 2 or 4 is handled like an unclaimed address, so 8-byte accesses are
  // fatal.
  const MmioRange *R = ValidWidth(Width) ? FindMmio(Address, Width) : nullptr;
  if (R == nullptr || !R->Read) {
    mPlatform.Fatal("unclaimed MMIO read of " + std::to_string(Width) + " bytes at " + Hex(Address));
  }
  return R->Read(Address, Width);
}

void DeviceBus::MmioWrite(uint64_t Address, uint32_t Width, uint64_t Value) {
  const MmioRange *R = ValidWidth(Width) ? FindMmio(Address, Width) : nullptr;
  if (R == nullptr || !R->Write) {
    mPlatform.Fatal("unclaimed MMIO write of " + std::to_string(Width) + " bytes (" + Hex(Value) + ") at " +
                    Hex(Address));
  }
  R->Write(Address, Width, Value);
}

uint32_t DeviceBus::IoRead(uint16_t Port, uint32_t Width) {
  const PortRange *R = ValidWidth(Width) ? FindPorts(Port, Width) : nullptr;
  if (R == nullptr || !R->Read) {
    mPlatform.Fatal("unclaimed read of " + std::to_string(Width) + " bytes from I/O port " + Hex(Port));
  }
  return R->Read(Port, Width);
}

void DeviceBus::IoWrite(uint16_t Port, uint32_t Width, uint32_t Value) {
  const PortRange *R = ValidWidth(Width) ? FindPorts(Port, Width) : nullptr;
  if (R == nullptr || !R->Write) {
    mPlatform.Fatal("unclaimed write of " + std::to_string(Width) + " bytes (" + Hex(Value) + ") to I/O port " +
                    Hex(Port));
  }
  R->Write(Port, Width, Value);
}

// Without a model the bus keeps the flag itself; once one is set, mIf is neither read nor updated.
bool DeviceBus::GetInterruptFlag() { return mGetIf ? mGetIf() : mIf; }

void DeviceBus::SetInterruptFlag(bool Enabled) {
  if (mSetIf) {
    mSetIf(Enabled);
  } else {
    mIf = Enabled;
  }
}

uint64_t DeviceBus::ReadTsc() {
  if (!mTsc) {
    mPlatform.Fatal("time-stamp counter read with no clock model on the platform");
  }
  return mTsc();
}

void DeviceBus::Pause() {
  if (!mPause) {
    mPlatform.Fatal("pause hint with no clock model on the platform");
  }
  mPause();
}

void *DeviceBus::MapFixedMemory(uint64_t Address, uint64_t Size) {
  // MAP_FIXED_NOREPLACE fails if the range is already occupied, where MAP_FIXED would silently
  // replace what is there.
  void *Got =
      mmap((void *)Address, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // A kernel that does not know the flag takes the address as a hint and may map elsewhere, hence
  // the second test.
  if (Got == MAP_FAILED || (uint64_t)Got != Address) {
    // Saved first because munmap may change errno.
    int Error = errno;
    if (Got != MAP_FAILED) {
      munmap(Got, Size);
    }
    mPlatform.Fatal("cannot map " + Hex(Size) + " bytes of memory at " + Hex(Address) + ": " + std::strerror(Error));
  }
  std::memset(Got, 0, Size);
  mFixed.push_back({Got, Size});
  return Got;
}

}  // namespace emu
