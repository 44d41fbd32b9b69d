// SPDX-License-Identifier: BSD-2-Clause-Patent
// Findings as marker lines on the console: "@@FUS CHECK PASS|FAIL <name> ...",
// "@@FUS INFO <name> ..." and, last, "@@FUS DONE <command> failed=<n>".
// The harness reads them from the serial console.
//
// Formats understand %s (CHAR16 text), %a (CHAR8 text), %u (UINT64),
// %d (INT64), %x (UINT64, hex) and %r (EFI_STATUS, by name where known).
#pragma once

#include "Uefi/UefiBaseType.h"

// Reports one check; returns Passed so callers can chain on it.
BOOLEAN Check(BOOLEAN Passed, const CHAR16 *Name, const CHAR16 *Format, ...);
// The same for 8-bit name and result text: "@@FUS CHECK PASS|FAIL <name> <result>".
BOOLEAN CheckAscii(BOOLEAN Passed, const CHAR8 *Name, const CHAR8 *Result);
VOID Info(const CHAR16 *Name, const CHAR16 *Format, ...);
VOID ReportDone(const CHAR16 *Command);
UINTN ReportFailures(VOID);

// Formats into Buffer (Capacity characters, always terminated); returns the length.
UINTN FormatText(CHAR16 *Buffer, UINTN Capacity, const CHAR16 *Format, VA_LIST Args);
UINTN FormatTextF(CHAR16 *Buffer, UINTN Capacity, const CHAR16 *Format, ...);
const CHAR16 *StatusName(UINT64 Status);
