// SPDX-License-Identifier: BSD-2-Clause-Patent
// Driver entry and unload: one protocol on the driver's own image handle.
#include "DriverEntry.h"

#include "Chains.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/LoadedImage.h"
#include "Screen/UpdateScreen.h"

static FLASH_UPDATE_SCREEN_PROTOCOL *mInterface;

// A function of its own in the image's link-time-optimised build as well:
// debuggers stop here once the start-up chain has run.
__attribute__((noinline)) EFI_STATUS DriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // Only a positive answer means "present": a failed lookup lets the entry go on.
  if (IsProtocolInstalled(&gFlashUpdateScreenProtocolGuid) == EFI_SUCCESS) {
    return EFI_ALREADY_STARTED;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage;
  if (!EFI_ERROR(gBootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    LoadedImage->Unload = DriverUnload;
  }
  mInterface = (FLASH_UPDATE_SCREEN_PROTOCOL *)PoolAlloc(sizeof(*mInterface));
  if (mInterface == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  mInterface->RunUpdateScreen = RunUpdateScreen;
  EFI_HANDLE Handle = ImageHandle;
  EFI_STATUS Status =
      gBootServices->InstallMultipleProtocolInterfaces(&Handle, &gFlashUpdateScreenProtocolGuid, mInterface, NULL);
  if (EFI_ERROR(Status)) {
    // The record was never published; nobody else can give it back.
    PoolFree(mInterface);
    mInterface = NULL;
  }
  return Status;
}

EFI_STATUS EFIAPI DriverUnload(EFI_HANDLE ImageHandle) {
  // A protocol that stays installed would point into freed code once the image
  // is gone: refuse the unload instead, and keep working.
  EFI_STATUS Status =
      gBootServices->UninstallProtocolInterface(ImageHandle, &gFlashUpdateScreenProtocolGuid, mInterface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolFree(mInterface);
  mInterface = NULL;
  RunTeardownChain(ImageHandle, gSystemTable);
  return EFI_SUCCESS;
}
