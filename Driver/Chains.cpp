// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up and tear-down order. What the order relies on: the service tables
// come first, as every later set-up calls them; status codes and PCD forget
// any protocol before anything reports or reads through them; pointer conversion is found
// before the fixed address, the flash device, SPI and exit-boot tracking
// register variables for conversion; the DXE services table is there before
// SPI marks its register block as runtime memory; the boot script and SPI are
// set up before flash detection, which programs the SPI controller and records
// those register writes in the boot script; the HII protocols are located
// before the string packages are published. Tear-down runs in reverse
// start-up order and ends with pointer conversion, through which the tear-downs
// before it withdraw their registrations.
#include "Chains.h"

#include "ExitBootTracking/ExitBootTracking.h"
#include "FirmwareServices/FirmwareServices.h"
#include "FlashDevice/FlashDevice.h"
#include "IdentityStrings/IdentityStrings.h"
#include "Pcd/PcdAccess.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "S3BootScript/S3BootScript.h"
#include "SharedListHead/SharedListHead.h"
#include "Spi/Spi.h"
#include "StatusCodeReport/StatusCodeReport.h"
#include "TscTimer/TscTimer.h"

// Platform steps whose own interface takes no arguments.
static EFI_STATUS RegisterFixedAddressStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return RegisterFixedAddress(); }
static EFI_STATUS ExitBootTrackingTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return ExitBootTrackingTeardown(); }
static EFI_STATUS BootScriptTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return BootScriptTeardown(); }
static EFI_STATUS PointerConversionTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return PointerConversionTeardown(); }
static EFI_STATUS RegisterCurrentFlashDeviceStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RegisterCurrentFlashDevice();
}
static EFI_STATUS SpiStartupStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SpiStartup(); }
static EFI_STATUS DetectFlashDeviceStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return DetectFlashDevice(); }
static EFI_STATUS SpiTeardownStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SpiTeardown(); }
static EFI_STATUS UnregisterCurrentFlashDeviceStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return UnregisterCurrentFlashDevice();
}

static const CHAIN_ROUTINE mStartupChain[] = {
    SERVICE_STARTUP_STEPS,    PointerConversionStartup, LocateHiiProtocols,
    RegisterFixedAddressStep, TscFrequencyStartup,      RegisterCurrentFlashDeviceStep,
    BootScriptStartup,        HobListStartup,           SpiStartupStep,
    DetectFlashDeviceStep,    ExitBootTrackingStartup,  SharedListStartup,
    IdentityStringsInit,      BootMenuStringsInit,
};

static const CHAIN_ROUTINE mTeardownChain[] = {
    IdentityStringsTeardown,
    ExitBootTrackingTeardownStep,
    SpiTeardownStep,
    // Closes the ready-to-lock notification the boot-script set-up armed,
    // which must not outlive the image.
    BootScriptTeardownStep,
    UnregisterCurrentFlashDeviceStep,
    PointerConversionTeardownStep,
};

// One walker for both chains; the tables stay data, so the order reads as a list.
__attribute__((noinline)) static VOID RunChain(const CHAIN_ROUTINE *Chain, UINTN Count, EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Chain[Index](ImageHandle, SystemTable);
  }
}

VOID RunStartupChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunChain(mStartupChain, sizeof(mStartupChain) / sizeof(mStartupChain[0]), ImageHandle, SystemTable);
}

EFI_STATUS RunTeardownChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunChain(mTeardownChain, sizeof(mTeardownChain) / sizeof(mTeardownChain[0]), ImageHandle, SystemTable);
  return EFI_SUCCESS;
}
