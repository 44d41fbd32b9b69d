// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dynamic PCD access through PCD_PROTOCOL (default token space) and
// EFI_PCD_PROTOCOL (by token-space GUID). Each protocol is located on first
// use and kept. With a protocol missing, or an entry the database's own
// enumeration (GetNextToken) does not list, every read answers as for a
// missing value (0 or null) and every write is dropped; writes return Value.
// Real databases do not check what they are asked for, so an absent entry is
// never passed to them.
#pragma once

#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"

extern PCD_PROTOCOL *gPcdProtocol;
extern EFI_PCD_PROTOCOL *gPiPcdProtocol;

PCD_PROTOCOL *GetPcdProtocol(VOID);
EFI_PCD_PROTOCOL *GetPiPcdProtocol(VOID);

UINT32 GetPcd32(UINTN TokenNumber);
UINT32 SetPcd32(UINTN TokenNumber, UINT32 Value);

VOID *GetPcdPtrEx(const EFI_GUID *Guid, UINTN TokenNumber);
UINTN GetPcdSizeEx(const EFI_GUID *Guid, UINTN TokenNumber);
// TokenNumber 0 asks for the first token; 0 comes back after the last, and
// also when the protocol fails or answers with the number it was given.
UINTN GetNextPcdTokenEx(const EFI_GUID *Guid, UINTN TokenNumber);
UINT64 GetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber);
UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
