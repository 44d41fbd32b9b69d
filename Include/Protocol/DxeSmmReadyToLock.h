// SPDX-License-Identifier: BSD-2-Clause-Patent
// Installed by the platform just before SMRAM is locked; the boot script is
// closed and saved when it appears. The interface carries nothing.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDxeSmmReadyToLockProtocolGuid = {
    0x60FF8964, 0xE906, 0x41D0, {0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E}};
