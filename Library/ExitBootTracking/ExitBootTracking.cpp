// SPDX-License-Identifier: BSD-2-Clause-Patent
// Exit-boot-services tracking: outside SMM a registered copy of the runtime
// services pointer and a flag raised by the exit-boot-services group; inside
// SMM the lookup of the SMM variable protocol (or a wait for it).
#include "ExitBootTracking.h"
#include "TrackingState.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Pi/SmmSystemTable.h"
#include "Protocol/SmmVariable.h"
#include "RuntimeConversion/RuntimeConversion.h"

// Zero at load and again at every start-up.
static struct {
  EFI_RUNTIME_SERVICES *RuntimeServicesCopy;
  BOOLEAN RuntimeServicesCopyRegistered;
  BOOLEAN BootServicesEnded;
  // Null again once the notification has run and closed itself.
  EFI_EVENT ExitBootNotifyEvent;
  EFI_SMM_SYSTEM_TABLE2 *VariableSmst;
  VOID *SmmVariableProtocol;
  VOID *SmmVariableRegistration;
} mTracking;

static EFI_STATUS LocateSmmVariable(VOID) {
  VOID *Interface = NULL;
  EFI_STATUS Status = mTracking.VariableSmst->SmmLocateProtocol(&gEfiSmmVariableProtocolGuid, NULL, &Interface);
  mTracking.SmmVariableProtocol = EFI_ERROR(Status) ? NULL : Interface;
  return Status;
}

static EFI_STATUS EFIAPI OnSmmVariableProtocol(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  return LocateSmmVariable();
}

static VOID EFIAPI OnExitBootServicesSetFlag(EFI_EVENT Event, VOID *Context) {
  mTracking.BootServicesEnded = 1;
  gBootServices->CloseEvent(Event);
  // Closed here; the tear-down must not close it again.
  if (Event == mTracking.ExitBootNotifyEvent) {
    mTracking.ExitBootNotifyEvent = NULL;
  }
}

EFI_STATUS ExitBootTrackingStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  MemZero(&mTracking, sizeof(mTracking));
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
    mTracking.VariableSmst = Smst;
    Status = LocateSmmVariable();
    if (!EFI_ERROR(Status)) {
      return Status;
    }
    return mTracking.VariableSmst->SmmRegisterProtocolNotify(&gEfiSmmVariableProtocolGuid, OnSmmVariableProtocol,
                                                             &mTracking.SmmVariableRegistration);
  }
  mTracking.RuntimeServicesCopy = gRuntimeServices;
  mTracking.RuntimeServicesCopyRegistered = !EFI_ERROR(RegisterForConversion((VOID **)&mTracking.RuntimeServicesCopy));
  return gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnExitBootServicesSetFlag, NULL,
                                      &gEfiEventExitBootServicesGuid, &mTracking.ExitBootNotifyEvent);
}

EFI_STATUS ExitBootTrackingTeardown(VOID) {
  if (mTracking.ExitBootNotifyEvent != NULL) {
    gBootServices->CloseEvent(mTracking.ExitBootNotifyEvent);
    mTracking.ExitBootNotifyEvent = NULL;
  }
  if (mTracking.RuntimeServicesCopy != NULL && mTracking.RuntimeServicesCopyRegistered) {
    UnregisterForConversion((VOID **)&mTracking.RuntimeServicesCopy);
    mTracking.RuntimeServicesCopyRegistered = FALSE;
  }
  // An SMM notification must not call into an unloaded image: unhook it.
  if (mTracking.SmmVariableRegistration != NULL && mTracking.VariableSmst != NULL) {
    mTracking.VariableSmst->SmmRegisterProtocolNotify(&gEfiSmmVariableProtocolGuid, NULL,
                                                      &mTracking.SmmVariableRegistration);
    mTracking.SmmVariableRegistration = NULL;
  }
  return EFI_SUCCESS;
}

BOOLEAN BootServicesEnded(VOID) { return mTracking.BootServicesEnded; }

VOID *SmmVariableProtocol(VOID) { return mTracking.SmmVariableProtocol; }
