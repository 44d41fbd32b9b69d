// SPDX-License-Identifier: BSD-2-Clause-Patent
// Installs FLASH_UPDATE_SCREEN_PROTOCOL on the image handle, and removes it.
#pragma once

#include "Uefi/UefiTables.h"

EFI_STATUS DriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI DriverUnload(EFI_HANDLE ImageHandle);
