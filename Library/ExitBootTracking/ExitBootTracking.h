// SPDX-License-Identifier: BSD-2-Clause-Patent
// Exit-boot-services tracking: outside SMM a copy of the runtime services
// pointer, registered for conversion, and a flag raised by the
// exit-boot-services group; inside SMM the SMM variable protocol.
#pragma once

#include "Pi/SmmSystemTable.h"
#include "Uefi/UefiTables.h"

extern EFI_RUNTIME_SERVICES *gRuntimeServicesCopy;
// Null again once the notification has run and closed itself.
extern EFI_EVENT gExitBootNotifyEvent;
extern BOOLEAN gBootServicesEnded;
extern EFI_SMM_SYSTEM_TABLE2 *gVariableSmst;
extern VOID *gSmmVariableProtocol;

// The start-up returns the status of the last service it called.
EFI_STATUS ExitBootTrackingStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI OnExitBootServicesSetFlag(EFI_EVENT Event, VOID *Context);
EFI_STATUS EFIAPI OnSmmVariableProtocol(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle);
EFI_STATUS ExitBootTrackingTeardown(VOID);
