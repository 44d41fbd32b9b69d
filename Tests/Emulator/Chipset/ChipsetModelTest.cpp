// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset models as firmware sees them: the configuration address port's
// rules, both paths to the LPC bridge, its write masks and the absent bridge;
// the ACPI timer's rate, 24-bit wrap and decoding; one clock behind both.
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "Chipset/AcpiPmTimer.h"
#include "Chipset/EmulatedClock.h"
#include "Chipset/LpcBridge.h"
#include "Chipset/Processor.h"
#include "Core/Platform.h"

namespace emu {
namespace {

// Wires a clock, a processor, an LPC bridge and an ACPI timer to the device bus of a platform,
// then checks them through port, memory and time-stamp accesses. The members are built in the
// order they are declared, and each model takes a reference to earlier ones, so that order
// matters. SetUp attaches the models to the bus, and the timer is given the two bases that the
// tests use. Settings made directly on a model show up in what the bus returns.
struct Chipset : testing::Test {
  Platform Machine;
  EmulatedClock Clock;
  Processor Cpu{Clock};
  LpcBridge Lpc{Cpu};
  AcpiPmTimer Timer{Lpc, Clock};
  DeviceBus &Bus = Machine.Bus();
  void SetUp() override {
    Cpu.Attach(Bus);
    Lpc.Attach(Bus);
    Timer.Attach(Bus, {0x0400, 0xFF80});
  }
  static constexpr uint64_t kLpcMmio = PciExpressBase + (31u << 15);
};

TEST_F(Chipset, AddressPortLatchesOnlyDoublewordWrites) {
  // 0x8000F840 is the enable bit, bus 0, device 31, function 0 and register 0x40. The two narrower
  // writes below would clear parts of it if they were latched.
  Bus.IoWrite(0xCF8, 4, 0x8000F840);
  EXPECT_EQ(Bus.IoRead(0xCF8, 4), 0x8000F840u);
  Bus.IoWrite(0xCF8, 1, 0x00);
  Bus.IoWrite(0xCFA, 2, 0x0000);
  EXPECT_EQ(Lpc.AddressPort(), 0x8000F840u);
  EXPECT_EQ(Bus.IoRead(0xCFC, 2), 0x0001u) << "register 0x40 still selected";
}

TEST_F(Chipset, DataPortAnswersOnlyForTheEnabledBridge) {
  struct Case {
    uint32_t Address;
    uint32_t Expected;
  } Cases[] = {
      {0x8000F800, 0x3A188086},                // bus 0, device 31, function 0: vendor and device
      {0x0000F800, 0xFFFFFFFF},                // enable bit clear
      {0x8000F900, 0xFFFFFFFF},                // function 1
      {0x80010000 | (31u << 11), 0xFFFFFFFF},  // bus 1
  };
  for (const Case &C : Cases) {
    Bus.IoWrite(0xCF8, 4, C.Address);
    EXPECT_EQ(Bus.IoRead(0xCFC, 4), C.Expected) << std::hex << C.Address;
  }
}

TEST_F(Chipset, BothPathsReachTheSameRegisters) {
  Lpc.SetRootComplexBase(0x4E000001);
  EXPECT_EQ(Bus.MmioRead(kLpcMmio + 0xF0, 4), 0x4E000001u);
  // Selects register 0xDC for both data port accesses, the write below and the read after the
  // memory write.
  Bus.IoWrite(0xCF8, 4, 0x8000F8DC);
  Bus.IoWrite(0xCFC, 1, 0x0B);
  EXPECT_EQ(Bus.MmioRead(kLpcMmio + 0xDC, 1), 0x0Bu);
  Bus.MmioWrite(kLpcMmio + 0xDC, 1, 0x03);
  EXPECT_EQ(Bus.IoRead(0xCFC, 1), 0x03u);
  EXPECT_EQ(Bus.MmioRead(kLpcMmio + 0x100, 4), 0u) << "extended space of the bridge";
  EXPECT_EQ(Bus.MmioRead(PciExpressBase + (2u << 15), 4), 0xFFFFFFFFu) << "no device 2";
  // The six are the four accesses to 0xF0 and 0xDC before the last port read, that read, and the
  // one at 0x100. Writing the address port and calling SetRootComplexBase add no entry.
  EXPECT_EQ(Lpc.Log().size(), 6u) << "device 2 is not the bridge";
}

TEST_F(Chipset, IdentificationIsReadOnlyAndTheAcpiBaseMasked) {
  Bus.MmioWrite(kLpcMmio + 0x00, 4, 0);
  EXPECT_EQ(Lpc.Register(0x00, 4), 0x3A188086u);
  Bus.MmioWrite(kLpcMmio + 0x40, 2, 0x0455);
  // Of 0x0455 only the bits in 0xFF80 are kept, which gives 0x0400, and bit 0 reads as one.
  // AcpiBase returns the value without that bit.
  EXPECT_EQ(Lpc.Register(0x40, 2), 0x0401u);
  EXPECT_EQ(Lpc.AcpiBase(), 0x0400);
}

TEST_F(Chipset, GenerationSetsTheDeviceIdAndWhetherThereIsARootComplexBlock) {
  const struct {
    const ChipsetGeneration *Generation;
    uint32_t Identification;
    uint32_t RootComplexAfterWrite;
  } Cases[] = {
      {&kIch7, 0x27B88086, 0xFED1C001}, {&kIch10, 0x3A188086, 0xFED1C001}, {&kPch7, 0x1E448086, 0xFED1C001},
      {&kPch8, 0x8C448086, 0xFED1C001}, {&kPch100, 0xA1458086, 0},  // register 0xF0 is reserved there
  };
  for (const auto &Case : Cases) {
    Lpc.SetGeneration(*Case.Generation);
    EXPECT_EQ(Bus.MmioRead(kLpcMmio + 0x00, 4), Case.Identification) << Case.Generation->Name;
    Bus.MmioWrite(kLpcMmio + 0xF0, 4, 0xFED1C001);
    EXPECT_EQ(Bus.MmioRead(kLpcMmio + 0xF0, 4), Case.RootComplexAfterWrite) << Case.Generation->Name;
    Lpc.SetGeneration(kPch100);
  }
}

TEST_F(Chipset, AbsentBridgeReadsAllOnesEverywhere) {
  Lpc.SetPresent(false);
  Bus.IoWrite(0xCF8, 4, 0x8000F844);
  EXPECT_EQ(Bus.IoRead(0xCFC, 1), 0xFFu);
  EXPECT_EQ(Bus.MmioRead(kLpcMmio + 0xF0, 4), 0xFFFFFFFFu);
  // An all-ones base register masked with 0xFF80 gives 0xFF80, and the timer register lies 8 above
  // it.
  EXPECT_EQ(Bus.IoRead(0xFF88, 4), 0xFFFFFFFFu) << "where the all-ones base points";
}

TEST_F(Chipset, TimerCountsAt3579545HzIn24BitsWhereDecoded) {
  EXPECT_EQ(Bus.IoRead(0x408, 4), 0xFFFFFFFFu) << "decoding off";
  Lpc.SetAcpiBase(0x400, true);
  // With a step of 0 a read does not move the clock, so the counts can be compared exactly.
  Clock.SetStep(0);
  Clock.SetPmTimerCount(0xFFFFFE);
  EXPECT_EQ(Bus.IoRead(0x408, 4), 0xFFFFFEu);
  Clock.Advance(EmulatedClock::kPicosecondsPerSecond);  // one second
  // 16777214 + 3579545 is 20356759, which passes 2^24 once and leaves 3579543.
  EXPECT_EQ(Bus.IoRead(0x408, 4), (0xFFFFFEu + 3579545u) & 0xFFFFFF);
  EXPECT_EQ(Bus.IoRead(0x404, 4), 0xFFFFFFFFu) << "only the timer register is modelled";
  Lpc.SetAcpiBase(0xFF80, true);
  EXPECT_EQ(Bus.IoRead(0x408, 4), 0xFFFFFFFFu);
  // A 24-bit count can never be all ones in 32 bits, so any other value shows that the timer
  // answers at the new base.
  EXPECT_NE(Bus.IoRead(0xFF88, 4), 0xFFFFFFFFu);
}

TEST_F(Chipset, OneClockBehindTscAndTimer) {
  Lpc.SetAcpiBase(0x400, true);
  Clock.SetTscFrequency(3000000000ULL);
  Clock.SetStep(1000000);  // 1 us per observation
  // Each of the four observations moves the clock before its value is taken. The timer read is the
  // second, at 2 us, and 7.16 ticks are cut to 7. The second TSC read comes three steps after the
  // first, so the difference is 9000.
  uint64_t Tsc0 = Bus.ReadTsc();
  uint32_t Timer0 = Bus.IoRead(0x408, 4);
  Bus.Pause();
  uint64_t Tsc1 = Bus.ReadTsc();
  EXPECT_EQ(Tsc1 - Tsc0, 3u * 3000u);  // three observations of 1 us at 3 GHz
  EXPECT_EQ(Timer0, 7u);               // two observations: 2 us of 3.579545 MHz
  EXPECT_EQ(Clock.TscReads(), 2u);
  EXPECT_EQ(Clock.PmTimerReads(), 1u);
  EXPECT_EQ(Clock.Pauses(), 1u);
}

TEST_F(Chipset, InterruptFlagThroughTheBus) {
  Bus.SetInterruptFlag(false);
  EXPECT_FALSE(Cpu.InterruptsEnabled());
  Bus.SetInterruptFlag(true);
  EXPECT_TRUE(Bus.GetInterruptFlag());
  // Only the call that cleared the flag is counted, not the one that set it again.
  EXPECT_EQ(Cpu.Disables(), 1u);
}

}  // namespace
}  // namespace emu
