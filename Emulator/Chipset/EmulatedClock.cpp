// SPDX-License-Identifier: BSD-2-Clause-Patent
// Emulated time in picoseconds; counters derived from it without drift.
#include "Chipset/EmulatedClock.h"

namespace emu {

// Computes both counters from one picosecond total, so rounding never accumulates; the 128-bit
// product keeps the multiplication from overflowing.
uint64_t EmulatedClock::TicksAt(uint64_t Frequency) const {
  return (uint64_t)((unsigned __int128)mNow * Frequency / kPicosecondsPerSecond);
}

uint64_t EmulatedClock::TscNow() const { return TicksAt(mTscFrequency); }

uint32_t EmulatedClock::PmTimerNow() const {
  return (uint32_t)((TicksAt(kPmTimerFrequency) + mPmTimerOffset) & 0xFFFFFF);
}

void EmulatedClock::SetPmTimerCount(uint32_t Count) {
  // Unsigned wrap-around and the mask cover a Count below the current ticks: 5 - 8 gives 0xFFFFFD,
  // and 8 + 0xFFFFFD masks back to 5.
  mPmTimerOffset = (uint32_t)((Count - TicksAt(kPmTimerFrequency)) & 0xFFFFFF);
}

uint64_t EmulatedClock::ReadTsc() {
  Advance(mStep);
  mTscReads++;
  return TscNow();
}

uint32_t EmulatedClock::ReadPmTimer() {
  Advance(mStep);
  mPmTimerReads++;
  return PmTimerNow();
}

}  // namespace emu
