// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up and tear-down of the SPI layer: the register base from the LPC
// bridge, the exit-boot-services flag, and what happens without a reported
// root-complex block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BuildSettings.h"
#include "Spi/Spi.h"
#include "Spi/SpiCycle.h"
#include "SpiTestPlatform.h"

namespace {

// The open events of the exit-boot-services group.
std::vector<EFI_EVENT> ExitBootServicesEvents(spitest::SpiTestPlatform &Board) {
  std::vector<EFI_EVENT> Found;
  for (const emu::EventInfo &Info : Board.Machine.Events().OpenEvents()) {
    if (Info.Group && std::memcmp(&*Info.Group, &gEfiEventExitBootServicesGuid, sizeof(EFI_GUID)) == 0) {
      Found.push_back(Info.Event);
    }
  }
  return Found;
}

TEST(SpiStartupTest, BaseComesFromTheRootComplexRegisterWithoutItsEnableBit) {
  spitest::SpiTestPlatform Board;
  EXPECT_EQ(SpiStartup(), EFI_SUCCESS);
  // The controller decodes its registers at the base the bridge reports, and only there.
  EXPECT_TRUE(SpiControllerPresent());
  EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Board.Controller().SoftwareCycles(), 1u);
  EXPECT_EQ(ReadRootComplexBase(), spitest::kRootComplexBase);
}

TEST(SpiStartupTest, ExitBootServicesRaisesTheFlagAndTeardownClosesTheEvent) {
  spitest::SpiTestPlatform Board;
  SpiStartup();
  const std::vector<EFI_EVENT> Events = ExitBootServicesEvents(Board);
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_FALSE(IsAfterExitBootServices());
  Board.Machine.SignalExitBootServices();
  EXPECT_TRUE(IsAfterExitBootServices());

  EFI_EVENT Event = Events[0];
  EXPECT_EQ(SpiTeardown(), EFI_SUCCESS);
  EXPECT_EQ(Board.Machine.BootServices()->CloseEvent(Event), EFI_INVALID_PARAMETER) << "already closed";
  EXPECT_TRUE(IsAfterExitBootServices()) << "the flag stays";
}

// The bridge's device ID decides whether the block holds the controller at
// + 0x3800, and how wide the descriptor's fields are.
TEST(SpiStartupTest, BridgeDeviceIdDecidesTheControllerAndItsFieldWidth) {
  const struct {
    uint16_t DeviceId;
    UINT8 DensityBits;  // 0: no controller
  } Cases[] = {
      {0x2910, 3}, {0x2919, 3}, {0x291A, 0}, {0x3A18, 3}, {0x3A1E, 3}, {0x3B00, 3}, {0x1C5F, 3},
      {0x1D41, 3}, {0x1D42, 0}, {0x1E44, 3}, {0x2310, 3}, {0x2390, 3}, {0x8C40, 4}, {0x8C5F, 4},
      {0x9C4F, 4}, {0x8D40, 4}, {0x8CCF, 4}, {0x9CC0, 4}, {0x27B8, 0}, {0x2810, 0}, {0xA145, 0},
  };
  for (const auto &Case : Cases) {
    spitest::SpiTestPlatform Board;
    Board.Lpc.SetRegister(0x02, 2, Case.DeviceId);
    SpiStartup();
    EXPECT_EQ(SpiControllerPresent(), Case.DensityBits != 0) << std::hex << Case.DeviceId;
    if (Case.DensityBits != 0) {
      EXPECT_EQ(SpiDensityFieldBits(), Case.DensityBits) << std::hex << Case.DeviceId;
    }
  }
}

TEST(SpiStartupTest, NoRootComplexBlockLeavesTheControllerUntouched) {
  // A register reading 0 or all ones, and a board without the bridge at all.
  for (int Case = 0; Case < 3; Case++) {
    emu::PeerOptions Options;
    Options.LpcBridgePresent = Case != 2;
    spitest::SpiTestPlatform Board(Options);
    Board.Lpc.SetRootComplexBase(Case == 0 ? 0x00000000u : 0xFFFFFFFFu);
    SpiStartup();
    EXPECT_FALSE(SpiControllerPresent());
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
  EXPECT_TRUE(ExitBootServicesEvents(Board).empty());
  EXPECT_EQ(Board.Peers->Smm.CallCount("GetSmstLocation"), 0u) << "the lookup is switched off at build time";
  EXPECT_EQ(Board.Peers->Smm.CallCount("SmmLocateProtocol"), 0u);
  EXPECT_EQ(Board.Peers->Smm.CallCount("SmmRegisterProtocolNotify"), 0u);
  size_t Open = Board.Machine.Events().OpenEvents().size();
  EXPECT_EQ(SpiTeardown(), EFI_SUCCESS);
  EXPECT_EQ(Board.Machine.Events().OpenEvents().size(), Open);
}

TEST(SpiStartupTest, RuntimeAttributeOnlyThroughTheDxeServicesTable) {
  {
    spitest::SpiTestPlatform Board;
    EXPECT_EQ(SetUpBootPhaseTracking(), EFI_SUCCESS);
    ASSERT_EQ(Board.Peers->DxeServices.Calls().size(), 1u);
    EXPECT_EQ(Board.Peers->DxeServices.Calls()[0].Base, spitest::kRootComplexBase);
    EXPECT_EQ(Board.Peers->DxeServices.Calls()[0].Length, emu::SpiController::kBlockBytes);
    EXPECT_EQ(Board.Peers->DxeServices.Calls()[0].Attributes, EFI_MEMORY_RUNTIME);
  }
  // Firmware without the DXE services table in its configuration table.
  emu::PeerOptions Options;
  Options.DxeServices = false;
  spitest::SpiTestPlatform Board(Options);
  EXPECT_EQ(SetUpBootPhaseTracking(), EFI_UNSUPPORTED);
  EXPECT_TRUE(Board.Peers->DxeServices.Calls().empty());
}

}  // namespace

namespace {

TEST(SpiStartupTest, RuntimeImageRegistersBothBasesAndTeardownWithdrawsThem) {
  spitest::SpiTestPlatform Board;
  const size_t First = Board.StartAsRuntimeImage();
  SpiStartup();
  SpiTeardown();
  const std::vector<emu::PointerConversionCall> &Calls = Board.Peers->PointerConversion.Calls();
  ASSERT_EQ(Calls.size() - First, 4u);
  // The flash-window copy first, then the register base, each withdrawn in that order.
  const emu::PointerConversionCall *Call = &Calls[First];
  EXPECT_TRUE(Call[0].Register && *(const UINT64 *)Call[0].Address == (UINT64)FlashBaseAddress);
  EXPECT_TRUE(Call[1].Register && *(const UINT64 *)Call[1].Address == Board.Flash->SpiBase());
  EXPECT_TRUE(!Call[2].Register && Call[2].Address == Call[0].Address);
  EXPECT_TRUE(!Call[3].Register && Call[3].Address == Call[1].Address);
}

}  // namespace
