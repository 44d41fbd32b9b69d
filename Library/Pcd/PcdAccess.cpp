// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dynamic PCD access; the two protocol pointers are located once and kept,
// and what the database confirmed is remembered per token space.
#include "PcdAccess.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"

// The driver reads a handful of token spaces; each keeps one slot. The
// default space is the slot with the zero GUID.
typedef struct {
  EFI_GUID Guid;
  BOOLEAN Walked;
  UINTN Confirmed;
  // The last token the walk of the space found; 0 when it found none or failed.
  UINTN Last;
} SPACE_KNOWLEDGE;

static constexpr UINTN kSpaceSlots = 8;
// Far more tokens than any space holds; a list that goes on longer does not end.
static constexpr UINTN kMaxWalkSteps = 0x10000;
static constexpr EFI_GUID kDefaultSpace = {};

// Zero at load and again at every start-up.
static struct {
  PCD_PROTOCOL *Pcd;
  EFI_PCD_PROTOCOL *PiPcd;
  SPACE_KNOWLEDGE Spaces[kSpaceSlots];
  UINTN SlotsUsed;
  UINTN NextSlot;
  // The latest GetNextToken that named a token: StepFrom led to StepTo.
  UINTN StepFrom;
  UINTN StepTo;
} mAccess;

EFI_STATUS PcdAccessStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  MemZero(&mAccess, sizeof(mAccess));
  return EFI_SUCCESS;
}

// The protocol in *Kept, located when there is none yet. What a database
// confirmed holds for that database only: locating a protocol anew forgets it.
static VOID *Located(VOID **Kept, const EFI_GUID *ProtocolGuid) {
  if (*Kept == NULL) {
    mAccess.SlotsUsed = 0;
    mAccess.StepTo = 0;
    *Kept = LocateInterface(ProtocolGuid);
  }
  return *Kept;
}

PCD_PROTOCOL *GetPcdProtocol(VOID) { return (PCD_PROTOCOL *)Located((VOID **)&mAccess.Pcd, &gPcdProtocolGuid); }

EFI_PCD_PROTOCOL *GetPiPcdProtocol(VOID) {
  return (EFI_PCD_PROTOCOL *)Located((VOID **)&mAccess.PiPcd, &gEfiPcdProtocolGuid);
}

static SPACE_KNOWLEDGE *SpaceFor(const EFI_GUID *Guid) {
  const EFI_GUID *Key = Guid == NULL ? &kDefaultSpace : Guid;
  for (UINTN Index = 0; Index < mAccess.SlotsUsed; Index++) {
    if (GuidEqual(&mAccess.Spaces[Index].Guid, Key)) {
      return &mAccess.Spaces[Index];
    }
  }
  SPACE_KNOWLEDGE *Slot = &mAccess.Spaces[mAccess.NextSlot];
  mAccess.NextSlot = (mAccess.NextSlot + 1) % kSpaceSlots;
  mAccess.SlotsUsed += mAccess.SlotsUsed < kSpaceSlots;
  MemZero(Slot, sizeof(*Slot));
  GuidCopy(&Slot->Guid, Key);
  return Slot;
}

// GetNextToken of either protocol: the default space through PCD_PROTOCOL.
static EFI_STATUS AskNextToken(const EFI_GUID *Guid, UINTN *Token) {
  EFI_STATUS(EFIAPI * Next)(const EFI_GUID *, UINTN *) = NULL;
  if (Guid == NULL) {
    PCD_PROTOCOL *Pcd = GetPcdProtocol();
    Next = Pcd == NULL ? NULL : Pcd->GetNextToken;
  } else {
    EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
    Next = Pcd == NULL ? NULL : Pcd->GetNextToken;
  }
  UINTN From = *Token;
  EFI_STATUS Status = Next == NULL ? EFI_UNSUPPORTED : Next(Guid, Token);
  if (!EFI_ERROR(Status) && *Token != 0) {
    mAccess.StepFrom = From;
    mAccess.StepTo = *Token;
  }
  return Status;
}

EFI_STATUS StepPcdWalk(const EFI_GUID *Guid, PCD_TOKEN_WALK *Walk) {
  if (Walk == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN From = Walk->Token;
  UINTN Next = From;
  EFI_STATUS Status = AskNextToken(Guid, &Next);
  if (Status == EFI_NOT_FOUND) {
    Status = EFI_SUCCESS;
    Next = 0;
  } else if (!EFI_ERROR(Status) && Next != 0) {
    if (Next == From || Next == Walk->Saved || ++Walk->Steps > kMaxWalkSteps) {
      Status = EFI_ABORTED;
    } else if (Walk->Lambda == Walk->Power) {
      Walk->Saved = Next;
      Walk->Power = Walk->Power == 0 ? 1 : 2 * Walk->Power;
      Walk->Lambda = 0;
    }
    Walk->Lambda++;
  }
  if (EFI_ERROR(Status)) {
    Next = 0;
  } else if (Next != 0) {
    SpaceFor(Guid)->Confirmed = Next;
  }
  Walk->Token = Next;
  return Status;
}

UINTN GetNextPcdTokenEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  PCD_TOKEN_WALK Walk;
  MemZero(&Walk, sizeof(Walk));
  Walk.Token = TokenNumber;
  StepPcdWalk(Guid, &Walk);
  return Walk.Token;
}

// After GetNextToken from Token answered EFI_NOT_FOUND: is Token the last of
// its space? A token held in one space is usually held, behind the same
// token, in the others, so the latest step that led to it is tried first.
static BOOLEAN HeldAsLast(const EFI_GUID *Guid, UINTN Token) {
  UINTN Next = mAccess.StepFrom;
  if (mAccess.StepTo == Token && Next != Token && !EFI_ERROR(AskNextToken(Guid, &Next)) && Next == Token) {
    return TRUE;
  }
  SPACE_KNOWLEDGE *Space = SpaceFor(Guid);
  if (!Space->Walked) {
    PCD_TOKEN_WALK Walk;
    MemZero(&Walk, sizeof(Walk));
    UINTN Last = 0;
    EFI_STATUS Status;
    while (!EFI_ERROR(Status = StepPcdWalk(Guid, &Walk)) && Walk.Token != 0) {
      Last = Walk.Token;
    }
    Space->Walked = TRUE;
    Space->Last = EFI_ERROR(Status) ? 0 : Last;
  }
  return Space->Last == Token;
}

static BOOLEAN CannotList(const EFI_GUID *Guid) {
  UINTN First = 0;
  EFI_STATUS Status = AskNextToken(Guid, &First);
  return EFI_ERROR(Status) && Status != EFI_NOT_FOUND;
}

EFI_STATUS ConfirmPcdEntry(const EFI_GUID *Guid, UINTN TokenNumber) {
  if (TokenNumber == 0) {
    return EFI_NOT_FOUND;
  }
  if ((Guid == NULL ? GetPcdProtocol() == NULL : GetPiPcdProtocol() == NULL)) {
    return EFI_UNSUPPORTED;
  }
  if (SpaceFor(Guid)->Confirmed == TokenNumber) {
    return EFI_SUCCESS;
  }
  // Asking for the token after this one succeeds for a token the space holds
  // but its last. Another error from a database that cannot list from the
  // first token either leaves it no say; from one that can, the entry stays
  // unconfirmed.
  UINTN Next = TokenNumber;
  EFI_STATUS Status = AskNextToken(Guid, &Next);
  if (Status == EFI_NOT_FOUND ? !HeldAsLast(Guid, TokenNumber) : EFI_ERROR(Status) && !CannotList(Guid)) {
    return EFI_NOT_FOUND;
  }
  SpaceFor(Guid)->Confirmed = TokenNumber;
  return EFI_SUCCESS;
}

UINT32 GetPcd32(UINTN TokenNumber) {
  return EFI_ERROR(ConfirmPcdEntry(NULL, TokenNumber)) ? 0 : mAccess.Pcd->Get32(TokenNumber);
}

UINT32 SetPcd32(UINTN TokenNumber, UINT32 Value) {
  if (!EFI_ERROR(ConfirmPcdEntry(NULL, TokenNumber))) {
    mAccess.Pcd->Set32(TokenNumber, Value);
  }
  return Value;
}

VOID *GetPcdPtrEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  return Guid == NULL || EFI_ERROR(ConfirmPcdEntry(Guid, TokenNumber)) ? NULL
                                                                       : mAccess.PiPcd->GetPtr(Guid, TokenNumber);
}

UINTN GetPcdSizeEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  return Guid == NULL || EFI_ERROR(ConfirmPcdEntry(Guid, TokenNumber)) ? 0 : mAccess.PiPcd->GetSize(Guid, TokenNumber);
}

UINT64 GetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber) {
  return Guid == NULL || EFI_ERROR(ConfirmPcdEntry(Guid, TokenNumber)) ? 0 : mAccess.PiPcd->Get64(Guid, TokenNumber);
}

UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value) {
  if (Guid != NULL && !EFI_ERROR(ConfirmPcdEntry(Guid, TokenNumber))) {
    mAccess.PiPcd->Set64(Guid, TokenNumber, Value);
  }
  return Value;
}
