// SPDX-License-Identifier: BSD-2-Clause-Patent
// TSC calibration against the emulated ACPI timer: the published table taken
// as it is (an entry without a table measured over), ACPI decoding switched
// on only when off, the window across the 24-bit wrap, the measured figure
// with hold-ups anywhere, reads slow or fast and a count that goes back, and
// a timer that does not count.
#include <gtest/gtest.h>

#include <vector>

#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Guid/TscFrequency.h"
#include "PlatformTestMachine.h"
#include "TscTimer/TscMeasure.h"
#include "TscTimer/TscTimer.h"

namespace {

using emu::PciConfigAccess;

emu::PeerOptions DecodingOn(uint16_t Base) {
  emu::PeerOptions O;
  O.AcpiDecodeEnabled = true;
  O.AcpiBase = Base;
  return O;
}

UINT64 *PublishedTable(emu::Platform &Machine) {
  VOID *Table = nullptr;
  return FindConfigTable(&gTscFrequencyTableGuid, &Table) == EFI_SUCCESS ? (UINT64 *)Table : nullptr;
}

// What an earlier module left in the configuration table: a figure is taken
// as it is, with no hardware access at all; an entry whose table pointer is
// null is no figure (it is not read), so the TSC is measured and the entry
// given the new table.
TEST(TscFrequencyStartup, TakesAPublishedFigureAndMeasuresOverAnEmptyEntry) {
  static UINT64 Published = 1234567890;
  struct Case {
    const char *What;
    UINT64 *Table;
  } Cases[] = {
      {"a figure", &Published},
      {"an entry with a null table pointer", nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    platformtest::PlatformTestMachine T(DecodingOn(0x400));
    T.Machine.InstallConfigurationTable(&gTscFrequencyTableGuid, &Published);
    EFI_SYSTEM_TABLE *System = T.Machine.SystemTable();
    for (UINTN I = 0; I < System->NumberOfTableEntries; I++) {
      if (GuidEqual(&System->ConfigurationTable[I].VendorGuid, &gTscFrequencyTableGuid)) {
        System->ConfigurationTable[I].VendorTable = C.Table;
      }
    }
    EXPECT_EQ(TscFrequencyStartup(nullptr, System), EFI_SUCCESS);
    if (C.Table != nullptr) {
      EXPECT_EQ(TscFrequency(), 1234567890u);
      EXPECT_TRUE(T.Peers->Lpc.Log().empty());
      EXPECT_EQ(T.Peers->PmTimer.PortReads(), 0u);
      EXPECT_EQ(T.Peers->Clock.TscReads(), 0u);
      EXPECT_EQ(T.Peers->Cpu.FlagWrites(), 0u);
    } else {
      EXPECT_NE(TscFrequency(), 0u);
      UINT64 *Table = PublishedTable(T.Machine);
      ASSERT_NE(Table, nullptr);
      EXPECT_EQ(*Table, TscFrequency());
    }
  }
}

TEST(TscFrequencyStartup, MeasuresAndPublishesAnEightBytePoolTable) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  EXPECT_EQ(TscFrequencyStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  UINT64 *Table = PublishedTable(T.Machine);
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(*Table, TscFrequency());
  EXPECT_NE(TscFrequency(), 0u);
  auto Leaks = T.Machine.Memory().Leaks();
  ASSERT_EQ(Leaks.size(), 1u);
  EXPECT_EQ(Leaks[0].Address, (uint64_t)(uintptr_t)Table);
  EXPECT_EQ(Leaks[0].Size, 8u);
  EXPECT_EQ(Leaks[0].Type, EfiBootServicesData);
}

TEST(MeasureTscFrequency, DecodingOnLeavesTheBridgeUnwritten) {
  // Register 0x40 reads 0x0401: the low bits are masked off, the timer is at 0x408.
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  ASSERT_EQ(T.Peers->Lpc.Register(0x40, 2), 0x0401u);
  EXPECT_NE(MeasureTscFrequency(), 0u);
  EXPECT_EQ(T.Peers->Lpc.Writes(), 0u);
  EXPECT_GT(T.Peers->PmTimer.Reads(), 0u);
  EXPECT_EQ(T.Peers->PmTimer.Reads(), T.Peers->PmTimer.PortReads());
}

TEST(MeasureTscFrequency, DecodingOffProgramsTheDefaultBaseThenEnablesDecoding) {
  platformtest::PlatformTestMachine T;
  T.Peers->Lpc.SetRegister(0x44, 1, 0x13);
  EXPECT_NE(MeasureTscFrequency(), 0u);
  std::vector<PciConfigAccess> Log = T.Peers->Lpc.Log();
  ASSERT_GE(Log.size(), 5u);
  auto Is = [](const PciConfigAccess &A, PciConfigAccess::Kind Type, uint32_t Register, uint32_t Width) {
    return A.Type == Type && A.Register == Register && A.Width == Width && A.Via == PciConfigAccess::Ports;
  };
  EXPECT_TRUE(Is(Log[0], PciConfigAccess::Read, 0x44, 1));
  EXPECT_TRUE(Is(Log[1], PciConfigAccess::Write, 0x40, 2));
  EXPECT_EQ(Log[1].Value, AcpiIoBaseDefault);
  EXPECT_TRUE(Is(Log[2], PciConfigAccess::Read, 0x44, 1));
  EXPECT_TRUE(Is(Log[3], PciConfigAccess::Write, 0x44, 1));
  EXPECT_EQ(Log[3].Value, 0x93u);
  EXPECT_TRUE(Is(Log[4], PciConfigAccess::Read, 0x40, 2));
  EXPECT_EQ(T.Peers->Lpc.AcpiBase(), 0x400);
  EXPECT_EQ(T.Peers->PmTimer.Reads(), T.Peers->PmTimer.PortReads());  // every read at 0x408
}

TEST(MeasureTscFrequency, WindowOf3580TicksFromOneChangeOfCountToAnotherAcrossTheWrap) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  // Half a tick per observation (a TSC read, then a timer read): every count is seen.
  T.Peers->Clock.SetStep(emu::EmulatedClock::kPicosecondsPerSecond / emu::EmulatedClock::kPmTimerFrequency / 2);
  T.Peers->Clock.SetPmTimerCount(0xFFFFF0);
  EXPECT_NE(MeasureTscOverOneWindow(0x408), 0u);
  const std::vector<uint32_t> &R = T.Peers->PmTimer.Readings();
  ASSERT_GE(R.size(), 4u);
  EXPECT_EQ(R.front(), 0xFFFFF0u);
  // The window opens at a change of count by one right after the start and
  // closes 3580 ticks later, past the wrap.
  bool Opened = false;
  for (size_t I = 1; I < R.size() && ((R[I] - R.front()) & 0xFFFFFF) <= 4; I++) {
    Opened = Opened || (R[I] == ((R[I - 1] + 1) & 0xFFFFFF) && ((R.back() - R[I]) & 0xFFFFFF) == 3580);
  }
  EXPECT_TRUE(Opened);
  EXPECT_LT(R.back(), 0x001000u);
}

TEST(MeasureTscFrequency, TscTicksBetweenTheEndsTimesAThousand) {
  // A TSC read yields the timer count it falls in times 600 (2,148 MHz), so
  // the window of exactly 3580 ticks spans 2,148,000 TSC ticks.
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  T.Peers->Clock.SetStep(emu::EmulatedClock::kPicosecondsPerSecond / emu::EmulatedClock::kPmTimerFrequency / 2);
  T.Machine.Bus().SetTscReader([&] {
    T.Peers->Clock.Advance(T.Peers->Clock.Step());
    return (UINT64)T.Peers->Clock.PmTimerNow() * 600;
  });
  EXPECT_EQ(MeasureTscOverOneWindow(0x408), 2148000000u);
}

// The figure however the reads go: hold-ups of the processor (code run for
// the first time, an SMI, a host that deschedules the guest) at either end of
// the window or inside it, reads slower than a tick or tens of them to one
// tick, a window across the 24-bit wrap, and a count that goes back. The
// calibration waits at most 2 ms besides a hold-up inside the window. On QEMU
// the first TSC read after the first timer read comes late (the code is
// translated as it first runs).
TEST(MeasureTscFrequency, FigureHoldsHoweverTheReadsGo) {
  constexpr double TwoTicks = 2.0 / 3580;
  struct Case {
    const char *What;
    uint64_t Observation = 50000;  // picoseconds each TSC read, timer read and pause takes
    uint32_t StartCount = 0;
    size_t TscRead = 0;         // before this TSC read is taken,
    uint64_t Microseconds = 0;  // the processor stops this long
    uint32_t TicksBack = 0;     // or the count goes back this far
    double Within = TwoTicks;
  } Cases[] = {
      {"none"},
      {"held up before the first TSC read", 50000, 0, 1, 20},
      {"held up before the second TSC read", 50000, 0, 2, 15},
      {"held up inside the window", 50000, 0, 3000, 500},
      {"held up as the window would close", 50000, 0, 10000, 40},  // loops of 150 ns: about TSC read 10000
      // Loops of 1.2 us, four or five ticks each: only a widened step ends the window.
      {"reads slower than a tick", 400000},
      // Loops of 9 ns: some 100,000 reads see the count unchanged within the window.
      {"tens of reads to a tick", 3000},
      {"across the 24-bit wrap", 50000, 0xFFFFF0},
      // About 20 ticks after the window opened, back to before its start: the
      // window closes 3580 ticks past its start all the same, 50 ticks late.
      {"count going back", 50000, 0, 40, 0, 50, 0.1},
  };
  constexpr uint64_t Hz = 2400000000;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    emu::PeerOptions O = DecodingOn(0x400);
    O.TscFrequency = Hz;
    platformtest::PlatformTestMachine T(O);
    emu::EmulatedClock &Clock = T.Peers->Clock;
    Clock.SetStep(C.Observation);
    Clock.SetPmTimerCount(C.StartCount);
    size_t Reads = 0;
    T.Machine.Bus().SetTscReader([&] {
      if (++Reads == C.TscRead) {
        Clock.Advance(C.Microseconds * 1000000);
        Clock.SetPmTimerCount((Clock.PmTimerNow() - C.TicksBack) & 0xFFFFFF);
      }
      return Clock.ReadTsc();
    });
    uint64_t Before = Clock.TscNow();
    double Measured = (double)MeasureTscFrequency();
    double Expected = (double)Hz * 3580.0 * 1000.0 / 3579545.0;
    EXPECT_NEAR(Measured / Expected, 1.0, C.Within) << Measured;
    double Waited = (double)(Clock.TscNow() - Before) / (double)Hz;
    EXPECT_LT(Waited, 0.002 + (C.TscRead == 3000 ? C.Microseconds * 1e-6 : 0.0));
  }
}

TEST(MeasureTscFrequency, TimerStoppingInsideTheWindowGivesNothing) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  size_t TscReads = 0;
  T.Machine.Bus().SetTscReader([&] {
    if (++TscReads == 100) {
      T.Peers->PmTimer.SetCounting(false);
    }
    return T.Peers->Clock.ReadTsc();
  });
  EXPECT_EQ(MeasureTscFrequency(), 0u);
}

TEST(MeasureTscFrequency, FigureAgainstTheEmulatedClock) {
  // 3580 ticks last 1.000127 ms; the ends lie within a tick each.
  for (uint64_t Hz : {1000000000ULL, 2400000000ULL, 4200000000ULL}) {
    emu::PeerOptions O = DecodingOn(0x400);
    O.TscFrequency = Hz;
    platformtest::PlatformTestMachine T(O);
    double Measured = (double)MeasureTscFrequency();
    double Expected = (double)Hz * 3580.0 * 1000.0 / 3579545.0;
    EXPECT_NEAR(Measured / Expected, 1.0, 2.0 / 3580) << Hz;
  }
}

TEST(TscFrequencyStartup, TimerThatDoesNotCountEndsThePollAndPublishesNothing) {
  struct Case {
    const char *What;
    bool BridgePresent;
    bool Counting;
  } Cases[] = {
      {"no LPC bridge: every read all ones", false, true},
      {"decoded timer that is stopped", true, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    emu::PeerOptions O;
    O.LpcBridgePresent = C.BridgePresent;
    platformtest::PlatformTestMachine T(O);
    T.Peers->PmTimer.SetCounting(C.Counting);
    EXPECT_EQ(TscFrequencyStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(TscFrequency(), 0u);
    EXPECT_EQ(PublishedTable(T.Machine), nullptr);
    EXPECT_TRUE(T.Machine.Memory().Leaks().empty());
    EXPECT_LE(T.Peers->PmTimer.PortReads(), (uint64_t)PmTimerStuckReadLimit + 2);
  }
}

TEST(TscFrequencyStartup, NoPoolForTheTableKeepsTheMeasurementOnly) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pool,
                                    T.Machine.Memory().Attempts(emu::AllocationCounter::Pool) + 1);
  EXPECT_EQ(TscFrequencyStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_NE(TscFrequency(), 0u);
  EXPECT_EQ(PublishedTable(T.Machine), nullptr);
}

}  // namespace
