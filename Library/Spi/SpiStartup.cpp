// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up and tear-down of the SPI layer: the register base from the LPC
// bridge, the flash-window copy, and their runtime conversion registrations.
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "HardwareAccess.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "Spi.h"
#include "SpiRegisters.h"

UINT64 gSpiBase;
UINT64 gFlashBase;

UINT32 ReadRootComplexBase(VOID) {
  return MmioRead32(PciExpressBase + LpcBridgeConfigOffset + LpcRootComplexBaseRegister) & ~RootComplexBaseEnable;
}

BOOLEAN IsRootComplexBaseReported(UINT32 RootComplexBase) {
  return RootComplexBase != 0 && RootComplexBase != (0xFFFFFFFFU & ~RootComplexBaseEnable);
}

EFI_STATUS SpiStartup(VOID) {
  gSpiControllerUnresponsive = FALSE;
  UINT32 RootComplexBase = ReadRootComplexBase();
  // Without a reported block the base stays unset rather than aim register
  // accesses at low memory.
  if (IsRootComplexBaseReported(RootComplexBase)) {
    gSpiBase = (UINT32)(RootComplexBase + RootComplexSpiOffset);
  }
  gFlashBase = FlashBaseAddress;
  SetUpBootPhaseTracking();
  RegisterForConversion((VOID **)&gFlashBase);
  RegisterForConversion((VOID **)&gSpiBase);
  return EFI_SUCCESS;
}

EFI_STATUS SpiTeardown(VOID) {
  if (gExitBootServicesEvent != NULL && gBootServices != NULL) {
    gBootServices->CloseEvent(gExitBootServicesEvent);
    gExitBootServicesEvent = NULL;
  }
  UnregisterForConversion((VOID **)&gFlashBase);
  UnregisterForConversion((VOID **)&gSpiBase);
  return EFI_SUCCESS;
}
