// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated SPI controller's own behaviour that the driver tests rely on:
// cycles run the selected opcode on the attached part, status bits clear by
// writing one, go bits clear themselves, and the descriptor reads back as set.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Spi/SpiController.h"

namespace {

// Gives each test a fresh controller over its own register memory, plus a flash part that a test
// attaches when it needs one. Tests act as a driver would: they set up opcode, address or selector
// registers, then write a go bit, and look at status and data afterwards. Software cycles start at
// 0x91 and report in 0x90, hardware cycles start at 0x06 and report in 0x04. Memory must stay
// declared before Controller, which is constructed from its data pointer.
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
  // The part's ID bytes EF 40 17 arrive lowest address first; the mask drops the fourth byte,
  // which a three-byte cycle does not deliver.
  EXPECT_EQ(Controller.Register32(0x10) & 0xFFFFFF, 0x1740EFu);
  EXPECT_EQ(Controller.Register8(0x90), 0x04) << "done, not in progress";
  EXPECT_EQ(Controller.Register16(0x91) & 0x02, 0) << "go clears itself";

  // Writing ones to bits 2 to 4 clears the done bit among them.
  Controller.Write(0x90, 1, 0x1C);
  EXPECT_EQ(Controller.Register8(0x90), 0x00);
}

TEST_F(ControllerFixture, AtomicCycleSendsThePrefixFirst) {
  Controller.AttachPart(Part);
  // The low byte is prefix 0 (0x06) and the high byte prefix 1 (0x50).
  Controller.Write(0x94, 2, 0x5006);
  Controller.Write(0x98, 4, 0x00000020);
  Controller.Write(0x96, 2, 0x0003);                  // entry 0: write with address
  Controller.Write(0x91, 2, 0x0004 | 0x0008 | 0x02);  // atomic, prefix 1
  EXPECT_EQ(Part->OpcodeLog(), (std::vector<uint8_t>{0x50, 0x20}));
}

TEST_F(ControllerFixture, BusyPollsKeepTheCycleInProgress) {
  Controller.SetBusyPolls(2);
  // Each read of the status uses up one poll, so an extra read here would shift the results: two
  // see in progress (0x01), the third sees done (0x04).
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
  // The count field holds the length less one, so 1 asks for two bytes.
  Controller.Write(0x06, 2, (1u << 8) | 0x01);  // two bytes, read, go
  // The byte from the lower flash address lands in the lower register byte.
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
  // 0xB0 selects which descriptor word 0xB4 returns, so it is written before each new word is
  // read.
  Controller.Write(0xB0, 4, 0x0004);
  // The component count is stored less one: 2 reads back as 1.
  EXPECT_EQ((Controller.Read(0xB4, 4) >> 8) & 3, 1u);
  Controller.Write(0xB0, 4, 0x1000);
  // Density1 sits in the low nibble and Density2 in the high one: 4 and 3 give 0x34.
  EXPECT_EQ(Controller.Read(0xB4, 4) & 0xFF, 0x34u);
  Controller.Write(0xB0, 4, 0x3000);
  EXPECT_EQ(Controller.Read(0xB4, 4), 0x0A0B0000u);

  Descriptor.Valid = false;
  Controller.SetDescriptor(Descriptor);
  EXPECT_EQ(Controller.Read(0x04, 4) & 0x4000, 0u);
}

TEST_F(ControllerFixture, TraceLinesNameDirectionWidthOffsetAndValue) {
  Controller.Write(0x98, 4, 0x00059F03);
  Controller.Read(0x90, 1);
  ASSERT_EQ(Controller.Trace().size(), 2u);
  // The value has as many digits as the access is wide, and the width is padded to two columns.
  EXPECT_EQ(emu::FormatSpiAccess(Controller.Trace()[0]), "write 32 0x98 0x00059F03");
  EXPECT_EQ(emu::FormatSpiAccess(Controller.Trace()[1]), "read   8 0x90 0x00");
}

}  // namespace
