// SPDX-License-Identifier: BSD-2-Clause-Patent
// Publication of the driver's two HII string package lists at load: the
// identity list (strings 13-15 replaced by the BVDT's BIOS version, product
// name and CCB version) and the boot-menu list, unchanged. The lists outlive
// the driver; only the awaited-protocol event is closed at tear-down.
#pragma once

#include "Uefi/UefiTables.h"

// Start-up and tear-down routines; each always returns EFI_SUCCESS except
// IdentityStringsInit, which returns EFI_ABORTED when its list cannot be added.
// LocateHiiProtocols sets the HII protocols the other routines use (absent to
// null); the two Init routines publish their list and IdentityStringsInit
// starts waiting for gAwaitedProtocolGuid (an event that closes itself once
// the protocol is found, or at the tear-down).
EFI_STATUS LocateHiiProtocols(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS IdentityStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS BootMenuStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS IdentityStringsTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
