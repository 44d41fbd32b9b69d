// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finding or creating the shared record, the ready-to-lock notifications and
// their removal at unload.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Pcd/PcdAccess.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Protocol/SmmReadyToLock.h"
#include "S3BootScript.h"
#include "StatusCodeReport/StatusCodeReport.h"

BOOT_SCRIPT_STATE *gBootScriptState;
BOOT_SCRIPT_STATE *gSmmBootScriptState;
UINT64 gSavedScriptLength;
EFI_EVENT gDxeReadyToLockEvent;

static EFI_SMM_SYSTEM_TABLE2 *mSmst;
static VOID *mSmmReadyToLockRegistration;

EFI_STATUS BootScriptStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Held = ConfirmPcdEntry(&gBootScriptTokenSpaceGuid, BootScriptStateToken);
  UINT64 Address = EFI_ERROR(Held) ? 0 : GetPcd64Ex(&gBootScriptTokenSpaceGuid, BootScriptStateToken);
  EFI_SMM_BASE2_PROTOCOL *SmmBase = LocateSmmBase2();
  BOOLEAN InSmm = FALSE;
  if (SmmBase != NULL) {
    SmmBase->InSmm(SmmBase, &InSmm);
  }
  if (EFI_ERROR(Held) && !InSmm) {
    // With nowhere to publish the record, a table of this copy's own would be
    // found by no other module nor by the resume executor, its page could
    // never be given back, and its lock-box saves would overwrite the shared
    // table's under the same names. So this load records nothing, and says so.
    gBootScriptState = NULL;
    ReportStatusCodeFull(EFI_ERROR_CODE | EFI_ERROR_MINOR, BootScriptUnsharedCode, (UINT32)Held, &gDriverCallerIdGuid,
                         NULL);
    return EFI_NOT_FOUND;
  }
  if (Address == 0 && !InSmm) {
    EFI_PHYSICAL_ADDRESS Page = 0xFFFFFFFFULL;
    if (EFI_ERROR(gBootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Page))) {
      return EFI_OUT_OF_RESOURCES;
    }
    SetPcd64Ex(&gBootScriptTokenSpaceGuid, BootScriptStateToken, Page);
    Address = Page;
    MemZero((VOID *)(UINTN)Address, sizeof(BOOT_SCRIPT_STATE));
  }
  // Set before arming, so that the arming signal can close the table at once
  // when the ready-to-lock protocol is there already.
  gBootScriptState = (BOOT_SCRIPT_STATE *)(UINTN)Address;
  // Every copy that finds the table open arms its own notification: the copy
  // that created the record may be unloaded before the event, and the Locked
  // check makes all but the first of several notifications do nothing.
  if (!InSmm && gBootScriptState != NULL && !gBootScriptState->Locked) {
    VOID *Registration = NULL;
    gDxeReadyToLockEvent =
        NotifyOnProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, TPL_CALLBACK, OnDxeSmmReadyToLock, NULL, &Registration);
  }
  if (SmmBase == NULL || !InSmm) {
    return EFI_SUCCESS;
  }
  EFI_SMM_SYSTEM_TABLE2 *Smst = NULL;
  if (EFI_ERROR(SmmBase->GetSmstLocation(SmmBase, &Smst)) || Smst == NULL) {
    return EFI_SUCCESS;
  }
  UINT64 SmmAddress = GetPcd64Ex(&gBootScriptTokenSpaceGuid, SmmBootScriptStateToken);
  if (SmmAddress == 0) {
    VOID *Record = NULL;
    if (EFI_ERROR(Smst->SmmAllocatePool(EfiRuntimeServicesData, sizeof(BOOT_SCRIPT_STATE), &Record)) ||
        Record == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    SetPcd64Ex(&gBootScriptTokenSpaceGuid, SmmBootScriptStateToken, (UINT64)(UINTN)Record);
    MemZero(Record, sizeof(BOOT_SCRIPT_STATE));
    SmmAddress = (UINT64)(UINTN)Record;
  }
  gSmmBootScriptState = (BOOT_SCRIPT_STATE *)(UINTN)SmmAddress;
  mSmst = Smst;
  Smst->SmmRegisterProtocolNotify(&gEfiSmmReadyToLockProtocolGuid, OnSmmReadyToLock, &mSmmReadyToLockRegistration);
  return EFI_SUCCESS;
}

VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT Event, VOID *Context) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, NULL, &Interface))) {
    return;
  }
  BOOT_SCRIPT_STATE *State = gBootScriptState;
  if (State == NULL || State->Locked) {
    return;
  }
  // Closed before any entry was recorded (the event came before this load):
  // an empty table still gives the resume executor a script to run and the
  // address lock box a table to name.
  if (State->ScriptBase == 0) {
    ReserveEntryBeforeLock(0);
  }
  CloseScriptTable();
  State->Locked = 1;
  if (State->ScriptBase != 0) {
    SaveScriptToLockBoxes();
  }
}

EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  if (gSmmBootScriptState == gBootScriptState) {
    return EFI_SUCCESS;
  }
  OnDxeSmmReadyToLock(NULL, NULL);
  // Without a boot-time record there is no table to go on with: SMM recording
  // does not take over and every later entry is refused.
  if (gBootScriptState == NULL || gSmmBootScriptState == NULL) {
    return EFI_SUCCESS;
  }
  if (gSmmBootScriptState->ScriptBase == 0) {
    MemCopy(gSmmBootScriptState, gBootScriptState, sizeof(BOOT_SCRIPT_STATE));
  }
  gBootScriptState = gSmmBootScriptState;
  gBootScriptState->SmmCopy = 1;
  gSavedScriptLength = (UINT64)gBootScriptState->ScriptLength + sizeof(BOOT_SCRIPT_TERMINATE);
  return EFI_SUCCESS;
}

EFI_STATUS BootScriptTeardown(VOID) {
  if (gDxeReadyToLockEvent != NULL) {
    gBootServices->CloseEvent(gDxeReadyToLockEvent);
    gDxeReadyToLockEvent = NULL;
  }
  if (mSmmReadyToLockRegistration != NULL && mSmst != NULL) {
    mSmst->SmmRegisterProtocolNotify(&gEfiSmmReadyToLockProtocolGuid, NULL, &mSmmReadyToLockRegistration);
    mSmmReadyToLockRegistration = NULL;
  }
  return EFI_SUCCESS;
}
