// SPDX-License-Identifier: BSD-2-Clause-Patent
// The device bus as the driver sees it through the host hardware table:
// accesses reach the model that claims them, and an unclaimed access (or a
// clock access with no clock model) ends the run naming width and address.
#include <vector>

#include "PlatformTest.h"

namespace emu {
namespace {

// Drives the bus through the function table from HostTable(), as a driver would, with device
// models registered on Machine.Bus(). Write callbacks append Access records to a log that the test
// reads back, while read callbacks answer with values computed from their arguments. A model has
// to be added before its range is touched, since an access that no model claims ends the process;
// those cases run under EXPECT_DEATH in a child process.
struct Access {
  uint64_t Where;
  uint32_t Width;
  uint64_t Value;
};

class DeviceBusTest : public PlatformTest {
 protected:
  const HOST_HARDWARE_BUS *Hw = Machine.Bus().HostTable();
};

TEST_F(DeviceBusTest, AccessesReachTheClaimingModelWithFullAddressAndWidth) {
  std::vector<Access> Log;
  // The read callback returns address plus width, so one result shows that both arrived unchanged.
  Machine.Bus().AddMmio(
      "regs", 0x40001000, 0x100, [&](uint64_t A, uint32_t W) { return A + W; },
      [&](uint64_t A, uint32_t W, uint64_t V) {
        Log.push_back({A, W, V});
      });
  Machine.Bus().AddPorts(
      "timer", 0x408, 4, [&](uint16_t P, uint32_t W) { return (uint32_t)(P * 10 + W); },
      [&](uint16_t P, uint32_t W, uint32_t V) {
        Log.push_back({P, W, V});
      });
  // Offset 0xFC with width 4 ends exactly at the last byte of the 0x100-byte range.
  EXPECT_EQ(Hw->MmioRead(Hw->Context, 0x400010FC, 4), 0x400010FCu + 4);
  Hw->MmioWrite(Hw->Context, 0x40001002, 2, 0xBEEF);
  EXPECT_EQ(Hw->IoRead(Hw->Context, 0x408, 4), 0x408u * 10 + 4);
  // Port 0x40B is the last of the four claimed from 0x408.
  Hw->IoWrite(Hw->Context, 0x40B, 1, 0x5A);
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[0].Where, 0x40001002u);
  EXPECT_EQ(Log[0].Width, 2u);
  EXPECT_EQ(Log[1].Where, 0x40Bu);
  EXPECT_EQ(Log[1].Value, 0x5Au);
}

TEST_F(DeviceBusTest, InterruptFlagDefaultsToAVariableAModelCanReplace) {
  EXPECT_TRUE(Hw->GetInterruptFlag(Hw->Context));
  Hw->SetInterruptFlag(Hw->Context, FALSE);
  EXPECT_FALSE(Hw->GetInterruptFlag(Hw->Context));
  // Starts true although the built-in flag was just cleared, so the TRUE read below can only come
  // from the model.
  bool Flag = true;
  Machine.Bus().SetInterruptFlagModel([&] { return Flag; }, [&](bool V) { Flag = V; });
  EXPECT_TRUE(Hw->GetInterruptFlag(Hw->Context));
  Hw->SetInterruptFlag(Hw->Context, FALSE);
  EXPECT_FALSE(Flag);
}

TEST_F(DeviceBusTest, FixedMemoryIsPlainMemoryAtItsAddress) {
  auto *Bytes = (volatile uint8_t *)Machine.Bus().MapFixedMemory(0x5F000000, 0x2000);
  ASSERT_EQ((uint64_t)Bytes, 0x5F000000u);
  Bytes[0x1FFF] = 0xA5;
  EXPECT_EQ(*(volatile uint8_t *)0x5F001FFF, 0xA5);
}

using DeviceBusDeathTest = DeviceBusTest;

TEST_F(DeviceBusDeathTest, UnclaimedAccessesNameWidthAndAddress) {
  Machine.Bus().AddMmio(
      "regs", 0x40001000, 0x100, [](uint64_t, uint32_t) { return 0; }, [](uint64_t, uint32_t, uint64_t) {});
  // Offset 0xFE plus 4 bytes runs two past the range: starting inside it is not enough to be
  // claimed.
  EXPECT_DEATH(Hw->MmioRead(Hw->Context, 0x400010FE, 4), "unclaimed MMIO read of 4 bytes at 0x400010FE");
  EXPECT_DEATH(Hw->MmioWrite(Hw->Context, 0x12345678, 1, 7), "unclaimed MMIO write of 1 bytes \\(0x7\\) at 0x12345678");
  EXPECT_DEATH(Hw->IoRead(Hw->Context, 0xCFC, 2), "unclaimed read of 2 bytes from I/O port 0xCFC");
  EXPECT_DEATH(Hw->IoWrite(Hw->Context, 0xCF8, 4, 0x80000000),
               "unclaimed write of 4 bytes \\(0x80000000\\) to I/O port 0xCF8");
  EXPECT_DEATH(Hw->ReadTsc(Hw->Context), "time-stamp counter read with no clock model");
  EXPECT_DEATH(Hw->Pause(Hw->Context), "pause hint with no clock model");
  // Both calls share one death statement, so the first mapping is made only in the child and the
  // second finds the address taken.
  EXPECT_DEATH(Machine.Bus().MapFixedMemory(0x5F000000, 0x1000);
               Machine.Bus().MapFixedMemory(0x5F000000, 0x1000), "cannot map 0x1000 bytes of memory at 0x5F000000");
}

}  // namespace
}  // namespace emu
