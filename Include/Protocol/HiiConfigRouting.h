// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_HII_CONFIG_ROUTING_PROTOCOL: only located by this driver, never called.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiHiiConfigRoutingProtocolGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
