// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the rest of the platform would provide: the protocols the driver's
// start-up waits for, installed by the application on demand, and the
// measure of free memory.
#pragma once

#include "Uefi/UefiTables.h"

// Installs, each on a new handle, the protocols whose arrival the driver's
// start-up registers for. Returns how many were installed.
UINTN InstallAwaitedProtocols(VOID);
VOID UninstallAwaitedProtocols(VOID);
// Calls made into the members of the pointer-conversion table installed above.
UINTN PointerConversionCalls(VOID);

// Pages of EfiConventionalMemory in the current memory map; 0 on failure.
UINT64 FreeConventionalPages(VOID);
// Pages of one memory type in the firmware's memory map (0 when the map cannot be read).
UINT64 PagesOfType(UINT32 Type);
