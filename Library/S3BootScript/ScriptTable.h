// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside the boot-script library: the table and lock-box routines, given the
// record they work on (null: none) and, inside SMM after the lock, the size of
// the table as saved in the script lock box (0 otherwise). The record is the
// shared one other modules find through PCD, or the SMM copy of it.
#pragma once

#include "Guid/BootScript.h"
#include "Uefi/UefiTables.h"

// The memory-write entry; results as RecordMemWrite's.
EFI_STATUS RecordMemWriteTo(BOOT_SCRIPT_STATE *State, UINT64 SavedLength, UINT32 Width, UINT64 Address, UINTN Count,
                            const VOID *Buffer);

// Where an entry of Length bytes goes, or null.
UINT8 *ReserveScriptEntry(BOOT_SCRIPT_STATE *State, UINT64 SavedLength, UINT8 Length);
// Before the lock; State must not be null.
UINT8 *ReserveEntryBeforeLock(BOOT_SCRIPT_STATE *State, UINT8 Length);
// Writes the terminator behind the last entry; the table's address or null.
UINT8 *CloseScriptTable(BOOT_SCRIPT_STATE *State);

EFI_STATUS SaveScriptToLockBoxes(const BOOT_SCRIPT_STATE *State);
VOID SyncEntryToLockBox(const BOOT_SCRIPT_STATE *State, UINT64 SavedLength, UINT8 *Entry);
