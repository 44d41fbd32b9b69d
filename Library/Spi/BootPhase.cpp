// SPDX-License-Identifier: BSD-2-Clause-Patent
// Boot-phase tracking of the SPI layer: the exit-boot-services flag the flash
// probe consults, the runtime attribute of the root-complex block, and the
// SMM service lookup (compiled in, switched off by a build setting).
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Protocol/SmmService.h"
#include "Spi.h"
#include "SpiCycle.h"
#include "SpiRegisters.h"

// Null when no event was created.
static EFI_EVENT mExitBootServicesEvent;
static BOOLEAN mAfterExitBootServices;
// Found by the SMM service lookup; nothing reads them afterwards.
static EFI_SMM_SYSTEM_TABLE2 *mSmmSystemTable;
static VOID *mSmmServiceProtocol;
static BOOLEAN mSmmServiceProtocolFound;

static VOID EFIAPI OnExitBootServices(EFI_EVENT Event, VOID *Context) { mAfterExitBootServices = 1; }

BOOLEAN IsAfterExitBootServices(VOID) { return mAfterExitBootServices; }

static EFI_STATUS EFIAPI OnSmmServiceProtocol(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  if (mSmmServiceProtocol != NULL) {
    return EFI_SUCCESS;
  }
  if (mSmmSystemTable != NULL &&
      !EFI_ERROR(mSmmSystemTable->SmmLocateProtocol(&gSmmServiceProtocolGuid, NULL, &mSmmServiceProtocol))) {
    mSmmServiceProtocolFound = 1;
  } else {
    mSmmServiceProtocol = NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetUpBootPhaseTracking(VOID) {
  mExitBootServicesEvent = NULL;
  mAfterExitBootServices = 0;
  mSmmSystemTable = NULL;
  mSmmServiceProtocol = NULL;
  mSmmServiceProtocolFound = 0;
  if (!IsInSmm() && gBootServices != NULL) {
    // Kept only when created, so the tear-down never closes a stale handle.
    EFI_EVENT Event = NULL;
    if (!EFI_ERROR(gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnExitBootServices, NULL,
                                                &gEfiEventExitBootServicesGuid, &Event))) {
      mExitBootServicesEvent = Event;
    }
  }
  // Without the DXE services table the block keeps its attributes; the
  // driver itself never touches it at runtime. Without a block there is
  // nothing to mark.
  EFI_STATUS Status = EFI_UNSUPPORTED;
  UINT32 RootComplexBase;
  UINT8 DensityBits;
  if (EFI_ERROR(FindSpiBlock(&RootComplexBase, &DensityBits))) {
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
  Status = SmmBase->GetSmstLocation(SmmBase, &mSmmSystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = mSmmSystemTable->SmmLocateProtocol(&gSmmServiceProtocolGuid, NULL, &mSmmServiceProtocol);
  if (!EFI_ERROR(Status)) {
    mSmmServiceProtocolFound = 1;
    return EFI_SUCCESS;
  }
  mSmmServiceProtocol = NULL;
  VOID *Registration = NULL;
  return mSmmSystemTable->SmmRegisterProtocolNotify(&gSmmServiceProtocolGuid, OnSmmServiceProtocol, &Registration);
}

VOID TearDownBootPhaseTracking(VOID) {
  if (mExitBootServicesEvent != NULL && gBootServices != NULL) {
    gBootServices->CloseEvent(mExitBootServicesEvent);
    mExitBootServicesEvent = NULL;
  }
}
