// SPDX-License-Identifier: BSD-2-Clause-Patent
// Status-code reporting through EFI_STATUS_CODE_PROTOCOL. A report goes out
// only when the low byte of its type is an enabled class (progress, error,
// debug per StatusCodeEnableMask); otherwise, and while no protocol can be
// found, the result is EFI_UNSUPPORTED. A failed lookup is retried at the next
// report.
#pragma once

#include "DriverStatusCodes.h"
#include "Protocol/StatusCode.h"
#include "Uefi/UefiTables.h"

// The caller identity of the driver's own reports.
inline constexpr EFI_GUID gDriverCallerIdGuid = {
    0x1CB0E708, 0x509D, 0x4B28, {0x99, 0xC3, 0xA5, 0x84, 0x50, 0x55, 0x31, 0xEF}};

// Bit 0 of the mask enables progress codes, bit 1 error codes, bit 2 debug codes.
BOOLEAN StatusCodeTypeEnabled(UINT32 Type, UINT8 EnableMask);

// Forgets the protocol, so the next report looks it up afresh whatever ran
// before; always EFI_SUCCESS.
EFI_STATUS StatusCodeStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ReportStatusCodeFull(UINT32 Type, UINT32 Value, UINT32 Instance, const EFI_GUID *CallerId, VOID *Data);
// Instance 0, caller gDriverCallerIdGuid, no data.
EFI_STATUS ReportStatusCodeValue(UINT32 Type, UINT32 Value);
