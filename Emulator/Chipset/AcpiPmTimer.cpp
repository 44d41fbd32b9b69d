// SPDX-License-Identifier: BSD-2-Clause-Patent
// The power-management timer register behind the LPC bridge's ACPI decoding.
#include "Chipset/AcpiPmTimer.h"

#include "Chipset/EmulatedClock.h"
#include "Chipset/LpcBridge.h"
#include "Core/DeviceBus.h"

namespace emu {

// Serves port reads in the claimed windows. Read asks the bridge for its decode state and base
// each time, so a moved base works without a new Attach if a window covers it; writes are dropped.
void AcpiPmTimer::Attach(DeviceBus &Bus, const std::vector<uint16_t> &Windows) {
  for (uint16_t Base : Windows) {
    Bus.AddPorts(
        "ACPI I/O block", Base, kBlockSize, [this](uint16_t Port, uint32_t Width) { return Read(Port, Width); },
        [](uint16_t, uint32_t, uint32_t) {});
  }
}

void AcpiPmTimer::SetCounting(bool Counting) {
  if (!Counting && mCounting) {
    mFrozen = mClock.PmTimerNow();
  } else if (Counting && !mCounting) {
    // Resumes at the frozen value, so the time spent stopped is not counted.
    mClock.SetPmTimerCount(mFrozen);
  }
  mCounting = Counting;
}

uint32_t AcpiPmTimer::Read(uint16_t Port, uint32_t Width) {
  mPortReads++;
  // Width 4 is separate because shifting a 32-bit value by 32 is undefined.
  uint32_t AllOnes = Width >= 4 ? 0xFFFFFFFFU : (1U << (8 * Width)) - 1;
  if (!mBridge.AcpiDecodeEnabled() || Port != mBridge.AcpiBase() + kTimerOffset || Width != 4) {
    return AllOnes;
  }
  mReads++;
  uint32_t Value;
  if (mCounting) {
    Value = mClock.ReadPmTimer();
  } else {
    mClock.Advance(mClock.Step());  // reading takes time all the same
    Value = mFrozen;
  }
  mReadings.push_back(Value);
  return Value;
}

}  // namespace emu
