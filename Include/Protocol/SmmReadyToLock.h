// SPDX-License-Identifier: BSD-2-Clause-Patent
// Installed in the SMM protocol database when SMRAM is about to be locked.
// The interface carries nothing.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiSmmReadyToLockProtocolGuid = {
    0x47B7FA8C, 0xF4BD, 0x4AF6, {0x82, 0x00, 0x33, 0x30, 0x86, 0xF0, 0xD2, 0xC8}};
