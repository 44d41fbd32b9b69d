// Start-up and tear-down order. The order carries two dependencies: pointer
// conversion is set up before any registration, and the boot-script and SPI
// set-ups come before flash detection.
#include "Chains.h"

#include "FirmwareServices/FirmwareServices.h"

static const CHAIN_ROUTINE mStartupChain[] = {
    ServiceTablesStartup,    // 1
    RuntimeServicesStartup,  // 2
    DxeServicesStartup,      // 5
    HobListStartup,          // 10
};

static const CHAIN_ROUTINE mTeardownChain[] = {
    NULL,
};

// One walker for both chains; the tables stay data, so the order reads as a list.
__attribute__((noinline)) static VOID RunChain(const CHAIN_ROUTINE *Chain, UINTN Count, EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Chain[Index] != NULL) {
      Chain[Index](ImageHandle, SystemTable);
    }
  }
}

VOID RunStartupChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunChain(mStartupChain, sizeof(mStartupChain) / sizeof(mStartupChain[0]), ImageHandle, SystemTable);
}

EFI_STATUS RunTeardownChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunChain(mTeardownChain, sizeof(mTeardownChain) / sizeof(mTeardownChain[0]), ImageHandle, SystemTable);
  return EFI_SUCCESS;
}
