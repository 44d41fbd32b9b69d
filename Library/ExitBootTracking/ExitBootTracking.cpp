// SPDX-License-Identifier: BSD-2-Clause-Patent
// Exit-boot-services tracking: outside SMM a registered copy of the runtime
// services pointer and a flag raised by the exit-boot-services group; inside
// SMM the lookup of the SMM variable protocol (or a wait for it).
#include "ExitBootTracking.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Protocol/SmmVariable.h"
#include "RuntimeConversion/RuntimeConversion.h"

EFI_RUNTIME_SERVICES *gRuntimeServicesCopy;
EFI_EVENT gExitBootNotifyEvent;
BOOLEAN gBootServicesEnded;
EFI_SMM_SYSTEM_TABLE2 *gVariableSmst;
VOID *gSmmVariableProtocol;

static BOOLEAN mRuntimeServicesCopyRegistered;
static VOID *mSmmVariableRegistration;

static EFI_STATUS LocateSmmVariable(VOID) {
  VOID *Interface = NULL;
  EFI_STATUS Status = gVariableSmst->SmmLocateProtocol(&gEfiSmmVariableProtocolGuid, NULL, &Interface);
  gSmmVariableProtocol = EFI_ERROR(Status) ? NULL : Interface;
  return Status;
}

EFI_STATUS ExitBootTrackingStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (IsInSmm()) {
    EFI_SMM_BASE2_PROTOCOL *SmmBase = LocateSmmBase2();
    if (SmmBase == NULL) {
      return EFI_NOT_FOUND;
    }
    EFI_SMM_SYSTEM_TABLE2 *Smst = NULL;
    EFI_STATUS Status = SmmBase->GetSmstLocation(SmmBase, &Smst);
    if (EFI_ERROR(Status) || Smst == NULL) {
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    gVariableSmst = Smst;
    Status = LocateSmmVariable();
    if (!EFI_ERROR(Status)) {
      return Status;
    }
    return gVariableSmst->SmmRegisterProtocolNotify(&gEfiSmmVariableProtocolGuid, OnSmmVariableProtocol,
                                                    &mSmmVariableRegistration);
  }
  gRuntimeServicesCopy = gRuntimeServices;
  mRuntimeServicesCopyRegistered = !EFI_ERROR(RegisterForConversion((VOID **)&gRuntimeServicesCopy));
  return gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnExitBootServicesSetFlag, NULL,
                                      &gEfiEventExitBootServicesGuid, &gExitBootNotifyEvent);
}

VOID EFIAPI OnExitBootServicesSetFlag(EFI_EVENT Event, VOID *Context) {
  gBootServicesEnded = 1;
  gBootServices->CloseEvent(Event);
  // Closed here; the tear-down must not close it again.
  if (Event == gExitBootNotifyEvent) {
    gExitBootNotifyEvent = NULL;
  }
}

EFI_STATUS EFIAPI OnSmmVariableProtocol(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  return LocateSmmVariable();
}

EFI_STATUS ExitBootTrackingTeardown(VOID) {
  if (gExitBootNotifyEvent != NULL) {
    gBootServices->CloseEvent(gExitBootNotifyEvent);
    gExitBootNotifyEvent = NULL;
  }
  if (gRuntimeServicesCopy != NULL && mRuntimeServicesCopyRegistered) {
    UnregisterForConversion((VOID **)&gRuntimeServicesCopy);
    mRuntimeServicesCopyRegistered = FALSE;
  }
  // An SMM notification must not call into an unloaded image: unhook it.
  if (mSmmVariableRegistration != NULL && gVariableSmst != NULL) {
    gVariableSmst->SmmRegisterProtocolNotify(&gEfiSmmVariableProtocolGuid, NULL, &mSmmVariableRegistration);
    mSmmVariableRegistration = NULL;
  }
  return EFI_SUCCESS;
}
