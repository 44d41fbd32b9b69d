// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMM_VARIABLE_PROTOCOL: only looked up by this driver, never called, so
// only its name is defined.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiSmmVariableProtocolGuid = {
    0xED32D533, 0x99E6, 0x4209, {0x9C, 0xC0, 0x2D, 0x72, 0xCD, 0xD9, 0x98, 0xA7}};
