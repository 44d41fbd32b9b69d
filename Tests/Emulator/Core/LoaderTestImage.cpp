// SPDX-License-Identifier: BSD-2-Clause-Patent
// A minimal image for the loader tests: the same exports as the host build of
// the driver, with behaviour chosen by variables.
#include "LoaderTestImage.h"

#include "Protocol/LoadedImage.h"

// Acts as a loadable driver whose entry and unload results are set by variables. The loader calls
// HalHostConnect, then ImageEntry, which keeps the system table, counts the call and installs
// mProtocol on the image handle. Everything is kept in static data, so each loaded copy has its
// own state.
static EFI_SYSTEM_TABLE *mSystemTable;
static const HOST_HARDWARE_BUS *mBus;
static UINTN mEntries;

static UINTN EFIAPI EntryCount(VOID) { return mEntries; }
static VOID EFIAPI Notify(EFI_EVENT, VOID *) {}
static const HOST_HARDWARE_BUS *EFIAPI Bus(VOID) { return mBus; }

static LOADER_TEST_IMAGE_PROTOCOL mProtocol = {EntryCount, Notify, Bus};

// A failed read for whatever reason gives Default. Callers pass EFI_NOT_FOUND to ask whether a
// variable exists, so a stored EFI_NOT_FOUND would look like an absent one.
static EFI_STATUS ReadStatus(const CHAR16 *Name, EFI_STATUS Default) {
  UINT64 Value = 0;
  UINTN Size = sizeof(Value);
  if (mSystemTable->RuntimeServices->GetVariable(Name, &gLoaderTestImageVariableGuid, nullptr, &Size, &Value) !=
      EFI_SUCCESS) {
    return Default;
  }
  return Value;
}

static EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = ReadStatus(LOADER_TEST_UNLOAD_STATUS, EFI_SUCCESS);
  // A refused unload must leave the protocol in place, since the image stays loaded.
  if (Status == EFI_SUCCESS && ReadStatus(LOADER_TEST_KEEP_PROTOCOL, EFI_NOT_FOUND) == EFI_NOT_FOUND) {
    mSystemTable->BootServices->UninstallProtocolInterface(ImageHandle, &gLoaderTestImageProtocolGuid, &mProtocol);
  }
  return Status;
}

extern "C" __attribute__((visibility("default"))) VOID HalHostConnect(const HOST_HARDWARE_BUS *Bus) { mBus = Bus; }

extern "C" __attribute__((visibility("default"))) EFI_STATUS EFIAPI ImageEntry(EFI_HANDLE ImageHandle,
                                                                               EFI_SYSTEM_TABLE *SystemTable) {
  // Has to come first, because ReadStatus reaches the variables through this pointer.
  mSystemTable = SystemTable;
  mEntries++;
  EFI_STATUS Status = ReadStatus(LOADER_TEST_ENTRY_STATUS, EFI_SUCCESS);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage;
  if (SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage) ==
          EFI_SUCCESS &&
      ReadStatus(LOADER_TEST_NO_UNLOAD, EFI_NOT_FOUND) == EFI_NOT_FOUND) {
    // Without this assignment the image offers no way to unload it.
    LoadedImage->Unload = Unload;
  }
  // The call takes the handle by address; as it is not null, the protocol is added to the image's
  // handle and no new one is made.
  EFI_HANDLE Handle = ImageHandle;
  return SystemTable->BootServices->InstallProtocolInterface(&Handle, &gLoaderTestImageProtocolGuid,
                                                             EFI_NATIVE_INTERFACE, &mProtocol);
}
