// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up, tear-down and the awaited-protocol notification of the identity
// strings.
#include "Bvdt/BvdtReader.h"
#include "FirmwareServices/FirmwareServices.h"
#include "IdentityStrings.h"
#include "IdentityStringIds.h"

#define BVDT_STRING_CAPACITY 32

EFI_HII_HANDLE gIdentityStringsHandle;
EFI_HII_HANDLE gBootMenuStringsHandle;
EFI_EVENT gAwaitedProtocolEvent;
VOID *gAwaitedProtocol;
// Kept apart from the event handle: the first callback can close the event
// from inside NotifyOnProtocol, before its handle is stored.
static BOOLEAN mAwaitedProtocolEventClosed;

VOID PublishBvdtStrings(EFI_HII_HANDLE Handle) {
  static const struct {
    INT32 Item;
    EFI_STRING_ID StringId;
  } mBvdtStrings[] = {
      {BvdtBiosVersion, STR_BIOS_VERSION},
      {BvdtProductName, STR_PRODUCT_NAME},
      {BvdtCcbVersion, STR_CCB_VERSION},
  };
  CHAR16 Buffer[BVDT_STRING_CAPACITY];
  for (UINTN Index = 0; Index < sizeof(mBvdtStrings) / sizeof(mBvdtStrings[0]); Index++) {
    UINTN Size = BVDT_STRING_CAPACITY;
    // An item that does not fit (or is absent) leaves the buffer as the last
    // item left it; publishing that would put one item's text under another's
    // ID, so the package's own text stays.
    if (GetBvdtInfo(mBvdtStrings[Index].Item, &Size, Buffer) == EFI_SUCCESS) {
      SetHiiString(Handle, mBvdtStrings[Index].StringId, Buffer);
    }
  }
}

VOID EFIAPI OnAwaitedProtocol(EFI_EVENT Event, VOID *Context) {
  if (mAwaitedProtocolEventClosed) {
    return;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gAwaitedProtocolGuid, NULL, &Interface))) {
    return;
  }
  gAwaitedProtocol = Interface;
  gBootServices->CloseEvent(Event);
  mAwaitedProtocolEventClosed = TRUE;
}

EFI_STATUS IdentityStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gAwaitedProtocolEvent = NULL;
  gIdentityStringsHandle = AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, gIdentityStringsPackages,
                                          (const UINT8 *)NULL);
  if (gIdentityStringsHandle == NULL) {
    return EFI_ABORTED;
  }
  PublishBvdtStrings(gIdentityStringsHandle);
  VOID *Registration = NULL;
  mAwaitedProtocolEventClosed = FALSE;
  gAwaitedProtocolEvent = NotifyOnProtocol(&gAwaitedProtocolGuid, TPL_CALLBACK, OnAwaitedProtocol, NULL, &Registration);
  return EFI_SUCCESS;
}

EFI_STATUS BootMenuStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gBootMenuStringsHandle =
      AddPackageList(&gBootMenuStringsPackageListGuid, ImageHandle, gBootMenuStringsPackages, (const UINT8 *)NULL);
  return EFI_SUCCESS;
}

EFI_STATUS IdentityStringsTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (gAwaitedProtocolEvent != NULL && !mAwaitedProtocolEventClosed) {
    gBootServices->CloseEvent(gAwaitedProtocolEvent);
    mAwaitedProtocolEventClosed = TRUE;
  }
  return EFI_SUCCESS;
}
