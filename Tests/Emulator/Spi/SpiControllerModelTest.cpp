// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated SPI controller's own behaviour that the driver tests rely on:
// cycles run the selected opcode on the attached part, status bits clear by
// writing one, go bits clear themselves, the descriptor reads back as set in
// the generation's field widths, the lock-downs and protected ranges hold.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Spi/SpiControllerModel.h"

namespace {

struct ControllerFixture : testing::Test {
  std::vector<uint8_t> Memory = std::vector<uint8_t>(emu::SpiController::kRegisterBytes);
  emu::SpiController Controller{Memory.data()};
  std::shared_ptr<emu::SpiFlashPart> Part =
      std::make_shared<emu::SpiFlashPart>("W25Q64FV", std::vector<uint8_t>{0xEF, 0x40, 0x17}, 0x800000);
};

TEST_F(ControllerFixture, SoftwareCycleRunsTheSelectedMenuEntryOnThePart) {
  Controller.AttachPart(Part);
  Controller.Write(0x98, 4, 0x00009F05);  // entry 0 0x05, entry 1 0x9F
  Controller.Write(0x96, 2, 0x0000);      // both: reads without address
  // Entry 1, three data bytes, data cycle, go.
  Controller.Write(0x91, 2, (2u << 8) | (1u << 4) | 0x4000 | 0x02);

  EXPECT_EQ(Part->OpcodeLog(), std::vector<uint8_t>{0x9F});
  EXPECT_EQ(Controller.Register32(0x10) & 0xFFFFFF, 0x1740EFu);
  EXPECT_EQ(Controller.Register8(0x90), 0x04) << "done, not in progress";
  EXPECT_EQ(Controller.Register16(0x91) & 0x02, 0) << "go clears itself";

  Controller.Write(0x90, 1, 0x1C);
  EXPECT_EQ(Controller.Register8(0x90), 0x00);
}

TEST_F(ControllerFixture, AtomicCycleSendsThePrefixFirst) {
  Controller.AttachPart(Part);
  Controller.Write(0x94, 2, 0x5006);
  Controller.Write(0x98, 4, 0x00000020);
  Controller.Write(0x96, 2, 0x0003);                  // entry 0: write with address
  Controller.Write(0x91, 2, 0x0004 | 0x0008 | 0x02);  // atomic, prefix 1
  EXPECT_EQ(Part->OpcodeLog(), (std::vector<uint8_t>{0x50, 0x20}));
}

TEST_F(ControllerFixture, BusyPollsKeepTheCycleInProgress) {
  Controller.SetBusyPolls(2);
  Controller.Write(0x91, 2, 0x02);
  EXPECT_EQ(Controller.Read(0x90, 1) & 0x05, 0x01u);
  EXPECT_EQ(Controller.Read(0x90, 1) & 0x05, 0x01u);
  EXPECT_EQ(Controller.Read(0x90, 1) & 0x05, 0x04u);
}

TEST_F(ControllerFixture, HardwareReadCycleDeliversPartContents) {
  Controller.AttachPart(Part);
  Part->Store(0x1234, 0xAB);
  Part->Store(0x1235, 0xCD);
  Controller.Write(0x08, 4, 0x1234);
  Controller.Write(0x06, 2, (1u << 8) | 0x01);  // two bytes, read, go
  EXPECT_EQ(Controller.Register16(0x10), 0xCDABu);
  EXPECT_EQ(Controller.Register16(0x04) & 0x01, 0x01u);
  Controller.Write(0x04, 2, 0x0007);
  EXPECT_EQ(Controller.Register16(0x04) & 0x07, 0u);
}

TEST_F(ControllerFixture, DescriptorReadsBackThroughObservability) {
  emu::SpiDescriptor Descriptor;
  Descriptor.ComponentCount = 2;
  Descriptor.Density1 = 4;
  Descriptor.Density2 = 3;
  Descriptor.MasterDword0 = 0x0A0B0000;
  Descriptor.Bfpr = 0x07FF0200;
  Controller.SetDescriptor(Descriptor);

  EXPECT_NE(Controller.Read(0x04, 4) & 0x4000, 0u);
  EXPECT_EQ(Controller.Read(0x00, 4), 0x07FF0200u);
  Controller.Write(0xB0, 4, 0x0004);
  EXPECT_EQ((Controller.Read(0xB4, 4) >> 8) & 3, 1u);
  Controller.Write(0xB0, 4, 0x1000);
  EXPECT_EQ(Controller.Read(0xB4, 4) & 0xFF, 0x1Cu) << "ICH10: bits 2:0 and 5:3";
  Controller.Write(0xB0, 4, 0x3000);
  EXPECT_EQ(Controller.Read(0xB4, 4), 0x0A0B0000u);

  Descriptor.Valid = false;
  Controller.SetDescriptor(Descriptor);
  EXPECT_EQ(Controller.Read(0x04, 4) & 0x4000, 0u);
}

TEST(ControllerGeneration, DensityAndRegionFieldsTakeTheGenerationsWidth) {
  const struct {
    const emu::ChipsetGeneration *Chipset;
    uint32_t Densities;
    uint32_t Bfpr;
  } Cases[] = {
      {&emu::kIch10, 0x1C, 0x1FFF0400},  // bits past 13 are reserved and read 0
      {&emu::kPch7, 0x1C, 0x1FFF0400},
      {&emu::kPch8, 0x34, 0x3FFF2400},
  };
  for (const auto &Case : Cases) {
    std::vector<uint8_t> Memory(emu::SpiController::kRegisterBytes);
    emu::SpiController Controller(Memory.data(), *Case.Chipset);
    emu::SpiDescriptor Descriptor;
    Descriptor.ComponentCount = 2;
    Descriptor.Density1 = 4;
    Descriptor.Density2 = 3;
    Descriptor.Bfpr = 0x3FFF2400;
    Controller.SetDescriptor(Descriptor);
    Controller.Write(0xB0, 4, 0x1000);
    EXPECT_EQ(Controller.Read(0xB4, 4), Case.Densities) << Case.Chipset->Name;
    EXPECT_EQ(Controller.Read(0x00, 4), Case.Bfpr) << Case.Chipset->Name;
  }
}

TEST_F(ControllerFixture, LockDownIgnoresMenuWritesAndStaysSet) {
  const emu::SpiOpcodeMenu Menu = {0x5006, 0x0003, {0x02, 0x03, 0x05, 0x9F, 0x20, 0xD8, 0x01, 0xC7}};
  Controller.SetProtectedRange(0, 0x400000, 0x7FFFFF, true, false);
  Controller.LockDown(Menu);
  EXPECT_TRUE(Controller.LockedDown());
  Controller.Write(0x94, 2, 0x0606);
  Controller.Write(0x96, 2, 0x0000);
  Controller.Write(0x98, 4, 0x0003209F);
  Controller.Write(0x9C, 4, 0);
  Controller.Write(0x74, 4, 0);
  Controller.Write(0x04, 2, 0x0007);  // clearing the status bits does not unlock
  EXPECT_EQ(Controller.Register16(0x94), 0x5006);
  EXPECT_EQ(Controller.Register16(0x96), 0x0003);
  EXPECT_EQ(Controller.Register32(0x98), 0x9F050302u);
  EXPECT_EQ(Controller.Register32(0x9C), 0xC701D820u);
  EXPECT_EQ(Controller.Register32(0x74), 0x87FF0400u);
  EXPECT_TRUE(Controller.LockedDown());
  EXPECT_EQ(Controller.Read(0x04, 2) & 0x8000, 0x8000u);
}

TEST_F(ControllerFixture, VendorComponentLockIgnoresCapabilityWrites) {
  Controller.Write(0xC4, 4, 0x2011);
  EXPECT_FALSE(Controller.CapabilitiesLocked()) << "without bit 23 the register stays writable";
  Controller.LockComponentCapabilities(0x2011, 0x2019);
  Controller.Write(0xC4, 4, 0xD815);
  Controller.Write(0xC8, 4, 0xD815);
  EXPECT_EQ(Controller.Register32(0xC4), 0x00802011u);
  EXPECT_EQ(Controller.Register32(0xC8), 0x2019u);
  EXPECT_FALSE(Controller.LockedDown()) << "the menu is another lock";
}

// Software cycles at 0x400000 under PR0 (write-protected 4-8 MiB).
TEST_F(ControllerFixture, ProtectedRangeRefusesCyclesWithAnAddressOnly) {
  const struct {
    const char *What;
    uint8_t Opcode;
    uint16_t Type;
    uint32_t Address;
    bool ReadProtect;
    bool Refused;
  } Cases[] = {
      {"program inside", 0x02, 3, 0x400000, false, true},
      {"erase at the limit", 0x20, 3, 0x7FFFFF, false, true},
      {"program below", 0x02, 3, 0x3FFFFF, false, false},
      {"read, write protection only", 0x03, 2, 0x400000, false, false},
      {"read, read protection", 0x03, 2, 0x400000, true, true},
      {"chip erase sends no address", 0xC7, 1, 0x400000, false, false},
  };
  for (const auto &Case : Cases) {
    std::vector<uint8_t> Memory(emu::SpiController::kRegisterBytes);
    emu::SpiController Board(Memory.data());
    auto Fitted = std::make_shared<emu::SpiFlashPart>("W25Q64FV", std::vector<uint8_t>{0xEF, 0x40, 0x17}, 0x800000);
    Board.AttachPart(Fitted);
    Board.SetProtectedRange(0, 0x400000, 0x7FFFFF, true, Case.ReadProtect);
    Board.Write(0x98, 4, Case.Opcode);
    Board.Write(0x96, 2, Case.Type);
    Board.Write(0x08, 4, Case.Address);
    Board.Write(0x10, 4, 0xA5A5A5A5);
    Board.Write(0x91, 2, 0x4000 | 0x02);  // entry 0, one data byte, go
    EXPECT_EQ(Board.Register8(0x90) & 0x0C, Case.Refused ? 0x08 : 0x04) << Case.What;
    EXPECT_EQ(Fitted->OpcodeLog().empty(), Case.Refused) << Case.What;
    if (Case.Refused) {
      EXPECT_EQ(Board.Register32(0x10), 0xA5A5A5A5u) << Case.What << ": data register not updated";
    }
  }
}

TEST_F(ControllerFixture, StuckBusyReleasedLeavesNoCycleInProgress) {
  Controller.SetStuckBusy(true);
  EXPECT_EQ(Controller.Read(0x90, 1) & 0x01, 0x01u);
  EXPECT_EQ(Controller.Read(0x04, 2) & 0x20, 0x20u);
  Controller.SetStuckBusy(false);
  EXPECT_EQ(Controller.Read(0x90, 1) & 0x01, 0u);
  EXPECT_EQ(Controller.Read(0x04, 2) & 0x20, 0u);
  // A cycle started while stuck is still in progress once released, then ends.
  Controller.SetStuckBusy(true);
  Controller.Write(0x91, 2, 0x02);
  Controller.SetStuckBusy(false);
  EXPECT_EQ(Controller.Register8(0x90) & 0x05, 0x01u);
  EXPECT_EQ(Controller.Read(0x90, 1) & 0x05, 0x04u);
}

TEST_F(ControllerFixture, TraceLinesNameDirectionWidthOffsetAndValue) {
  Controller.Write(0x98, 4, 0x00059F03);
  Controller.Read(0x90, 1);
  ASSERT_EQ(Controller.Trace().size(), 2u);
  EXPECT_EQ(emu::FormatSpiAccess(Controller.Trace()[0]), "write 32 0x98 0x00059F03");
  EXPECT_EQ(emu::FormatSpiAccess(Controller.Trace()[1]), "read   8 0x90 0x00");
}

}  // namespace
