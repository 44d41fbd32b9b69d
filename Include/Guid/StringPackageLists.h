// SPDX-License-Identifier: BSD-2-Clause-Patent
// GUIDs of the two HII string package lists the driver publishes, and of the
// protocol whose installation the identity-strings start-up waits for.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gIdentityStringsPackageListGuid = {
    0x3B4D9B23, 0x95AC, 0x44F6, {0x9F, 0xCD, 0x0E, 0x95, 0x94, 0x58, 0x6C, 0x72}};
inline constexpr EFI_GUID gBootMenuStringsPackageListGuid = {
    0x55F53162, 0x7301, 0x48A2, {0x89, 0x2D, 0x97, 0xEC, 0xEA, 0xD6, 0xC8, 0xF2}};
inline constexpr EFI_GUID gAwaitedProtocolGuid = {
    0x8BFFF2C1, 0x0BB8, 0x47FD, {0x9F, 0x6A, 0xAE, 0xC1, 0x01, 0xAC, 0xBE, 0x6E}};
