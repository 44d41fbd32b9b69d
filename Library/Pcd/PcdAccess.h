// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dynamic PCD access through PCD_PROTOCOL (default token space) and
// EFI_PCD_PROTOCOL (by token-space GUID). Each protocol is located on first
// use and kept.
//
// Real databases do not check what they are asked for (an absent entry reads
// as some unrelated value, GetSize in an absent token space may never
// return), so an entry is touched only once the database has confirmed it:
// GetNextToken from that very token succeeds, or an earlier GetNextToken
// named it. One confirmation per token space is remembered, so reading an
// entry's size and value costs one confirmation, and a walk confirms each
// token it hands out. An entry the database does not confirm (it answers
// EFI_NOT_FOUND, fails, or there is no protocol) reads as missing (0 or
// null) and is never written; writes return Value. Callers that must not
// lose a value ask ConfirmPcdEntry first and report what they cannot do.
#pragma once

#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Uefi/UefiTables.h"

// Forgets both protocols and every confirmation, so the next use locates
// afresh whatever ran before; always EFI_SUCCESS.
EFI_STATUS PcdAccessStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

PCD_PROTOCOL *GetPcdProtocol(VOID);
EFI_PCD_PROTOCOL *GetPiPcdProtocol(VOID);

// EFI_SUCCESS when the database holds the entry (Guid null: the default token
// space of PCD_PROTOCOL); EFI_UNSUPPORTED without the protocol, EFI_NOT_FOUND
// for token 0, otherwise the database's own answer (EFI_NOT_FOUND: not held;
// any other error: the database cannot say).
EFI_STATUS ConfirmPcdEntry(const EFI_GUID *Guid, UINTN TokenNumber);

UINT32 GetPcd32(UINTN TokenNumber);
UINT32 SetPcd32(UINTN TokenNumber, UINT32 Value);

VOID *GetPcdPtrEx(const EFI_GUID *Guid, UINTN TokenNumber);
UINTN GetPcdSizeEx(const EFI_GUID *Guid, UINTN TokenNumber);
// One step of a walk: *TokenNumber 0 asks for the first token, 0 comes back
// after the last. EFI_SUCCESS, EFI_UNSUPPORTED without the protocol, or the
// database's error; an answer that does not move on is EFI_ABORTED. On any
// error *TokenNumber is 0.
EFI_STATUS StepPcdTokenEx(const EFI_GUID *Guid, UINTN *TokenNumber);
// StepPcdTokenEx with the status dropped: 0 also when the step fails.
UINTN GetNextPcdTokenEx(const EFI_GUID *Guid, UINTN TokenNumber);
UINT64 GetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber);
UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
