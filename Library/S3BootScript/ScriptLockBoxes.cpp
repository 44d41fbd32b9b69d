// SPDX-License-Identifier: BSD-2-Clause-Patent
// The three lock boxes behind the closed table, and keeping the saved table
// in step with entries SMM writes after the lock.
#include "LockBoxClient.h"
#include "ScriptTable.h"

EFI_STATUS SaveScriptToLockBoxes(const BOOT_SCRIPT_STATE *State) {
  if (State == NULL) {
    return EFI_NOT_READY;
  }
  const VOID *Table = (const VOID *)(UINTN)State->ScriptBase;
  UINTN Size = (UINTN)State->ScriptLength + sizeof(BOOT_SCRIPT_TERMINATE);
  LockBoxSave(&gScriptLockBoxGuid, Table, Size);
  LockBoxSetAttributes(&gScriptLockBoxGuid, LockBoxRestoreInPlace);
  LockBoxSave(&gScriptCopyLockBoxGuid, Table, Size);
  LockBoxSave(&gScriptAddressLockBoxGuid, &State->ScriptBase, sizeof(State->ScriptBase));
  return LockBoxSetAttributes(&gScriptAddressLockBoxGuid, LockBoxRestoreInPlace);
}

VOID SyncEntryToLockBox(const BOOT_SCRIPT_STATE *State, UINT64 SavedLength, UINT8 *Entry) {
  if (State == NULL || !State->Locked || !State->SmmCopy) {
    return;
  }
  UINT64 Offset = (UINT64)(UINTN)Entry - State->ScriptBase;
  // The lock box keeps its saved size: only the part below it is rewritten.
  if (Offset < SavedLength) {
    LockBoxUpdate(&gScriptLockBoxGuid, (UINTN)Offset, Entry, (UINTN)(SavedLength - Offset));
  }
}
