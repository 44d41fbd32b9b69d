// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_HII_IMAGE_PROTOCOL: only located by this driver, never called.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiHiiImageProtocolGuid = {
    0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}};
