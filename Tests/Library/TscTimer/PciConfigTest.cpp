// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration access through 0xCF8/0xCFC against the emulated LPC
// bridge: the address word, the byte lanes, and the address port and
// interrupt flag as each access found them.
#include <gtest/gtest.h>

#include "PlatformTestMachine.h"
#include "TscTimer/CpuControl.h"
#include "TscTimer/PciConfig.h"

namespace {

using emu::PciConfigAccess;

// The address word is checked as plain arithmetic, and the access functions run against the
// emulated bridge at bus 0, device 31, function 0, whose packed addresses start with 0xF8.
// Registers are preset through Lpc, and the results are read from its registers and access log. An
// access takes two steps, address port then data port, so interrupts stay off in between and the
// old address is put back. The suspend and resume pair behind that is tested by itself at the end.
TEST(PciConfigAddressWord, PlacesBusDeviceFunctionAndDwordOffset) {
  // Bus, device and function move down four bits, the offset keeps bits 2 to 7, and bit 31 is set:
  // 0xF8047 gives 0xF800, 0x44 and 0x80000000, together 0x8000F844.
  struct Case {
    UINTN Packed;
    UINT32 Word;
  } Cases[] = {
      {0xF8040, 0x8000F840},  // LPC bridge register 0x40
      {0xF8044, 0x8000F844},
      {0xF8047, 0x8000F844},  // byte offset bits do not reach the address port
      {0x00144, 0x80000044},  // offset bits 8-11 are dropped
      {PCI_PACKED_ADDRESS(0xAB, 2, 3, 0x10), 0x80AB1310},
      {PCI_PACKED_ADDRESS(0xFF, 31, 7, 0xFC), 0x80FFFFFC},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(PciConfigAddressWord(C.Packed), C.Word) << std::hex << C.Packed;
  }
}

TEST(PciConfig, ExtendedOffsetReachesTheRegisterBelow256) {
  platformtest::PlatformTestMachine T;
  T.Peers->Lpc.SetRegister(0x44, 1, 0x5A);
  // Offset 0x144 loses bit 8 and becomes 0x44; the caller gets that register's byte and no error.
  EXPECT_EQ(ReadPciConfig8(0xF8144), 0x5A);
  ASSERT_EQ(T.Peers->Lpc.Log().size(), 1u);
  EXPECT_EQ(T.Peers->Lpc.Log()[0].Register, 0x44u);
}

TEST(PciConfig, ByteAndWordLanesOfTheDataPort) {
  platformtest::PlatformTestMachine T;
  // The lowest byte belongs to 0x44 and the highest, 0xD4, to 0x47, so the value read tells which
  // lane was used.
  T.Peers->Lpc.SetRegister(0x44, 4, 0xD4C3B2A1);
  EXPECT_EQ(ReadPciConfig8(0xF8044), 0xA1);
  EXPECT_EQ(ReadPciConfig8(0xF8046), 0xC3);
  EXPECT_EQ(ReadPciConfig8(0xF8047), 0xD4);
  EXPECT_EQ(ReadPciConfig16(0xF8046), 0xD4C3);
  EXPECT_EQ(ReadPciConfig16(0xF8047), 0xD4C3);  // bit 0 is ignored for words
  EXPECT_EQ(WritePciConfig16(0xF80DE, 0xBEEF), 0xBEEF);
  EXPECT_EQ(T.Peers->Lpc.Register(0xDE, 2), 0xBEEFu);
}

TEST(PciConfig, OrWritesTheByteReadWithTheMask) {
  platformtest::PlatformTestMachine T;
  T.Peers->Lpc.SetRegister(0xDC, 1, 0x21);
  // 0x21 with 0x80 gives 0xA1; the result is the byte written, not the one read.
  EXPECT_EQ(OrPciConfig8(0xF80DC, 0x80), 0xA1);
  EXPECT_EQ(T.Peers->Lpc.Register(0xDC, 1), 0xA1u);
  const auto &Log = T.Peers->Lpc.Log();
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[0].Type, PciConfigAccess::Read);
  EXPECT_EQ(Log[1].Type, PciConfigAccess::Write);
  EXPECT_EQ(Log[1].Width, 1u);
  EXPECT_EQ(Log[1].Value, 0xA1u);
}

TEST(PciConfig, EveryAccessRunsWithInterruptsOffAndRestoresPortAndFlag) {
  // Zero, the address of another device, and the very word that the accesses at 0xF80DD and
  // 0xF80DE put there themselves.
  const UINT32 PriorAddresses[] = {0x00000000, 0x80000808, 0x8000F8DC};
  for (bool InterruptsOn : {true, false}) {
    for (UINT32 Prior : PriorAddresses) {
      SCOPED_TRACE(testing::Message() << "IF " << InterruptsOn << " 0xCF8 " << std::hex << Prior);
      platformtest::PlatformTestMachine T;
      auto &Cpu = T.Peers->Cpu;
      auto &Lpc = T.Peers->Lpc;
      const std::function<void()> Accesses[] = {
          [] { ReadPciConfig8(0xF8044); },
          [] { ReadPciConfig16(0xF8040); },
          [] { WritePciConfig16(0xF80DE, 0x1234); },
          [] { OrPciConfig8(0xF80DD, 0x01); },
      };
      for (const auto &Access : Accesses) {
        Cpu.SetInterruptsEnabled(InterruptsOn);
        T.Machine.Bus().IoWrite(0xCF8, 4, Prior);
        Lpc.ClearLog();
        Access();
        // With an empty log the loop below would pass without checking anything.
        ASSERT_FALSE(Lpc.Log().empty());
        for (const PciConfigAccess &A : Lpc.Log()) {
          EXPECT_FALSE(A.InterruptsEnabled);
        }
        EXPECT_EQ(Lpc.AddressPort(), Prior);
        EXPECT_EQ(Cpu.InterruptsEnabled(), InterruptsOn);
      }
    }
  }
}

TEST(CpuControl, SuspendReportsTheStateAndResumePutsItBack) {
  platformtest::PlatformTestMachine T;
  for (bool On : {true, false}) {
    T.Peers->Cpu.SetInterruptsEnabled(On);
    // If interrupts were already off, the saved state is FALSE and resuming leaves them off, so
    // pairs can be nested.
    BOOLEAN State = SuspendInterrupts();
    EXPECT_EQ(State != FALSE, On);
    EXPECT_FALSE(T.Peers->Cpu.InterruptsEnabled());
    EXPECT_EQ(ResumeInterrupts(State), State);
    EXPECT_EQ(T.Peers->Cpu.InterruptsEnabled(), On);
  }
}

}  // namespace
