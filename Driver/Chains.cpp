// Start-up and tear-down order. The order carries two dependencies: pointer
// conversion is set up before any registration, and the boot-script and SPI
// set-ups come before flash detection.
#include "Chains.h"

#include "FirmwareServices/FirmwareServices.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceCandidate.h"
#include "IdentityStrings/IdentityStrings.h"
#include "RuntimeHooks/RuntimeHooks.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/Spi.h"
#include "TscTimer/TscTimer.h"

// Platform steps whose own interface takes no arguments.
static EFI_STATUS RegisterFixedAddressStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return RegisterFixedAddress(); }
static EFI_STATUS ExitBootTrackingTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return ExitBootTrackingTeardown(); }
static EFI_STATUS BootScriptTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return BootScriptTeardown(); }
static EFI_STATUS PointerConversionTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return PointerConversionTeardown(); }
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
    PointerConversionStartup,  // 3
    LocateHiiProtocols,      // 4
    DxeServicesStartup,      // 5
    RegisterFixedAddressStep,  // 6
    TscFrequencyStartup,     // 7
    RegisterCurrentFlashDeviceStep,  // 8
    BootScriptStartup,       // 9
    HobListStartup,          // 10
    SpiStartupStep,          // 11
    DetectFlashDeviceStep,   // 12
    ExitBootTrackingStartup,  // 13
    SharedListStartup,       // 14
    IdentityStringsInit,     // 15
    BootMenuStringsInit,     // 16
};

static const CHAIN_ROUTINE mTeardownChain[] = {
    IdentityStringsTeardown,       // 1
    ExitBootTrackingTeardownStep,  // 2
    SpiTeardownStep,               // 3
    // Closes the ready-to-lock notification of start-up step 9, which must
    // not outlive the image; in reverse start-up order it comes after the
    // undoing of step 11 (tear-down 3) and before that of step 8 (tear-down 4).
    BootScriptTeardownStep,
    UnregisterCurrentFlashDeviceStep,  // 4
    PointerConversionTeardownStep,  // 5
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
