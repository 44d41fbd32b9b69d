// SPDX-License-Identifier: BSD-2-Clause-Patent
// S3 boot-script recording into the table shared by every module of the boot
// (its record's address is published in PCD BootScriptStateToken), closed and
// saved in three lock boxes at the DXE SMM ready-to-lock event. Outside SMM
// nothing is recorded after that; inside SMM recording goes on into the
// reserve pages through the SMM copy of the record, keeping the saved lock
// box in step.
//
// RecordMemWrite returns EFI_SUCCESS, EFI_OUT_OF_RESOURCES (no room, no
// pages, locked outside SMM, no record) or EFI_INVALID_PARAMETER (data larger
// than one entry can express: more than 236 bytes; or no buffer for data).
#pragma once

#include "Guid/BootScript.h"
#include "Uefi/UefiTables.h"

// Sets everything this unit keeps, so it begins afresh whatever ran before.
// EFI_SUCCESS, EFI_OUT_OF_RESOURCES when a record cannot be had, or
// EFI_NOT_FOUND (reported as status code BootScriptUnsharedCode) when the PCD
// database does not confirm the record's entry: then no record is made and
// nothing is recorded. Every copy that finds the table open arms its own
// ready-to-lock notification; inside SMM the SMM record (published in PCD
// SmmBootScriptStateToken) is made and the SMM ready-to-lock event awaited,
// at which recording moves to it.
EFI_STATUS BootScriptStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// At unload: closes the ready-to-lock notification this copy armed (and
// unhooks its SMM one); the record, the table and the lock boxes stay. A
// later copy arms its own, so the table is still closed at the event.
EFI_STATUS BootScriptTeardown(VOID);

EFI_STATUS RecordMemWrite(UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer);
