// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runtime pointer-conversion registration, exit-boot-services tracking, the
// shared list head and status-code reporting.
//
// RegisterForConversion/UnregisterForConversion hand the address of a pointer
// variable to POINTER_CONVERSION_PROTOCOL; they return EFI_ABORTED (nothing
// registered) unless the protocol was found and the image was loaded as
// runtime code. PointerConversionStartup must run before any registration; a
// refused registration is not repeated later. Unregistering an address this
// image did not register is EFI_ABORTED too, without asking the protocol; at
// most 8 registrations are held (EFI_OUT_OF_RESOURCES past that).
#pragma once

#include "Pi/SmmSystemTable.h"
#include "Protocol/PointerConversion.h"
#include "Protocol/SharedList.h"
#include "RuntimeHooks/StatusCode.h"
#include "Uefi/UefiTables.h"

extern POINTER_CONVERSION_PROTOCOL *gPointerConversion;
extern BOOLEAN gIsRuntimeImage;
// Armed when the protocol was absent at start-up; null again once the
// notification has found the protocol and closed itself.
extern EFI_EVENT gPointerConversionNotifyEvent;
// FIXED_RUNTIME_ADDRESS from start-up on.
#define FIXED_RUNTIME_ADDRESS 0xFED30880ULL
extern UINT64 gFixedRuntimeAddress;

extern EFI_RUNTIME_SERVICES *gRuntimeServicesCopy;
// Null again once the notification has run and closed itself.
extern EFI_EVENT gExitBootNotifyEvent;
extern BOOLEAN gBootServicesEnded;
extern EFI_SMM_SYSTEM_TABLE2 *gVariableSmst;
extern VOID *gSmmVariableProtocol;

extern LIST_ENTRY *gSharedListHead;

EFI_STATUS RegisterForConversion(VOID **Address);
EFI_STATUS UnregisterForConversion(VOID **Address);

// Both always EFI_SUCCESS.
EFI_STATUS PointerConversionStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI OnPointerConversionProtocol(EFI_EVENT Event, VOID *Context);
EFI_STATUS PointerConversionTeardown(VOID);

// Registers gFixedRuntimeAddress; always EFI_SUCCESS.
EFI_STATUS RegisterFixedAddress(VOID);

// The start-up returns the status of the last service it called.
EFI_STATUS ExitBootTrackingStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI OnExitBootServicesSetFlag(EFI_EVENT Event, VOID *Context);
EFI_STATUS EFIAPI OnSmmVariableProtocol(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle);
EFI_STATUS ExitBootTrackingTeardown(VOID);

// Outside SMM, installs an empty shared list head unless one is there. Nothing
// is undone at unload.
EFI_STATUS SharedListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
