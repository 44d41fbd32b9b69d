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

UINT32 GetPcd32(UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == NULL ? 0 : Pcd->Get32(TokenNumber);
}

UINT32 SetPcd32(UINTN TokenNumber, UINT32 Value) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  if (Pcd != NULL) {
    Pcd->Set32(TokenNumber, Value);
  }
  return Value;
}

VOID *GetPcdPtrEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd == NULL ? NULL : Pcd->GetPtr(Guid, TokenNumber);
}

UINTN GetPcdSizeEx(const EFI_GUID *Guid, UINTN TokenNumber) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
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
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd == NULL ? 0 : Pcd->Get64(Guid, TokenNumber);
}

UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  if (Pcd != NULL) {
    Pcd->Set64(Guid, TokenNumber, Value);
  }
  return Value;
}
