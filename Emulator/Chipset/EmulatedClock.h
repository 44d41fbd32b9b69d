// SPDX-License-Identifier: BSD-2-Clause-Patent
// One emulated clock behind the processor's time-stamp counter and the ACPI
// power-management timer. Emulated time moves only when the driver looks at
// it: every TSC read, timer read and pause advances it by a fixed step, so a
// poll on the timer ends after a number of reads a test can work out.
#pragma once

#include <cstdint>

namespace emu {

class EmulatedClock {
 public:
  static constexpr uint64_t kPicosecondsPerSecond = 1000000000000ULL;
  static constexpr uint64_t kPmTimerFrequency = 3579545;  // Hz
  static constexpr uint64_t kDefaultTscFrequency = 2400000000ULL;
  static constexpr uint64_t kDefaultStep = 100000;  // 100 ns

  void SetTscFrequency(uint64_t Hz) { mTscFrequency = Hz; }
  uint64_t TscFrequency() const { return mTscFrequency; }
  // How far each observation moves time, in picoseconds.
  void SetStep(uint64_t Picoseconds) { mStep = Picoseconds; }
  uint64_t Step() const { return mStep; }

  uint64_t Now() const { return mNow; }
  void Advance(uint64_t Picoseconds) { mNow += Picoseconds; }

  // Observations: each advances time by one step first.
  uint64_t ReadTsc();
  uint32_t ReadPmTimer();
  void Pause() {
    Advance(mStep);
    mPauses++;
  }

  // Without advancing time.
  uint64_t TscNow() const;
  uint32_t PmTimerNow() const;
  // The 24-bit count reads Count at the present time and counts on from there.
  void SetPmTimerCount(uint32_t Count);

  uint64_t TscReads() const { return mTscReads; }
  uint64_t PmTimerReads() const { return mPmTimerReads; }
  uint64_t Pauses() const { return mPauses; }

 private:
  uint64_t TicksAt(uint64_t Frequency) const;

  uint64_t mTscFrequency = kDefaultTscFrequency;
  uint64_t mStep = kDefaultStep;
  uint64_t mNow = 0;
  uint32_t mPmTimerOffset = 0;
  uint64_t mTscReads = 0;
  uint64_t mPmTimerReads = 0;
  uint64_t mPauses = 0;
};

}  // namespace emu
