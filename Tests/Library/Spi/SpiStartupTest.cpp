// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up and tear-down of the SPI layer: the register base from the LPC
// bridge, the exit-boot-services flag, and what happens without a reported
// root-complex block.
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "Spi/Spi.h"
#include "SpiTestPlatform.h"

namespace {

TEST(SpiStartupTest, BaseComesFromTheRootComplexRegisterWithoutItsEnableBit) {
  spitest::SpiTestPlatform Board;
  EXPECT_EQ(SpiStartup(), EFI_SUCCESS);
  EXPECT_EQ(gSpiBase, spitest::kSpiBase);
  EXPECT_EQ(gFlashBase, (UINT64)FlashBaseAddress);
  EXPECT_EQ(ReadRootComplexBase(), spitest::kRootComplexBase);
}

TEST(SpiStartupTest, ExitBootServicesRaisesTheFlagAndTeardownClosesTheEvent) {
  spitest::SpiTestPlatform Board;
  SpiStartup();
  ASSERT_NE(gExitBootServicesEvent, nullptr);
  EXPECT_FALSE(IsAfterExitBootServices());
  Board.Machine.SignalExitBootServices();
  EXPECT_TRUE(IsAfterExitBootServices());

  EFI_EVENT Event = gExitBootServicesEvent;
  EXPECT_EQ(SpiTeardown(), EFI_SUCCESS);
  EXPECT_EQ(Board.Machine.BootServices()->CloseEvent(Event), EFI_INVALID_PARAMETER) << "already closed";
  EXPECT_TRUE(IsAfterExitBootServices()) << "the flag stays";
}

TEST(SpiStartupTest, NoRootComplexBlockLeavesTheControllerUntouched) {
  // A register reading 0 or all ones, and a board without the bridge at all.
  for (int Case = 0; Case < 3; Case++) {
    emu::PeerOptions Options;
    Options.LpcBridgePresent = Case != 2;
    spitest::SpiTestPlatform Board(Options);
    Board.Lpc.SetRootComplexBase(Case == 0 ? 0x00000000u : 0xFFFFFFFFu);
    SpiStartup();
    EXPECT_EQ(gSpiBase, 0u);
    UINT8 Count = 0;
    EXPECT_EQ(SpiGetComponentCount(&Count), EFI_UNSUPPORTED);
    EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_DEVICE_ERROR);
    EXPECT_TRUE(Board.Controller().Trace().empty());
    EXPECT_TRUE(Board.Peers->DxeServices.Calls().empty()) << "no block to mark runtime";
  }
}

}  // namespace

namespace {

TEST(SpiStartupTest, InsideSmmNoExitBootServicesEventAndNoServiceLookup) {
  spitest::SpiTestPlatform Board;
  Board.Peers->Smm.SetInSmm(true);
  SpiStartup();
  EXPECT_EQ(gExitBootServicesEvent, nullptr);
  EXPECT_EQ(gSmmSystemTable, nullptr) << "the lookup is switched off at build time";
  EXPECT_EQ(gSmmServiceProtocol, nullptr);
  EXPECT_EQ(gSmmServiceProtocolFound, 0);
  size_t Open = Board.Machine.Events().OpenEvents().size();
  EXPECT_EQ(SpiTeardown(), EFI_SUCCESS);
  EXPECT_EQ(Board.Machine.Events().OpenEvents().size(), Open);
}

TEST(SpiStartupTest, RuntimeAttributeOnlyThroughTheDxeServicesTable) {
  spitest::SpiTestPlatform Board;
  EXPECT_EQ(SetUpBootPhaseTracking(), EFI_SUCCESS);
  ASSERT_EQ(Board.Peers->DxeServices.Calls().size(), 1u);
  EXPECT_EQ(Board.Peers->DxeServices.Calls()[0].Base, spitest::kRootComplexBase);
  EXPECT_EQ(Board.Peers->DxeServices.Calls()[0].Length, 0x4000u);
  EXPECT_EQ(Board.Peers->DxeServices.Calls()[0].Attributes, EFI_MEMORY_RUNTIME);

  gDxeServices = nullptr;
  EXPECT_EQ(SetUpBootPhaseTracking(), EFI_UNSUPPORTED);
  EXPECT_EQ(Board.Peers->DxeServices.Calls().size(), 1u);
}

}  // namespace

namespace {

TEST(SpiStartupTest, RuntimeImageRegistersBothBasesAndTeardownWithdrawsThem) {
  spitest::SpiTestPlatform Board;
  gPointerConversion = Board.Peers->PointerConversion.Protocol();
  gIsRuntimeImage = 1;
  SpiStartup();
  SpiTeardown();
  const std::vector<emu::PointerConversionCall> &Calls = Board.Peers->PointerConversion.Calls();
  ASSERT_EQ(Calls.size(), 4u);
  EXPECT_TRUE(Calls[0].Register && Calls[0].Address == (VOID **)&gFlashBase);
  EXPECT_TRUE(Calls[1].Register && Calls[1].Address == (VOID **)&gSpiBase);
  EXPECT_TRUE(!Calls[2].Register && Calls[2].Address == (VOID **)&gFlashBase);
  EXPECT_TRUE(!Calls[3].Register && Calls[3].Address == (VOID **)&gSpiBase);
}

}  // namespace
