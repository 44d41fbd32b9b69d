// SPDX-License-Identifier: BSD-2-Clause-Patent
// TSC calibration against the emulated ACPI timer: the published table taken
// as it is, ACPI decoding switched on only when off, the poll across the
// 24-bit wrap, the measured figure, and a timer that does not count.
#include <gtest/gtest.h>

#include <vector>

#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "PlatformTestMachine.h"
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

TEST(TscFrequencyStartup, PublishedTableMeansNoHardwareAccessAtAll) {
  platformtest::PlatformTestMachine T;
  static UINT64 Published = 1234567890;
  T.Machine.InstallConfigurationTable(&gTscFrequencyTableGuid, &Published);
  EXPECT_EQ(TscFrequencyStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(gTscFrequency, 1234567890u);
  EXPECT_TRUE(T.Peers->Lpc.Log().empty());
  EXPECT_EQ(T.Peers->PmTimer.PortReads(), 0u);
  EXPECT_EQ(T.Peers->Clock.TscReads(), 0u);
  EXPECT_EQ(T.Peers->Cpu.FlagWrites(), 0u);
}

TEST(TscFrequencyStartup, MeasuresAndPublishesAnEightBytePoolTable) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  EXPECT_EQ(TscFrequencyStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  UINT64 *Table = PublishedTable(T.Machine);
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(*Table, gTscFrequency);
  EXPECT_NE(gTscFrequency, 0u);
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

TEST(MeasureTscFrequency, PollEndsAfter3580TicksAcrossTheWrap) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  // One timer tick per observation, so every count is seen.
  T.Peers->Clock.SetStep(emu::EmulatedClock::kPicosecondsPerSecond / emu::EmulatedClock::kPmTimerFrequency / 2);
  T.Peers->Clock.SetPmTimerCount(0xFFFFF0);
  MeasureTscOverOneWindow(0x408);
  const std::vector<uint32_t> &R = T.Peers->PmTimer.Readings();
  ASSERT_GE(R.size(), 3u);
  EXPECT_EQ(R.front(), 0xFFFFF0u);
  EXPECT_GE(R.back(), 0x000DECu);
  EXPECT_LT(R.back(), 0x000DF0u);
  EXPECT_LT(R[R.size() - 2], 0x000DECu);
  for (size_t I = 1; I + 1 < R.size(); I++) {
    EXPECT_LT((R[I] - 0xFFFFF0u) & 0xFFFFFF, 3580u) << I;
  }
}

TEST(MeasureTscFrequency, TicksDuringThePollTimesAThousand) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  std::vector<UINT64> Tsc = {5000, 5000 + 2100000};
  size_t Next = 0;
  T.Machine.Bus().SetTscReader([&] { return Tsc[Next++]; });
  EXPECT_EQ(MeasureTscOverOneWindow(0x408), 2100000000u);
  EXPECT_EQ(Next, 2u);
}

TEST(MeasureTscFrequency, WindowsAreTakenUntilTwoAgree) {
  struct Case {
    const char *What;
    std::vector<UINT64> TicksPerWindow;
    UINT64 Expected;
    size_t Windows;
  } Cases[] = {
      {"first two agree", {2400000, 2400000}, 2400000000, 2},
      {"a disturbed first window", {2600000, 2400000, 2401000}, 2400500000, 3},
      {"within half a percent", {2400000, 2411000}, 2405500000, 2},
      {"none agree: the last", {2000000, 2400000, 2800000, 3200000}, 3200000000, 4},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    platformtest::PlatformTestMachine T(DecodingOn(0x400));
    std::vector<UINT64> Tsc;
    UINT64 Now = 1000;
    for (UINT64 Ticks : C.TicksPerWindow) {
      Tsc.push_back(Now);
      Tsc.push_back(Now += Ticks);
      Now += 500;
    }
    size_t Next = 0;
    T.Machine.Bus().SetTscReader([&] { return Next < Tsc.size() ? Tsc[Next++] : Tsc.back(); });
    EXPECT_EQ(MeasureTscFrequency(), C.Expected);
    EXPECT_EQ(Next, 2 * C.Windows);
  }
}

TEST(MeasureTscFrequency, TimerStoppingAfterTheFirstWindowGivesNothing) {
  platformtest::PlatformTestMachine T(DecodingOn(0x400));
  size_t TscReads = 0;
  T.Machine.Bus().SetTscReader([&] {
    if (++TscReads == 2) {
      T.Peers->PmTimer.SetCounting(false);  // stops as the first window ends
    }
    return (UINT64)TscReads * 1000000;
  });
  EXPECT_EQ(MeasureTscFrequency(), 0u);
}

TEST(MeasureTscFrequency, PollHeldUpIsMeasuredOverTheTicksThatPassed) {
  struct Case {
    uint64_t StepPicoseconds;  // how long each observation takes
    uint64_t TscTicks;         // during the poll
    UINT64 Expected;
  } Cases[] = {
      // Observations of 100 ns: the poll sees the 3580th tick; ticks times 1000.
      {100000, 2100000, 2100000000},
      // The processor held up for 2 ms per observation: 7159 ticks passed in the poll.
      {2000000000, 2100000, 2100000ULL * 3579545 / 7159},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.StepPicoseconds);
    platformtest::PlatformTestMachine T(DecodingOn(0x400));
    T.Peers->Clock.SetStep(C.StepPicoseconds);
    std::vector<UINT64> Tsc = {1000, 1000 + C.TscTicks};
    size_t Next = 0;
    T.Machine.Bus().SetTscReader([&] { return Tsc[Next++]; });
    EXPECT_EQ(MeasureTscOverOneWindow(0x408), C.Expected);
  }
}

TEST(MeasureTscFrequency, FigureAgainstTheEmulatedClock) {
  // 3580 ticks last 1.000127 ms; the emulated observations add at most a few steps.
  for (uint64_t Hz : {1000000000ULL, 2400000000ULL, 4200000000ULL}) {
    emu::PeerOptions O = DecodingOn(0x400);
    O.TscFrequency = Hz;
    platformtest::PlatformTestMachine T(O);
    double Measured = (double)MeasureTscFrequency();
    double Expected = (double)Hz * 3580.0 * 1000.0 / 3579545.0;
    EXPECT_NEAR(Measured / Expected, 1.0, 0.0005) << Hz;
    EXPECT_GE(Measured, Expected);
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
    EXPECT_EQ(gTscFrequency, 0u);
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
  EXPECT_NE(gTscFrequency, 0u);
  EXPECT_EQ(PublishedTable(T.Machine), nullptr);
}

}  // namespace
