// SPDX-License-Identifier: BSD-2-Clause-Patent
// Status-code reporting through EFI_STATUS_CODE_PROTOCOL. A report goes out
// only when the low byte of its type is an enabled class (progress, error,
// debug per StatusCodeEnableMask); otherwise, and while no protocol can be
// found, the result is EFI_UNSUPPORTED. A failed lookup is retried at the next
// report.
#pragma once

#include "Protocol/StatusCode.h"

extern EFI_STATUS_CODE_PROTOCOL *gStatusCodeProtocol;

// The caller identity of the driver's own reports.
inline constexpr EFI_GUID gDriverCallerIdGuid = {
    0x1CB0E708, 0x509D, 0x4B28, {0x99, 0xC3, 0xA5, 0x84, 0x50, 0x55, 0x31, 0xEF}};

// Error codes for what the driver could not do at load, each reported once
// per load as EFI_ERROR_CODE | EFI_ERROR_MINOR with the low 32 bits of the
// EFI_STATUS behind it as the instance.
// The flash candidate scan ended on a database error, a cycle or its bound.
inline constexpr UINT32 FlashCandidatesUnlistedCode = 0xD005;
// The boot-script record's PCD entry could not be confirmed: this load
// records no S3 boot-script entries.
inline constexpr UINT32 BootScriptUnsharedCode = 0xD006;

// Bit 0 of the mask enables progress codes, bit 1 error codes, bit 2 debug codes.
BOOLEAN StatusCodeTypeEnabled(UINT32 Type, UINT8 EnableMask);

VOID FindStatusCodeProtocol(VOID);
EFI_STATUS ReportStatusCodeFull(UINT32 Type, UINT32 Value, UINT32 Instance, const EFI_GUID *CallerId, VOID *Data);
// Instance 0, caller gDriverCallerIdGuid, no data.
EFI_STATUS ReportStatusCodeValue(UINT32 Type, UINT32 Value);
