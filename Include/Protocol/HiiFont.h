// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_HII_FONT_PROTOCOL: only located by this driver, never called.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiHiiFontProtocolGuid = {
    0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};
