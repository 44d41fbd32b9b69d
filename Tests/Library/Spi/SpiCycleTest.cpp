// SPDX-License-Identifier: BSD-2-Clause-Patent
// Single SPI cycles on the emulated controller: the control values written,
// the order and widths of the register accesses, the status handling around
// a cycle, the bounded waits, and the component count from the descriptor.
#include <gtest/gtest.h>

#include <vector>

#include "Spi/Spi.h"
#include "Spi/SpiCycle.h"
#include "SpiTestPlatform.h"

namespace {

using emu::SpiAccess;

// Drives SpiRunCycle against the emulated controller and checks its result together with the
// register trace it leaves. SetUp runs the start-up and then clears the trace, so a test sees its
// own accesses only. Software sequencing uses the status at 0x90 and the control at 0x91, hardware
// sequencing the status at 0x04 and the control at 0x06. A time-out is remembered by the SPI layer
// until the next SpiStartup, so the tests depend on a start-up before their first cycle.
struct SpiCycleTest : testing::Test {
  spitest::SpiTestPlatform Board;

  void SetUp() override {
    SpiStartup();
    Board.Controller().ClearTrace();
  }
  // Keeps the order of the trace, so successive writes to one register can be compared. An access
  // matches by its start offset alone: a 16-bit write at 0x91 is not found under 0x92.
  std::vector<SpiAccess> AccessesTo(uint32_t Offset, bool Write) const {
    std::vector<SpiAccess> Found;
    for (const SpiAccess &Access : Board.Flash->Controller().Trace()) {
      if (Access.Offset == Offset && Access.Write == Write) {
        Found.push_back(Access);
      }
    }
    return Found;
  }
};

// OldControl is in the register before the cycle, the five fields after it are arguments of
// SpiRunCycle, and Expected is the word it has to write.
struct ControlCase {
  uint16_t OldControl;
  bool Prefix1, Atomic, DataCycle;
  uint8_t ByteCount, Cycle;
  uint16_t Expected;
};

TEST_F(SpiCycleTest, SoftwareControlValueKeepsBitsZeroSevenAndFifteen) {
  // First row: 0xFFFD keeps 0x8081, count 2 becomes 0x0200, cycle 5 becomes 0x0050 and the go bit
  // adds 0x0002, together 0x82D3. The third row fills the count and cycle fields completely, with
  // 63 as 0x3F00 and 7 as 0x0070.
  const ControlCase Cases[] = {
      {0xFFFD, false, false, false, 2, 5, 0x8081 | 0x0200 | 0x0050 | 0x0002},
      {0xFFFD, true, true, true, 2, 5, 0x8081 | 0x0200 | 0x0050 | 0x0002 | 0x0008 | 0x0004 | 0x4000},
      {0x0000, false, true, true, 63, 7, 0x3F00 | 0x0070 | 0x0002 | 0x0004 | 0x4000},
      {0x0080, true, false, false, 0, 0, 0x0080 | 0x0002 | 0x0008},
  };
  for (const ControlCase &Case : Cases) {
    Board.Controller().Write(0x91, 2, Case.OldControl);
    // Drops the preset write, so the single write found below is the cycle's own.
    Board.Controller().ClearTrace();
    EXPECT_EQ(SpiRunCycle(FALSE, 0, Case.ByteCount, Case.Cycle, Case.Prefix1, Case.Atomic, Case.DataCycle),
              EFI_SUCCESS);
    std::vector<SpiAccess> Writes = AccessesTo(0x91, true);
    ASSERT_EQ(Writes.size(), 1u);
    EXPECT_EQ(Writes[0].Width, 16u);
    EXPECT_EQ(Writes[0].Value, Case.Expected) << std::hex << "old control 0x" << Case.OldControl;
  }
}

TEST_F(SpiCycleTest, SoftwareCycleAccessesRegistersInOrderAtTheirWidths) {
  EXPECT_EQ(SpiRunCycle(FALSE, 0x123456, 3, 1, FALSE, TRUE, TRUE), EFI_SUCCESS);
  std::vector<std::string> Lines;
  for (const SpiAccess &Access : Board.Controller().Trace()) {
    Lines.push_back(emu::FormatSpiAccess(Access));
  }
  // The address has to be written before the control word, whose go bit starts the cycle. 0x4316
  // is count 3 as 0x0300, cycle 1 as 0x0010, go as 0x0002 and 0x4004 for Atomic and DataCycle
  // together.
  const std::vector<std::string> Expected = {
      "read   8 0x90 0x00",   "write  8 0x90 0x1C", "write 32 0x08 0x00123456", "read  16 0x91 0x0000",
      "write 16 0x91 0x4316", "read   8 0x90 0x04", "write  8 0x90 0x1C",
  };
  EXPECT_EQ(Lines, Expected);
}

TEST_F(SpiCycleTest, StaleDoneBitIsClearedBeforeTheCycle) {
  // A done bit left from an earlier cycle would make the first poll after the go write report the
  // new cycle as finished.
  Board.Controller().SetSoftwareStatus(0x04);
  Board.Controller().SetBusyPolls(2);
  EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, TRUE), EFI_SUCCESS);

  const std::vector<SpiAccess> &Trace = Board.Controller().Trace();
  ASSERT_GE(Trace.size(), 2u);
  EXPECT_EQ(emu::FormatSpiAccess(Trace[0]), "read   8 0x90 0x04");
  // Ones written clear the bits: 0x1C covers done 0x04, cycle error 0x08 and access error 0x10.
  EXPECT_EQ(emu::FormatSpiAccess(Trace[1]), "write  8 0x90 0x1C");
  // After the go write: two polls see the cycle in progress, the third its end.
  size_t Go = 0;
  // Without a go write this stops at the end of the trace, Polls stays empty and the comparison
  // fails.
  while (Go < Trace.size() && !(Trace[Go].Write && Trace[Go].Offset == 0x91)) {
    Go++;
  }
  std::vector<uint32_t> Polls;
  for (size_t Index = Go + 1; Index < Trace.size(); Index++) {
    if (!Trace[Index].Write && Trace[Index].Offset == 0x90) {
      Polls.push_back(Trace[Index].Value);
    }
  }
  EXPECT_EQ(Polls, (std::vector<uint32_t>{0x01, 0x01, 0x04}));
}

TEST_F(SpiCycleTest, EndingStatusDecidesTheResultAndIsCleared) {
  // An error bit outweighs done: 0x04 alone is success, 0x04 with 0x08 or 0x10 is a device error.
  const struct {
    uint8_t EndBits;
    EFI_STATUS Expected;
  } Cases[] = {
      {0x04, EFI_SUCCESS},
      {0x04 | 0x10, EFI_DEVICE_ERROR},  // done with access error
      {0x08, EFI_DEVICE_ERROR},
      {0x04 | 0x08, EFI_DEVICE_ERROR},
  };
  // A hardware-sequenced write blocked by a protected range ends with done and
  // the access error but no cycle error; reporting that as success would
  // claim a write that never reached the flash.
  for (const BOOLEAN Hardware : {FALSE, TRUE}) {
    for (const auto &Case : Cases) {
      Board.Controller().ForceNextCycleEnd(Case.EndBits);
      EXPECT_EQ(SpiRunCycle(Hardware, 0, 0, 0, FALSE, FALSE, FALSE), Case.Expected)
          << (Hardware ? "hardware" : "software") << " sequencing, end bits " << (int)Case.EndBits;
      // Both masks cover done and the two error bits, which sit two bits lower in the hardware
      // status than in the software status.
      EXPECT_EQ(Hardware ? Board.Controller().Register16(0x04) & 0x07 : Board.Controller().Register8(0x90) & 0x1C, 0)
          << "status cleared after the cycle";
    }
  }
}

TEST_F(SpiCycleTest, HardwareCycleSetsCountThenTypeThenGo) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  Board.Flash->SpiPart()->Store(0x40, 0x5A);
  // Every bit but go is set, so the writes show what each step clears.
  Board.Controller().Write(0x06, 2, 0xFFFE);
  Board.Controller().ClearTrace();

  EXPECT_EQ(SpiRunCycle(TRUE, 0x40, 0, 0, FALSE, FALSE, FALSE), EFI_SUCCESS);
  std::vector<SpiAccess> Writes = AccessesTo(0x06, true);
  ASSERT_EQ(Writes.size(), 3u);
  // Count 0 clears 0x3F00, type 0 then clears 0x0006, and go is set last, when both fields are
  // already in place.
  EXPECT_EQ(Writes[0].Value, 0xC0FEu);
  EXPECT_EQ(Writes[1].Value, 0xC0F8u);
  EXPECT_EQ(Writes[2].Value, 0xC0F9u);
  // The byte stored at flash address 0x40 has arrived in the data register, so the cycle really
  // read the part.
  EXPECT_EQ(Board.Controller().Register8(0x10), 0x5A);
  EXPECT_EQ(Board.Controller().Register16(0x04) & 0x07, 0) << "status cleared after the cycle";

  Board.Flash->RemoveParts();
  EXPECT_EQ(SpiRunCycle(TRUE, 0x40, 0, 0, FALSE, FALSE, FALSE), EFI_DEVICE_ERROR) << "no part: cycle error";
}

TEST_F(SpiCycleTest, ControllerThatStaysBusyTimesOutWithoutStartingACycle) {
  Board.Controller().SetStuckBusy(true);
  EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_TIMEOUT);
  EXPECT_EQ(Board.Controller().SoftwareCycles(), 0u);
  EXPECT_TRUE(AccessesTo(0x91, true).empty());
  // The idle wait called directly reports another status than the cycle above, so a caller cannot
  // test both for the same code.
  EXPECT_EQ(SpiWaitIdle(TRUE), EFI_DEVICE_ERROR);
}

TEST_F(SpiCycleTest, CycleThatNeverEndsTimesOut) {
  // Ten polls more than the limit, so the bound ends the wait before the controller does.
  Board.Controller().SetBusyPolls(SpiStatusPollLimit + 10);
  EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_TIMEOUT);
  // Here the cycle was started, so a time-out does not mean that nothing reached the controller.
  EXPECT_EQ(Board.Controller().SoftwareCycles(), 1u);
}

// After one time-out of either kind the controller is not polled again until
// the next start-up: each later cycle would wait out the whole bound too.
TEST_F(SpiCycleTest, AfterATimeOutLaterCyclesDoNotWaitAgain) {
  for (bool NeverIdle : {true, false}) {
    SCOPED_TRACE(NeverIdle ? "never idle" : "never ends");
    SpiStartup();
    if (NeverIdle) {
      Board.Controller().SetStuckBusy(true);
    } else {
      Board.Controller().SetBusyPolls(SpiStatusPollLimit + 10);
    }
    const unsigned Started = Board.Controller().SoftwareCycles();
    EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_TIMEOUT);
    // The case is the one named: a cycle started only where the controller became idle.
    EXPECT_EQ(Board.Controller().SoftwareCycles() - Started, NeverIdle ? 0u : 1u);
    Board.Controller().ClearTrace();
    EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_TIMEOUT);
    EXPECT_TRUE(Board.Controller().Trace().empty());
    SpiStartup();
    SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE);
    EXPECT_FALSE(Board.Controller().Trace().empty()) << "a new start-up asks the controller again";
    Board.Controller().SetStuckBusy(false);
    Board.Controller().SetBusyPolls(0);
  }
}

TEST_F(SpiCycleTest, ComponentCountComesFromTheDescriptorMap) {
  for (unsigned Components = 1; Components <= 4; Components++) {
    emu::SpiDescriptor Descriptor;
    Descriptor.ComponentCount = Components;
    Board.Controller().SetDescriptor(Descriptor);
    UINT8 Count = 0;
    EXPECT_EQ(SpiGetComponentCount(&Count), EFI_SUCCESS);
    EXPECT_EQ(Count, Components);
  }
  emu::SpiDescriptor Invalid;
  Invalid.Valid = false;
  Board.Controller().SetDescriptor(Invalid);
  // A value no valid descriptor above gives, so a write to the output on failure would show.
  UINT8 Count = 0xAA;
  EXPECT_EQ(SpiGetComponentCount(&Count), EFI_UNSUPPORTED);
  EXPECT_EQ(Count, 0xAA);
}

}  // namespace
