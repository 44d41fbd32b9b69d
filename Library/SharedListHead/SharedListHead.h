// SPDX-License-Identifier: BSD-2-Clause-Patent
// The list head that modules share, found or installed at start-up.
#pragma once

#include "Protocol/SharedList.h"
#include "Uefi/UefiTables.h"

extern LIST_ENTRY *gSharedListHead;

// Outside SMM, installs an empty shared list head unless one is there. Nothing
// is undone at unload.
EFI_STATUS SharedListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
