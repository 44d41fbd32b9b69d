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
#include "ScriptTable.h"
#include "StatusCodeReport/StatusCodeReport.h"

// Zero at load and again at every start-up.
static struct {
  // The record entries go to: the shared one, inside SMM the SMM copy once
  // it has taken over.
  BOOT_SCRIPT_STATE *State;
  BOOT_SCRIPT_STATE *SmmState;
  UINT64 SavedLength;
  EFI_EVENT DxeReadyToLockEvent;
  EFI_SMM_SYSTEM_TABLE2 *Smst;
  VOID *SmmReadyToLockRegistration;
} mScript;

static VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT Event, VOID *Context);
static EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle);

EFI_STATUS RecordMemWrite(UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer) {
  return RecordMemWriteTo(mScript.State, mScript.SavedLength, Width, Address, Count, Buffer);
}

EFI_STATUS BootScriptStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  MemZero(&mScript, sizeof(mScript));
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
  mScript.State = (BOOT_SCRIPT_STATE *)(UINTN)Address;
  // Every copy that finds the table open arms its own notification: the copy
  // that created the record may be unloaded before the event, and the Locked
  // check makes all but the first of several notifications do nothing.
  if (!InSmm && mScript.State != NULL && !mScript.State->Locked) {
    VOID *Registration = NULL;
    // Above TPL_CALLBACK: the platform's own notification at that level locks
    // SMM, after which the handler refuses every save (measured on OVMF).
    mScript.DxeReadyToLockEvent =
        NotifyOnProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, TPL_NOTIFY, OnDxeSmmReadyToLock, NULL, &Registration);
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
  mScript.SmmState = (BOOT_SCRIPT_STATE *)(UINTN)SmmAddress;
  mScript.Smst = Smst;
  Smst->SmmRegisterProtocolNotify(&gEfiSmmReadyToLockProtocolGuid, OnSmmReadyToLock,
                                  &mScript.SmmReadyToLockRegistration);
  return EFI_SUCCESS;
}

static VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT Event, VOID *Context) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, NULL, &Interface))) {
    return;
  }
  BOOT_SCRIPT_STATE *State = mScript.State;
  if (State == NULL || State->Locked) {
    return;
  }
  // Closed before any entry was recorded (the event came before this load):
  // an empty table still gives the resume executor a script to run and the
  // address lock box a table to name.
  if (State->ScriptBase == 0) {
    ReserveEntryBeforeLock(State, 0);
  }
  CloseScriptTable(State);
  State->Locked = 1;
  if (State->ScriptBase != 0) {
    SaveScriptToLockBoxes(State);
  }
}

static EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  if (mScript.SmmState == mScript.State) {
    return EFI_SUCCESS;
  }
  OnDxeSmmReadyToLock(NULL, NULL);
  // Without a boot-time record there is no table to go on with: SMM recording
  // does not take over and every later entry is refused.
  if (mScript.State == NULL || mScript.SmmState == NULL) {
    return EFI_SUCCESS;
  }
  if (mScript.SmmState->ScriptBase == 0) {
    MemCopy(mScript.SmmState, mScript.State, sizeof(BOOT_SCRIPT_STATE));
  }
  mScript.State = mScript.SmmState;
  mScript.State->SmmCopy = 1;
  mScript.SavedLength = (UINT64)mScript.State->ScriptLength + sizeof(BOOT_SCRIPT_TERMINATE);
  return EFI_SUCCESS;
}

EFI_STATUS BootScriptTeardown(VOID) {
  if (mScript.DxeReadyToLockEvent != NULL) {
    gBootServices->CloseEvent(mScript.DxeReadyToLockEvent);
    mScript.DxeReadyToLockEvent = NULL;
  }
  if (mScript.SmmReadyToLockRegistration != NULL && mScript.Smst != NULL) {
    mScript.Smst->SmmRegisterProtocolNotify(&gEfiSmmReadyToLockProtocolGuid, NULL, &mScript.SmmReadyToLockRegistration);
    mScript.SmmReadyToLockRegistration = NULL;
  }
  return EFI_SUCCESS;
}
