// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's handles on the firmware: the service tables every part of the
// driver calls (null until the start-up steps fill them), boot-services-data
// pool, configuration-table lookup and protocol helpers.
#pragma once

#include "Pi/DxeServices.h"
#include "Uefi/UefiTables.h"

extern EFI_SYSTEM_TABLE *gSystemTable;
extern EFI_BOOT_SERVICES *gBootServices;
extern EFI_RUNTIME_SERVICES *gRuntimeServices;
extern EFI_DXE_SERVICES *gDxeServices;

// Always EFI_SUCCESS; each sets what it looks up, an absent table to null.
// ServiceTablesStartup also keeps the image handle, HobListStartup the HOB
// list; nothing in the driver reads either.
EFI_STATUS ServiceTablesStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS RuntimeServicesStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS DxeServicesStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS HobListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// EfiBootServicesData pool; null when the firmware has none.
VOID *PoolAlloc(UINTN Size);
VOID *PoolAllocZeroed(UINTN Size);
// No driver unit copies into pool today; kept with its siblings for the
// library's other users, and dropped from an image that does not call it.
VOID *PoolAllocCopy(UINTN Size, const VOID *Source);
EFI_STATUS PoolFree(VOID *Buffer);

// *Table is null unless EFI_SUCCESS; the first matching entry wins.
EFI_STATUS FindConfigTable(const EFI_GUID *TableGuid, VOID **Table);

// The first instance of the protocol, or null when LocateProtocol fails.
VOID *LocateInterface(const EFI_GUID *ProtocolGuid);

// EFI_SUCCESS when some handle carries the protocol; otherwise the lookup's error.
EFI_STATUS IsProtocolInstalled(const EFI_GUID *ProtocolGuid);

// Creates a notify-signal event, registers it for installations of the
// protocol and signals it once, so the callback also sees an instance that is
// already there. Null when the event cannot be created.
EFI_EVENT NotifyOnProtocol(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                           VOID *NotifyContext, VOID **Registration);
