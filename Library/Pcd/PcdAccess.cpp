// SPDX-License-Identifier: BSD-2-Clause-Patent
// Dynamic PCD access; the two protocol pointers are located once and kept,
// and the last entry the database confirmed is remembered per token space.
#include "PcdAccess.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"

// The driver reads a handful of token spaces; each keeps one slot. The
// default space is the slot whose Guid is null.
typedef struct {
  BOOLEAN Used;
  BOOLEAN IsDefault;
  EFI_GUID Guid;
  UINTN Token;
} CONFIRMED_ENTRY;

static constexpr UINTN kConfirmedSlots = 8;

// Zero at load and again at every start-up.
static struct {
  PCD_PROTOCOL *Pcd;
  EFI_PCD_PROTOCOL *PiPcd;
  CONFIRMED_ENTRY Confirmed[kConfirmedSlots];
  UINTN NextSlot;
} mAccess;

EFI_STATUS PcdAccessStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  MemZero(&mAccess, sizeof(mAccess));
  return EFI_SUCCESS;
}

// The protocol in *Kept, located when there is none yet. A confirmation
// holds for the database that gave it: locating a protocol anew forgets what
// the previous one confirmed.
static VOID *Located(VOID **Kept, const EFI_GUID *ProtocolGuid, BOOLEAN DefaultSpace) {
  if (*Kept == NULL) {
    for (UINTN Index = 0; Index < kConfirmedSlots; Index++) {
      if (mAccess.Confirmed[Index].IsDefault == DefaultSpace) {
        mAccess.Confirmed[Index].Used = FALSE;
      }
    }
    *Kept = LocateInterface(ProtocolGuid);
  }
  return *Kept;
}

PCD_PROTOCOL *GetPcdProtocol(VOID) { return (PCD_PROTOCOL *)Located((VOID **)&mAccess.Pcd, &gPcdProtocolGuid, TRUE); }

EFI_PCD_PROTOCOL *GetPiPcdProtocol(VOID) {
  return (EFI_PCD_PROTOCOL *)Located((VOID **)&mAccess.PiPcd, &gEfiPcdProtocolGuid, FALSE);
}

static CONFIRMED_ENTRY *SlotFor(const EFI_GUID *Guid) {
  for (UINTN Index = 0; Index < kConfirmedSlots; Index++) {
    CONFIRMED_ENTRY *Slot = &mAccess.Confirmed[Index];
    if (Slot->Used && (Guid == NULL ? Slot->IsDefault : !Slot->IsDefault && GuidEqual(&Slot->Guid, Guid))) {
      return Slot;
    }
  }
  return NULL;
}

static VOID RememberConfirmed(const EFI_GUID *Guid, UINTN Token) {
  CONFIRMED_ENTRY *Slot = SlotFor(Guid);
  if (Slot == NULL) {
    Slot = &mAccess.Confirmed[mAccess.NextSlot];
    for (UINTN Index = 0; Index < kConfirmedSlots; Index++) {
      if (!mAccess.Confirmed[Index].Used) {
        Slot = &mAccess.Confirmed[Index];
        break;
      }
    }
    if (Slot == &mAccess.Confirmed[mAccess.NextSlot]) {
      mAccess.NextSlot = (mAccess.NextSlot + 1) % kConfirmedSlots;
    }
    Slot->Used = TRUE;
    Slot->IsDefault = Guid == NULL;
    if (Guid != NULL) {
      GuidCopy(&Slot->Guid, Guid);
    }
  }
  Slot->Token = Token;
}

// GetNextToken of either protocol: the default space through PCD_PROTOCOL.
static EFI_STATUS AskNextToken(const EFI_GUID *Guid, UINTN *Token) {
  if (Guid == NULL) {
    PCD_PROTOCOL *Pcd = GetPcdProtocol();
    return Pcd == NULL ? EFI_UNSUPPORTED : Pcd->GetNextToken(NULL, Token);
  }
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd == NULL ? EFI_UNSUPPORTED : Pcd->GetNextToken(Guid, Token);
}

EFI_STATUS ConfirmPcdEntry(const EFI_GUID *Guid, UINTN TokenNumber) {
  if (TokenNumber == 0) {
    return EFI_NOT_FOUND;
  }
  if ((Guid == NULL ? GetPcdProtocol() == NULL : GetPiPcdProtocol() == NULL)) {
    return EFI_UNSUPPORTED;
  }
  CONFIRMED_ENTRY *Slot = SlotFor(Guid);
  if (Slot != NULL && Slot->Token == TokenNumber) {
    return EFI_SUCCESS;
  }
  // Asking for the token after this one succeeds only for a token the space holds.
  UINTN Next = TokenNumber;
  EFI_STATUS Status = AskNextToken(Guid, &Next);
  if (!EFI_ERROR(Status)) {
    RememberConfirmed(Guid, TokenNumber);
  }
  return Status;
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

EFI_STATUS StepPcdTokenEx(const EFI_GUID *Guid, UINTN *TokenNumber) {
  if (Guid == NULL || TokenNumber == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Next = *TokenNumber;
  EFI_STATUS Status = AskNextToken(Guid, &Next);
  // An answer that does not move on would repeat the caller's walk forever.
  if (!EFI_ERROR(Status) && Next == *TokenNumber && Next != 0) {
    Status = EFI_ABORTED;
  }
  if (EFI_ERROR(Status)) {
    *TokenNumber = 0;
    return Status;
  }
  if (Next != 0) {
    RememberConfirmed(Guid, Next);
  }
  *TokenNumber = Next;
  return EFI_SUCCESS;
}

UINTN GetNextPcdTokenEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  StepPcdTokenEx(Guid, &TokenNumber);
  return TokenNumber;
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
