// SPDX-License-Identifier: BSD-2-Clause-Patent
// Protocol lookup, presence test and installation notification.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices.h"

// A failed lookup may still have written the out-parameter; only success counts.
VOID *LocateInterface(const EFI_GUID *ProtocolGuid) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(ProtocolGuid, NULL, &Interface))) {
    return NULL;
  }
  return Interface;
}

EFI_STATUS IsProtocolInstalled(const EFI_GUID *ProtocolGuid) {
  VOID *Interface;
  // Early exit that spares the handle walk when no instance exists; the interface pointer is not
  // used.
  EFI_STATUS Status = gBootServices->LocateProtocol(ProtocolGuid, NULL, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = NULL;
  Status = gBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The test decrements before the body runs, so 3 handles are visited as 2, 1, 0, and a count of
  // 0 ends at once without the unsigned index wrapping into the body.
  for (UINTN Index = HandleCount; Index-- > 0;) {
    EFI_GUID **Guids = NULL;
    UINTN GuidCount = 0;
    // A handle whose protocol list cannot be read is skipped and does not end the search.
    if (EFI_ERROR(gBootServices->ProtocolsPerHandle(Handles[Index], &Guids, &GuidCount))) {
      continue;
    }
    BOOLEAN Found = FALSE;
    for (UINTN G = 0; G < GuidCount && !Found; G++) {
      Found = GuidEqual(Guids[G], ProtocolGuid);
    }
    // Only the array is the caller's to free; the GUIDs it points to are not.
    gBootServices->FreePool(Guids);
    if (Found) {
      gBootServices->FreePool(Handles);
      return EFI_SUCCESS;
    }
  }
  gBootServices->FreePool(Handles);
  return EFI_NOT_FOUND;
}

EFI_EVENT NotifyOnProtocol(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                           VOID *NotifyContext, VOID **Registration) {
  EFI_EVENT Event = NULL;
  if (EFI_ERROR(gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction, NotifyContext, &Event))) {
    return NULL;
  }
  // Registering before signalling leaves no gap in which an installation could be missed. The
  // signal comes even when no instance exists yet, so the callback must cope with a failed lookup.
  gBootServices->RegisterProtocolNotify(ProtocolGuid, Event, Registration);
  gBootServices->SignalEvent(Event);
  return Event;
}
