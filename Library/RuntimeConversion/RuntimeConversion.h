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

// The value of the 64-bit variable RegisterFixedAddress registers.
#define FIXED_RUNTIME_ADDRESS 0xFED30880ULL

EFI_STATUS RegisterForConversion(VOID **Address);
EFI_STATUS UnregisterForConversion(VOID **Address);

// Both always EFI_SUCCESS. The start-up sets everything this unit keeps, so
// it begins afresh whatever ran before; the image is a runtime image when its
// EFI_LOADED_IMAGE_PROTOCOL says its code is EfiRuntimeServicesCode. When the
// protocol is absent it waits for it (an event that closes itself once the
// protocol is there); the protocol pointer itself is then the only
// registration made.
EFI_STATUS PointerConversionStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS PointerConversionTeardown(VOID);

// Registers a variable holding FIXED_RUNTIME_ADDRESS; always EFI_SUCCESS.
EFI_STATUS RegisterFixedAddress(VOID);
