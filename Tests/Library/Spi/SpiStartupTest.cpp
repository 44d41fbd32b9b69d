// Start-up and tear-down of the SPI layer: the register base from the LPC
// bridge, the exit-boot-services flag, and what happens without a reported
// root-complex block.
#include <gtest/gtest.h>

#include "BuildSettings.h"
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
  for (uint32_t Reported : {0x00000000u, 0xFFFFFFFFu}) {
    spitest::SpiTestPlatform Board;
    Board.Lpc.SetRootComplexBase(Reported);
    SpiStartup();
    EXPECT_EQ(gSpiBase, 0u);
    UINT8 Count = 0;
    EXPECT_EQ(SpiGetComponentCount(&Count), EFI_UNSUPPORTED);
    EXPECT_EQ(SpiRunCycle(FALSE, 0, 0, 0, FALSE, FALSE, FALSE), EFI_DEVICE_ERROR);
    EXPECT_TRUE(Board.Controller().Trace().empty());
  }
}

}  // namespace
