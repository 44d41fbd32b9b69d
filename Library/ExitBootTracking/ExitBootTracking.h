// SPDX-License-Identifier: BSD-2-Clause-Patent
// Exit-boot-services tracking: outside SMM a copy of the runtime services
// pointer, registered for conversion, and a flag raised by the
// exit-boot-services group (its event closes itself then); inside SMM the SMM
// variable protocol, looked up or awaited.
#pragma once

#include "Uefi/UefiTables.h"

// Sets everything this unit keeps, so it begins afresh whatever ran before;
// pointer conversion must be set up first. Returns the status of the last
// service it called.
EFI_STATUS ExitBootTrackingStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ExitBootTrackingTeardown(VOID);
