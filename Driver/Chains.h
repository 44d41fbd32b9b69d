// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fixed start-up and tear-down orders of the driver. Every routine gets the
// image handle and the system table; results are ignored, so a failing
// platform step never keeps the driver from loading.
#pragma once

#include "FirmwareServices/FirmwareServices.h"
#include "Pcd/PcdAccess.h"
#include "StatusCodeReport/StatusCodeReport.h"
#include "Uefi/UefiTables.h"

typedef EFI_STATUS (*CHAIN_ROUTINE)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The start-up chain's first steps, in their order: the boot, runtime and DXE
// services tables taken from the system table, status codes and PCD made to
// forget what they located on an earlier load. They call no firmware service,
// and every later step relies on them. Named apart so that code which sets up
// the libraries without the whole chain runs these same steps.
#define SERVICE_STARTUP_STEPS \
  ServiceTablesStartup, RuntimeServicesStartup, StatusCodeStartup, PcdAccessStartup, DxeServicesStartup

VOID RunStartupChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS RunTeardownChain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
