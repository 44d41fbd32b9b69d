// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMM_BASE2_PROTOCOL: tells code whether it runs in SMM and gives SMM code
// the SMM system table.
#pragma once

#include "Pi/SmmSystemTable.h"

typedef struct EFI_SMM_BASE2_PROTOCOL {
  EFI_STATUS(EFIAPI *InSmm)(const struct EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram);
  EFI_STATUS(EFIAPI *GetSmstLocation)(const struct EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Smst);
} EFI_SMM_BASE2_PROTOCOL;
static_assert(sizeof(EFI_SMM_BASE2_PROTOCOL) == 16, "EFI_SMM_BASE2_PROTOCOL");
static_assert(OFFSET_OF(EFI_SMM_BASE2_PROTOCOL, GetSmstLocation) == 8, "GetSmstLocation");

inline constexpr EFI_GUID gEfiSmmBase2ProtocolGuid = {
    0xF4CCBFB7, 0xF6E0, 0x47FD, {0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91}};
