// SPDX-License-Identifier: BSD-2-Clause-Patent
// The list head that modules share, found or installed at start-up.
#pragma once

#include "Protocol/SharedList.h"
#include "Uefi/UefiTables.h"

// Outside SMM, installs an empty shared list head unless one is there (the
// protocol's interface is the head). Nothing is undone at unload.
EFI_STATUS SharedListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
