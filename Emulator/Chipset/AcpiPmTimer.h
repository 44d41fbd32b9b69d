// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ACPI power-management timer of the chipset's ACPI I/O block: a 24-bit
// count at 3.579545 MHz read as 32 bits at ACPI base + 8, from the emulated
// clock. The block answers only where the LPC bridge decodes it (register
// 0x44 bit 7, base in register 0x40); elsewhere in its windows reads give
// all ones, as an unclaimed port does on a PC.
#pragma once

#include <cstdint>
#include <vector>
#include "Core/RecordLog.h"

namespace emu {

class DeviceBus;
class EmulatedClock;
class LpcBridge;

class AcpiPmTimer {
 public:
  static constexpr uint16_t kTimerOffset = 8;
  static constexpr uint16_t kBlockSize = 0x80;

  AcpiPmTimer(LpcBridge &Bridge, EmulatedClock &Clock) : mBridge(Bridge), mClock(Clock) {}
  // Claims the 128-port windows at each base (e.g. the default 0x400, and
  // 0xFF80 where an absent bridge's all-ones base points).
  void Attach(DeviceBus &Bus, const std::vector<uint16_t> &Windows);

  // A timer that does not count keeps reading the value it had.
  void SetCounting(bool Counting);
  // Reads of the timer register that the block answered.
  uint64_t Reads() const { return mReads; }
  // The values the timer register gave, in order.
  const std::vector<uint32_t> &Readings() const { return mReadings; }
  // Reads anywhere in the windows, answered or not.
  uint64_t PortReads() const { return mPortReads; }

 private:
  uint32_t Read(uint16_t Port, uint32_t Width);

  LpcBridge &mBridge;
  EmulatedClock &mClock;
  bool mCounting = true;
  uint32_t mFrozen = 0;
  uint64_t mReads = 0;
  uint64_t mPortReads = 0;
  RecordLog<uint32_t> mReadings;
};

}  // namespace emu
