// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dynamic PCD access through PCD_PROTOCOL (default token space) and
// EFI_PCD_PROTOCOL (by token-space GUID). Each protocol is located on first
// use and kept.
//
// Real databases do not check what they are asked for (an absent entry reads
// as some unrelated value, GetSize in an absent token space may never
// return), so an entry is touched only once the database has confirmed it:
// GetNextToken from that very token succeeds, or a walk named it. A real
// database answers GetNextToken from the last token of a space with
// EFI_NOT_FOUND, as for an absent one; the two are told apart by the step
// into the token from the one that most recently led to it in any space,
// and else by one bounded walk of the space from its first token, whose last
// token is kept per space. Each space also keeps its last confirmed token,
// so reading an entry's size and value costs one confirmation. An entry the
// database does not confirm (EFI_NOT_FOUND, or no protocol) reads as missing
// (0 or null) and is never written; writes return Value. A database that
// cannot list at all (GetNextToken from the entry and from 0 fail with
// another error) has no say: the entry is read and written as it is, so such
// a platform must hold every entry the driver asks for. Callers that must not lose a value ask
// ConfirmPcdEntry first and report what they cannot do.
#pragma once

#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Uefi/UefiTables.h"

// Forgets both protocols and every confirmation, so the next use locates
// afresh whatever ran before; always EFI_SUCCESS.
EFI_STATUS PcdAccessStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

PCD_PROTOCOL *GetPcdProtocol(VOID);
EFI_PCD_PROTOCOL *GetPiPcdProtocol(VOID);

// EFI_SUCCESS when the entry is to be used (Guid null: the default token
// space of PCD_PROTOCOL): the database holds it, or cannot list its entries;
// EFI_UNSUPPORTED without the protocol, EFI_NOT_FOUND when it is not held
// (token 0 never is).
EFI_STATUS ConfirmPcdEntry(const EFI_GUID *Guid, UINTN TokenNumber);

UINT32 GetPcd32(UINTN TokenNumber);
UINT32 SetPcd32(UINTN TokenNumber, UINT32 Value);

VOID *GetPcdPtrEx(const EFI_GUID *Guid, UINTN TokenNumber);
UINTN GetPcdSizeEx(const EFI_GUID *Guid, UINTN TokenNumber);
// A walk of one token space, bounded: Token is 0 before the first step and
// after the last. Zero it to start.
typedef struct {
  UINTN Token;
  UINTN Steps;
  // Brent's cycle test: a token saved at every power-of-two step.
  UINTN Saved;
  UINTN Power;
  UINTN Lambda;
} PCD_TOKEN_WALK;
// One step: EFI_SUCCESS with Walk->Token the next token, 0 at the end (also
// EFI_NOT_FOUND after a token the walk named, and for a space the database
// does not have). Otherwise the walk failed and Token is 0: EFI_UNSUPPORTED
// without the protocol, EFI_ABORTED when the list goes round, does not move
// on or reaches the bound, or the database's error.
EFI_STATUS StepPcdWalk(const EFI_GUID *Guid, PCD_TOKEN_WALK *Walk);
// The next token of the space, 0 after the last and when the step fails. The
// driver walks with StepPcdWalk, which tells the end from a failure; this
// plain step stays for callers that need no more.
UINTN GetNextPcdTokenEx(const EFI_GUID *Guid, UINTN TokenNumber);
UINT64 GetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber);
UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
