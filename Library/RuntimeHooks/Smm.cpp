// The SMM test shared by the platform libraries.
#include "Smm.h"

#include "FirmwareServices/FirmwareServices.h"

EFI_SMM_BASE2_PROTOCOL *LocateSmmBase2(VOID) {
  VOID *Interface = NULL;
  if (gBootServices == NULL || EFI_ERROR(gBootServices->LocateProtocol(&gEfiSmmBase2ProtocolGuid, NULL, &Interface))) {
    return NULL;
  }
  return (EFI_SMM_BASE2_PROTOCOL *)Interface;
}

BOOLEAN IsInSmm(VOID) {
  EFI_SMM_BASE2_PROTOCOL *SmmBase = LocateSmmBase2();
  if (SmmBase == NULL) {
    return FALSE;
  }
  // InSmm's own status is not examined: the preset answer stands when it fails.
  BOOLEAN InSmram = FALSE;
  SmmBase->InSmm(SmmBase, &InSmram);
  return InSmram != FALSE;
}

EFI_SMM_SYSTEM_TABLE2 *LocateSmst(VOID) {
  EFI_SMM_BASE2_PROTOCOL *SmmBase = LocateSmmBase2();
  if (SmmBase == NULL) {
    return NULL;
  }
  BOOLEAN InSmram = FALSE;
  SmmBase->InSmm(SmmBase, &InSmram);
  EFI_SMM_SYSTEM_TABLE2 *Smst = NULL;
  if (!InSmram || EFI_ERROR(SmmBase->GetSmstLocation(SmmBase, &Smst))) {
    return NULL;
  }
  return Smst;
}
