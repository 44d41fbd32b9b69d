// SPDX-License-Identifier: BSD-2-Clause-Patent
// Registration of pointer variables for runtime address conversion.
//
// RegisterForConversion/UnregisterForConversion hand the address of a pointer
// variable to POINTER_CONVERSION_PROTOCOL; they return EFI_ABORTED (nothing
// registered) unless the protocol was found and the image was loaded as
// runtime code. PointerConversionStartup must run before any registration; a
// refused registration is not repeated later. Unregistering an address this
// image did not register is EFI_ABORTED too, without asking the protocol; at
// most 8 registrations are held (EFI_OUT_OF_RESOURCES past that).
#pragma once

#include "Protocol/PointerConversion.h"
#include "Uefi/UefiTables.h"

extern POINTER_CONVERSION_PROTOCOL *gPointerConversion;
extern BOOLEAN gIsRuntimeImage;
// Armed when the protocol was absent at start-up; null again once the
// notification has found the protocol and closed itself.
extern EFI_EVENT gPointerConversionNotifyEvent;
// FIXED_RUNTIME_ADDRESS from start-up on.
#define FIXED_RUNTIME_ADDRESS 0xFED30880ULL
extern UINT64 gFixedRuntimeAddress;

EFI_STATUS RegisterForConversion(VOID **Address);
EFI_STATUS UnregisterForConversion(VOID **Address);

// Both always EFI_SUCCESS.
EFI_STATUS PointerConversionStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI OnPointerConversionProtocol(EFI_EVENT Event, VOID *Context);
EFI_STATUS PointerConversionTeardown(VOID);

// Registers gFixedRuntimeAddress; always EFI_SUCCESS.
EFI_STATUS RegisterFixedAddress(VOID);
