// SPDX-License-Identifier: BSD-2-Clause-Patent
// POINTER_CONVERSION_PROTOCOL: a platform service that converts registered
// pointer variables in place when the firmware switches to virtual
// addressing. Only members 2 and 3 are used; they take the address of the
// caller's pointer variable and no interface pointer.
#pragma once

#include "Uefi/UefiBaseType.h"

typedef EFI_STATUS(EFIAPI *POINTER_CONVERSION_REGISTER)(VOID **Address);

typedef struct {
  VOID *Reserved0;
  VOID *Reserved1;
  POINTER_CONVERSION_REGISTER RegisterPointer;
  POINTER_CONVERSION_REGISTER UnregisterPointer;
} POINTER_CONVERSION_PROTOCOL;
static_assert(OFFSET_OF(POINTER_CONVERSION_PROTOCOL, RegisterPointer) == 16, "RegisterPointer is member 2");
static_assert(OFFSET_OF(POINTER_CONVERSION_PROTOCOL, UnregisterPointer) == 24, "UnregisterPointer is member 3");

inline constexpr EFI_GUID gPointerConversionProtocolGuid = {
    0x1C2E4602, 0xE3BA, 0x4B07, {0xE3, 0xB8, 0x35, 0x55, 0xA5, 0x1C, 0x61, 0x3A}};
