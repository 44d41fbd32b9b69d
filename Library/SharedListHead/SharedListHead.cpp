// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared list head: created empty by the first module that finds none.
#include "SharedListHead.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"

// The head found or made by the last start-up; null inside SMM and when none could be had.
static LIST_ENTRY *mSharedListHead;

EFI_STATUS SharedListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mSharedListHead = NULL;
  if (IsInSmm()) {
    return EFI_SUCCESS;
  }
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBootServices->LocateProtocol(&gSharedListGuid, NULL, &Interface))) {
    mSharedListHead = (LIST_ENTRY *)Interface;
    return EFI_SUCCESS;
  }
  LIST_ENTRY *Head = (LIST_ENTRY *)PoolAlloc(sizeof(LIST_ENTRY));
  if (Head == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Head->ForwardLink = Head;
  Head->BackLink = Head;
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = gBootServices->InstallProtocolInterface(&Handle, &gSharedListGuid, EFI_NATIVE_INTERFACE, Head);
  if (EFI_ERROR(Status)) {
    // Never published, so nobody else could give it back.
    PoolFree(Head);
    Head = NULL;
  }
  mSharedListHead = Head;
  return Status;
}
