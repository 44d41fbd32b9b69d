// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared list head: created empty by the first module that finds none.
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "SharedListHead.h"

LIST_ENTRY *gSharedListHead;

EFI_STATUS SharedListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (IsInSmm()) {
    return EFI_SUCCESS;
  }
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBootServices->LocateProtocol(&gSharedListGuid, NULL, &Interface))) {
    gSharedListHead = (LIST_ENTRY *)Interface;
    return EFI_SUCCESS;
  }
  LIST_ENTRY *Head = (LIST_ENTRY *)PoolAlloc(sizeof(LIST_ENTRY));
  if (Head == NULL) {
    gSharedListHead = NULL;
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
  gSharedListHead = Head;
  return Status;
}
