// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dynamic PCD access; the two protocol pointers are located once and kept.
#include "Pcd.h"

#include "FirmwareServices/FirmwareServices.h"

PCD_PROTOCOL *gPcdProtocol;
EFI_PCD_PROTOCOL *gPiPcdProtocol;

PCD_PROTOCOL *GetPcdProtocol(VOID) {
  if (gPcdProtocol == NULL) {
    // A failed lookup may leave anything in the out-parameter; only success counts.
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBootServices->LocateProtocol(&gPcdProtocolGuid, NULL, &Interface))) {
      gPcdProtocol = (PCD_PROTOCOL *)Interface;
    }
  }
  return gPcdProtocol;
}

EFI_PCD_PROTOCOL *GetPiPcdProtocol(VOID) {
  if (gPiPcdProtocol == NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBootServices->LocateProtocol(&gEfiPcdProtocolGuid, NULL, &Interface))) {
      gPiPcdProtocol = (EFI_PCD_PROTOCOL *)Interface;
    }
  }
  return gPiPcdProtocol;
}

// A platform database does not check what it is asked for: a read of an
// entry it does not hold answers with whatever lies where that entry would be
// (or, for a token space it lacks, may never return), and a write lands on
// some other entry. So an entry is touched only when the database's own
// enumeration lists it. The walk is bounded and stops at an answer that does
// not move on.
static constexpr UINTN kMaxTokensWalked = 0x10000;

static BOOLEAN DefaultTokenPresent(PCD_PROTOCOL *Pcd, UINTN TokenNumber) {
  UINTN Token = 0;
  for (UINTN Step = 0; TokenNumber != 0 && Step < kMaxTokensWalked; Step++) {
    UINTN Previous = Token;
    if (EFI_ERROR(Pcd->GetNextToken(NULL, &Token)) || Token == 0 || Token == Previous) {
      return FALSE;
    }
    if (Token == TokenNumber) {
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN ExTokenPresent(EFI_PCD_PROTOCOL *Pcd, const EFI_GUID *Guid, UINTN TokenNumber) {
  UINTN Token = 0;
  for (UINTN Step = 0; TokenNumber != 0 && Step < kMaxTokensWalked; Step++) {
    UINTN Previous = Token;
    if (EFI_ERROR(Pcd->GetNextToken(Guid, &Token)) || Token == 0 || Token == Previous) {
      return FALSE;
    }
    if (Token == TokenNumber) {
      return TRUE;
    }
  }
  return FALSE;
}

static PCD_PROTOCOL *PcdHolding(UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd != NULL && DefaultTokenPresent(Pcd, TokenNumber) ? Pcd : NULL;
}

static EFI_PCD_PROTOCOL *PiPcdHolding(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd != NULL && ExTokenPresent(Pcd, Guid, TokenNumber) ? Pcd : NULL;
}

UINT32 GetPcd32(UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = PcdHolding(TokenNumber);
  return Pcd == NULL ? 0 : Pcd->Get32(TokenNumber);
}

UINT32 SetPcd32(UINTN TokenNumber, UINT32 Value) {
  PCD_PROTOCOL *Pcd = PcdHolding(TokenNumber);
  if (Pcd != NULL) {
    Pcd->Set32(TokenNumber, Value);
  }
  return Value;
}

VOID *GetPcdPtrEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = PiPcdHolding(Guid, TokenNumber);
  return Pcd == NULL ? NULL : Pcd->GetPtr(Guid, TokenNumber);
}

UINTN GetPcdSizeEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = PiPcdHolding(Guid, TokenNumber);
  return Pcd == NULL ? 0 : Pcd->GetSize(Guid, TokenNumber);
}

UINTN GetNextPcdTokenEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  if (Pcd == NULL) {
    return 0;
  }
  // A failed lookup, or an answer that does not move on, ends the caller's
  // scan instead of handing back a number that would repeat it forever.
  UINTN Next = TokenNumber;
  if (EFI_ERROR(Pcd->GetNextToken(Guid, &Next)) || (Next == TokenNumber && TokenNumber != 0)) {
    return 0;
  }
  return Next;
}

UINT64 GetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = PiPcdHolding(Guid, TokenNumber);
  return Pcd == NULL ? 0 : Pcd->Get64(Guid, TokenNumber);
}

UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value) {
  EFI_PCD_PROTOCOL *Pcd = PiPcdHolding(Guid, TokenNumber);
  if (Pcd != NULL) {
    Pcd->Set64(Guid, TokenNumber, Value);
  }
  return Value;
}
