// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up, tear-down and the awaited-protocol notification of the identity
// strings.
#include "IdentityStrings.h"
#include "Bvdt/BvdtReader.h"
#include "FirmwareServices/FirmwareServices.h"
#include "IdentityStringIds.h"
#include "IdentityStringsInternal.h"

#define BVDT_STRING_CAPACITY 32

// Set by the start-up routines: IdentityStringsInit sets all but the
// boot-menu handle, which BootMenuStringsInit sets.
static struct {
  EFI_HII_HANDLE IdentityStringsHandle;
  EFI_HII_HANDLE BootMenuStringsHandle;
  EFI_EVENT AwaitedProtocolEvent;
  VOID *AwaitedProtocol;
  // Kept apart from the event handle: the first callback can close the event
  // from inside NotifyOnProtocol, before its handle is stored.
  BOOLEAN AwaitedProtocolEventClosed;
} mStrings;

// Strings 13, 14 and 15 from the BVDT; an item that cannot be read keeps the
// package's text.
static VOID PublishBvdtStrings(EFI_HII_HANDLE Handle) {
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

static VOID EFIAPI OnAwaitedProtocol(EFI_EVENT Event, VOID *Context) {
  if (mStrings.AwaitedProtocolEventClosed) {
    return;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gAwaitedProtocolGuid, NULL, &Interface))) {
    return;
  }
  mStrings.AwaitedProtocol = Interface;
  gBootServices->CloseEvent(Event);
  mStrings.AwaitedProtocolEventClosed = TRUE;
}

EFI_STATUS IdentityStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mStrings.AwaitedProtocolEvent = NULL;
  mStrings.AwaitedProtocol = NULL;
  mStrings.IdentityStringsHandle =
      AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, gIdentityStringsPackages, (const UINT8 *)NULL);
  if (mStrings.IdentityStringsHandle == NULL) {
    return EFI_ABORTED;
  }
  PublishBvdtStrings(mStrings.IdentityStringsHandle);
  VOID *Registration = NULL;
  mStrings.AwaitedProtocolEventClosed = FALSE;
  mStrings.AwaitedProtocolEvent =
      NotifyOnProtocol(&gAwaitedProtocolGuid, TPL_CALLBACK, OnAwaitedProtocol, NULL, &Registration);
  return EFI_SUCCESS;
}

EFI_STATUS BootMenuStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mStrings.BootMenuStringsHandle =
      AddPackageList(&gBootMenuStringsPackageListGuid, ImageHandle, gBootMenuStringsPackages, (const UINT8 *)NULL);
  return EFI_SUCCESS;
}

EFI_STATUS IdentityStringsTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (mStrings.AwaitedProtocolEvent != NULL && !mStrings.AwaitedProtocolEventClosed) {
    gBootServices->CloseEvent(mStrings.AwaitedProtocolEvent);
    mStrings.AwaitedProtocolEventClosed = TRUE;
  }
  return EFI_SUCCESS;
}

VOID *AwaitedProtocol(VOID) { return mStrings.AwaitedProtocol; }
