// Start-up and tear-down order. The order carries two dependencies: pointer
// conversion is set up before any registration, and the boot-script and SPI
// set-ups come before flash detection.
#include "Chains.h"

#include "FirmwareServices/FirmwareServices.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceCandidate.h"
#include "Spi/Spi.h"

// Flash device and SPI steps take no arguments.
static EFI_STATUS RegisterCurrentFlashDeviceStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return RegisterCurrentFlashDevice(); }
static EFI_STATUS SpiStartupStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SpiStartup(); }
static EFI_STATUS DetectFlashDeviceStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return DetectFlashDevice(); }
static EFI_STATUS SpiTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SpiTeardown(); }
static EFI_STATUS UnregisterCurrentFlashDeviceStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return UnregisterCurrentFlashDevice();
}

static const CHAIN_ROUTINE mStartupChain[] = {
    ServiceTablesStartup,    // 1
    RuntimeServicesStartup,  // 2
    DxeServicesStartup,      // 5
    RegisterCurrentFlashDeviceStep,  // 8
    HobListStartup,          // 10
    SpiStartupStep,          // 11
    DetectFlashDeviceStep,   // 12
};

static const CHAIN_ROUTINE mTeardownChain[] = {
    SpiTeardownStep,                   // 3
    UnregisterCurrentFlashDeviceStep,  // 4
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
