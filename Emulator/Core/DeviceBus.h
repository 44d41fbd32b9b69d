// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host side of the hardware-access layer: device models claim MMIO ranges
// and I/O port ranges with read/write callbacks, and the chipset and clock
// models set the interrupt-flag, time-stamp-counter and pause hooks. An access
// that no model claims (or a TSC read / pause with no model) stops the run
// with a message naming the width and the address or port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostBus.h"

namespace emu {

class Platform;

class DeviceBus {
 public:
  using MmioReader = std::function<uint64_t(uint64_t Address, uint32_t Width)>;
  using MmioWriter = std::function<void(uint64_t Address, uint32_t Width, uint64_t Value)>;
  using PortReader = std::function<uint32_t(uint16_t Port, uint32_t Width)>;
  using PortWriter = std::function<void(uint16_t Port, uint32_t Width, uint32_t Value)>;

  explicit DeviceBus(Platform &Owner);
  ~DeviceBus();
  DeviceBus(const DeviceBus &) = delete;
  DeviceBus &operator=(const DeviceBus &) = delete;

  // Ranges may not overlap; the callbacks get the full address or port.
  void AddMmio(const std::string &Name, uint64_t Base, uint64_t Size, MmioReader Read, MmioWriter Write);
  void AddPorts(const std::string &Name, uint16_t First, uint32_t Count, PortReader Read, PortWriter Write);

  void SetInterruptFlagModel(std::function<bool()> Get, std::function<void(bool)> Set);
  void SetTscReader(std::function<uint64_t()> Read) { mTsc = std::move(Read); }
  void SetPauseHook(std::function<void()> Pause) { mPause = std::move(Pause); }
  // Told whenever the driver goes to the vector unit; nothing happens without one.
  void SetVectorUseHook(std::function<void()> Use) { mVectorUse = std::move(Use); }
  bool InterruptFlag() const { return mGetIf ? mGetIf() : mIf; }
  // The processor's control registers 0 and 4. By default those of a 64-bit
  // firmware that enabled the vector unit; a platform can leave it off, as
  // some firmware does (U-Boot: 0x80000011 and 0x20).
  void SetControlRegisters(uint64_t Cr0, uint64_t Cr4) {
    mCr0 = Cr0;
    mCr4 = Cr4;
  }

  // Real memory at a fixed low address (for contents the driver reads as
  // plain memory); unmapped with the platform. Fails the run if the range is taken.
  void *MapFixedMemory(uint64_t Address, uint64_t Size);

  // The table handed to every loaded driver copy; its callbacks get this bus as their context.
  const HOST_HARDWARE_BUS *HostTable() const { return &mHostTable; }

  uint64_t MmioRead(uint64_t Address, uint32_t Width);
  void MmioWrite(uint64_t Address, uint32_t Width, uint64_t Value);
  uint32_t IoRead(uint16_t Port, uint32_t Width);
  void IoWrite(uint16_t Port, uint32_t Width, uint32_t Value);
  bool GetInterruptFlag();
  void SetInterruptFlag(bool Enabled);
  uint64_t ReadTsc();
  void Pause();
  uint64_t ReadControlRegister(uint32_t Number) const { return Number == 0 ? mCr0 : mCr4; }
  void UseVectorUnit() {
    if (mVectorUse) {
      mVectorUse();
    }
  }

 private:
  struct MmioRange {
    std::string Name;
    uint64_t Base;
    uint64_t Size;
    MmioReader Read;
    MmioWriter Write;
  };
  struct PortRange {
    std::string Name;
    uint32_t First;
    uint32_t Count;
    PortReader Read;
    PortWriter Write;
  };
  const MmioRange *FindMmio(uint64_t Address, uint32_t Width) const;
  const PortRange *FindPorts(uint16_t Port, uint32_t Width) const;

  Platform &mPlatform;
  HOST_HARDWARE_BUS mHostTable;
  std::vector<MmioRange> mMmio;
  std::vector<PortRange> mPorts;
  std::vector<std::pair<void *, uint64_t>> mFixed;
  bool mIf = true;
  std::function<bool()> mGetIf;
  std::function<void(bool)> mSetIf;
  std::function<uint64_t()> mTsc;
  std::function<void()> mPause;
  std::function<void()> mVectorUse;
  uint64_t mCr0 = 0x80010033;
  uint64_t mCr4 = 0x00000668;
};

}  // namespace emu
