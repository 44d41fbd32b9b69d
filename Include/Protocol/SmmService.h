// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMM service protocol that the SPI layer only looks up inside SMM (when
// enabled at build time); none of its members is called.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gSmmServiceProtocolGuid = {
    0xC3E156E4, 0x27B3, 0x4DFF, {0xB8, 0x96, 0xFB, 0x11, 0x3B, 0x2E, 0x68, 0xB5}};
