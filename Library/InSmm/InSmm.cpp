// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMM test shared by the platform libraries.
#include "InSmm.h"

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
