// SPDX-License-Identifier: BSD-2-Clause-Patent
// Boot-phase tracking of the SPI layer: the exit-boot-services flag the flash
// probe consults, the runtime attribute of the root-complex block, and the
// SMM service lookup (compiled in, switched off by a build setting).
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Protocol/SmmService.h"
#include "Spi.h"
#include "SpiRegisters.h"

EFI_EVENT gExitBootServicesEvent;
BOOLEAN gAfterExitBootServices;
EFI_SMM_SYSTEM_TABLE2 *gSmmSystemTable;
VOID *gSmmServiceProtocol;
BOOLEAN gSmmServiceProtocolFound;

VOID EFIAPI OnExitBootServices(EFI_EVENT Event, VOID *Context) { gAfterExitBootServices = 1; }

BOOLEAN IsAfterExitBootServices(VOID) { return gAfterExitBootServices; }

EFI_STATUS EFIAPI OnSmmServiceProtocol(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  if (gSmmServiceProtocol != NULL) {
    return EFI_SUCCESS;
  }
  if (gSmmSystemTable != NULL &&
      !EFI_ERROR(gSmmSystemTable->SmmLocateProtocol(&gSmmServiceProtocolGuid, NULL,
                                                    &gSmmServiceProtocol))) {
    gSmmServiceProtocolFound = 1;
  } else {
    gSmmServiceProtocol = NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetUpBootPhaseTracking(VOID) {
  if (!IsInSmm() && gBootServices != NULL) {
    // Kept only when created, so the tear-down never closes a stale handle.
    EFI_EVENT Event = NULL;
    if (!EFI_ERROR(gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnExitBootServices, NULL,
                                                &gEfiEventExitBootServicesGuid, &Event))) {
      gExitBootServicesEvent = Event;
    }
  }
  // Without the DXE services table the block keeps its attributes; the
  // driver itself never touches it at runtime. Without a block there is
  // nothing to mark.
  EFI_STATUS Status = EFI_UNSUPPORTED;
  UINT32 RootComplexBase = ReadRootComplexBase();
  if (!IsRootComplexBaseReported(RootComplexBase)) {
    Status = EFI_NOT_FOUND;
  } else if (gDxeServices != NULL && gDxeServices->SetMemorySpaceAttributes != NULL) {
    Status = gDxeServices->SetMemorySpaceAttributes(RootComplexBase, RootComplexBlockSize, EFI_MEMORY_RUNTIME);
  }
  if (SmmServiceLookupEnabled == 0 || !IsInSmm()) {
    return Status;
  }

  EFI_SMM_BASE2_PROTOCOL *SmmBase = NULL;
  Status = gBootServices->LocateProtocol(&gEfiSmmBase2ProtocolGuid, NULL, (VOID **)&SmmBase);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SmmBase->GetSmstLocation(SmmBase, &gSmmSystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gSmmSystemTable->SmmLocateProtocol(&gSmmServiceProtocolGuid, NULL, &gSmmServiceProtocol);
  if (!EFI_ERROR(Status)) {
    gSmmServiceProtocolFound = 1;
    return EFI_SUCCESS;
  }
  gSmmServiceProtocol = NULL;
  VOID *Registration = NULL;
  return gSmmSystemTable->SmmRegisterProtocolNotify(&gSmmServiceProtocolGuid, OnSmmServiceProtocol, &Registration);
}
