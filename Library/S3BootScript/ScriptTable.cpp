// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot-script table: where entries go before and after the lock, the
// terminator, and the memory-write entry. Records come from other modules as
// well, so a record whose numbers do not describe its own pages is refused
// rather than written through.
#include "ScriptTable.h"
#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "LockBoxClient.h"

static const UINT32 TerminatorLength = sizeof(BOOT_SCRIPT_TERMINATE);

static UINT64 TableBytes(const BOOT_SCRIPT_STATE *State) { return (UINT64)State->ScriptPages * EFI_PAGE_SIZE; }

static BOOLEAN RecordIsSound(const BOOT_SCRIPT_STATE *State) {
  return State->ScriptLength >= sizeof(BOOT_SCRIPT_TABLE_HEADER) &&
         (UINT64)State->ScriptLength + TerminatorLength <= TableBytes(State);
}

static BOOT_SCRIPT_TABLE_HEADER *TableHeader(const BOOT_SCRIPT_STATE *State) {
  return (BOOT_SCRIPT_TABLE_HEADER *)(UINTN)State->ScriptBase;
}

static BOOLEAN AllocateTablePages(UINTN Pages, EFI_PHYSICAL_ADDRESS *Table) {
  *Table = 0xFFFFFFFFULL;
  return !EFI_ERROR(gBootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, Pages, Table));
}

UINT8 *ReserveEntryBeforeLock(BOOT_SCRIPT_STATE *State, UINT8 Length) {
  if (State->ScriptBase == 0) {
    EFI_PHYSICAL_ADDRESS Table;
    if (!AllocateTablePages(BootScriptReservePages + 2, &Table)) {
      return NULL;
    }
    BOOT_SCRIPT_TABLE_HEADER *Header = (BOOT_SCRIPT_TABLE_HEADER *)(UINTN)Table;
    Header->OpCode = BOOT_SCRIPT_TABLE_OPCODE;
    Header->Length = sizeof(BOOT_SCRIPT_TABLE_HEADER);
    Header->TableLength = 0;
    State->ScriptLength = sizeof(BOOT_SCRIPT_TABLE_HEADER);
    State->ScriptBase = Table;
    State->ScriptPages = BootScriptReservePages + 2;
  }
  if (!RecordIsSound(State)) {
    return NULL;
  }
  // The reserve pages stay free for SMM after the lock; room for a terminator is kept.
  UINT64 Usable = State->ScriptPages > BootScriptReservePages
                      ? (UINT64)(UINT16)(State->ScriptPages - BootScriptReservePages) * EFI_PAGE_SIZE
                      : 0;
  if (Usable < (UINT64)State->ScriptLength + Length + TerminatorLength) {
    if (State->ScriptPages > 0xFFFF - 2) {
      return NULL;
    }
    EFI_PHYSICAL_ADDRESS Table;
    if (!AllocateTablePages(State->ScriptPages + 2U, &Table)) {
      return NULL;
    }
    MemCopy((VOID *)(UINTN)Table, (VOID *)(UINTN)State->ScriptBase, State->ScriptLength);
    gBootServices->FreePages(State->ScriptBase, State->ScriptPages);
    State->ScriptBase = Table;
    State->ScriptPages += 2;
    Usable += 2 * EFI_PAGE_SIZE;
    if (Usable < (UINT64)State->ScriptLength + Length + TerminatorLength) {
      return NULL;
    }
  }
  UINT8 *Entry = (UINT8 *)(UINTN)(State->ScriptBase + State->ScriptLength);
  State->ScriptLength += Length;
  return Entry;
}

static UINT8 *ReserveEntryAfterLock(BOOT_SCRIPT_STATE *State, UINT8 Length) {
  // After the lock the table never moves or grows, but the reserve may be used.
  UINT64 NewLength = (UINT64)State->ScriptLength + Length;
  if (NewLength + TerminatorLength > TableBytes(State)) {
    return NULL;
  }
  UINT8 *Entry = (UINT8 *)(UINTN)(State->ScriptBase + State->ScriptLength);
  State->ScriptLength = (UINT32)NewLength;
  CloseScriptTable(State);
  return Entry;
}

UINT8 *ReserveScriptEntry(BOOT_SCRIPT_STATE *State, UINT64 SavedLength, UINT8 Length) {
  if (State == NULL) {
    return NULL;
  }
  if (!State->Locked) {
    return ReserveEntryBeforeLock(State, Length);
  }
  // Outside SMM nothing is recorded after the lock; nor when no table was ever saved.
  if (!State->SmmCopy || State->ScriptBase == 0 || !RecordIsSound(State)) {
    return NULL;
  }
  BOOT_SCRIPT_TABLE_HEADER *Header = TableHeader(State);
  if (Header->TableLength != State->ScriptLength + TerminatorLength) {
    // The table in memory is not the one this record describes: put back the saved copy.
    UINTN Size = (UINTN)SavedLength;
    if (Size < sizeof(BOOT_SCRIPT_TABLE_HEADER) + TerminatorLength || Size > TableBytes(State) ||
        EFI_ERROR(LockBoxRestore(&gScriptCopyLockBoxGuid, Header, &Size))) {
      return NULL;
    }
    if (Size > SavedLength) {
      Size = (UINTN)SavedLength;
    }
    LockBoxUpdate(&gScriptLockBoxGuid, 0, Header, Size);
    State->ScriptLength = (UINT32)(SavedLength - TerminatorLength);
  }
  UINT8 *Entry = ReserveEntryAfterLock(State, Length);
  if (Length != 0) {
    LockBoxUpdate(&gScriptLockBoxGuid, OFFSET_OF(BOOT_SCRIPT_TABLE_HEADER, TableLength), &Header->TableLength,
                  sizeof(Header->TableLength));
  }
  return Entry;
}

UINT8 *CloseScriptTable(BOOT_SCRIPT_STATE *State) {
  if (State == NULL || State->ScriptBase == 0) {
    return NULL;
  }
  BOOT_SCRIPT_TERMINATE *Terminator = (BOOT_SCRIPT_TERMINATE *)(UINTN)(State->ScriptBase + State->ScriptLength);
  Terminator->OpCode = BOOT_SCRIPT_TERMINATE_OPCODE;
  Terminator->Length = TerminatorLength;
  TableHeader(State)->TableLength = State->ScriptLength + TerminatorLength;
  return (UINT8 *)(UINTN)State->ScriptBase;
}

EFI_STATUS RecordMemWriteTo(BOOT_SCRIPT_STATE *State, UINT64 SavedLength, UINT32 Width, UINT64 Address, UINTN Count,
                            const VOID *Buffer) {
  UINTN Unit = (UINTN)1 << (Width & 3);
  // The entry's length byte must hold the whole entry; a wrapped length would
  // make the resume-time executor read the data as further entries.
  if (Count > BOOT_SCRIPT_MEM_WRITE_MAX_DATA / Unit) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN DataSize = Unit * Count;
  if (DataSize != 0 && Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Length = (UINT8)(sizeof(BOOT_SCRIPT_MEM_WRITE) + DataSize);
  UINT8 *Entry = ReserveScriptEntry(State, SavedLength, Length);
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOT_SCRIPT_MEM_WRITE *Head = (BOOT_SCRIPT_MEM_WRITE *)Entry;
  Head->OpCode = BOOT_SCRIPT_MEM_WRITE_OPCODE;
  Head->Length = Length;
  Head->Width = Width;
  Head->Count = (UINT32)Count;
  Head->Address = Address;
  MemCopy(Entry + sizeof(BOOT_SCRIPT_MEM_WRITE), Buffer, DataSize);
  SyncEntryToLockBox(State, SavedLength, Entry);
  return EFI_SUCCESS;
}
