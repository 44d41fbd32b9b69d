// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fixed start-up and tear-down orders of the driver. Every routine gets the
// image handle and the system table; results are ignored, so a failing
// platform step never keeps the driver from loading.
#pragma once

#include "Uefi/UefiTables.h"

typedef EFI_STATUS (*CHAIN_ROUTINE)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

VOID RunStartupChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS RunTeardownChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
