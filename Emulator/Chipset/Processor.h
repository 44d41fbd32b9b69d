// SPDX-License-Identifier: BSD-2-Clause-Patent
// The processor as the driver sees it: the interrupt flag (IF), the
// time-stamp counter and the pause hint, the last two from the emulated
// clock, and the driver's uses of the vector unit. Attach() hands these to
// the device bus.
#pragma once

#include <cstdint>

#include "Chipset/EmulatedClock.h"

namespace emu {

class DeviceBus;

class Processor {
 public:
  explicit Processor(EmulatedClock &Clock) : mClock(Clock) {}
  void Attach(DeviceBus &Bus);

  bool InterruptsEnabled() const { return mInterruptsEnabled; }
  void SetInterruptsEnabled(bool Enabled);
  // Times the flag was written (cli/sti), and how often it went from on to off.
  uint64_t FlagWrites() const { return mFlagWrites; }
  uint64_t Disables() const { return mDisables; }
  // Entries of the driver into its vector code: none may come while the
  // control registers leave the unit off (on silicon the first instruction
  // would fault: #UD with CR0.EM set or CR4.OSFXSR clear, #NM with CR0.TS
  // set; Intel SDM Vol. 3A, 2.5).
  void UseVectorUnit() { mVectorUses++; }
  uint64_t VectorUses() const { return mVectorUses; }

  EmulatedClock &Clock() { return mClock; }

 private:
  EmulatedClock &mClock;
  bool mInterruptsEnabled = true;
  uint64_t mFlagWrites = 0;
  uint64_t mDisables = 0;
  uint64_t mVectorUses = 0;
};

}  // namespace emu
