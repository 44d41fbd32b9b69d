// SPDX-License-Identifier: BSD-2-Clause-Patent
// Interrupt flag, TSC, pause and vector use on the device bus.
#include "Chipset/Processor.h"

#include "Core/DeviceBus.h"

namespace emu {

void Processor::SetInterruptsEnabled(bool Enabled) {
  mFlagWrites++;
  if (mInterruptsEnabled && !Enabled) {
    mDisables++;
  }
  mInterruptsEnabled = Enabled;
}

void Processor::Attach(DeviceBus &Bus) {
  Bus.SetInterruptFlagModel([this] { return mInterruptsEnabled; }, [this](bool On) { SetInterruptsEnabled(On); });
  Bus.SetTscReader([this] { return mClock.ReadTsc(); });
  Bus.SetPauseHook([this] { mClock.Pause(); });
  Bus.SetVectorUseHook([this] { UseVectorUnit(); });
}

}  // namespace emu
