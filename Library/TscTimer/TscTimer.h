// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TSC frequency for the whole firmware: taken from its configuration
// table, or measured against the ACPI power-management timer and published
// there. When the timer does not count, nothing is published and the
// frequency is 0.
#pragma once

#include "Uefi/UefiTables.h"

// Always EFI_SUCCESS; sets the frequency on every path.
EFI_STATUS TscFrequencyStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// The frequency in hertz as the start-up found or measured it; 0 when the
// timer did not count.
UINT64 TscFrequency(VOID);
