// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads identity items of the running BIOS from its BVDT, in place at
// BvdtBaseAddress, as zero-terminated UCS-2 text. Nothing is cached.
#pragma once

#include "Bvdt.h"
#include "Uefi/UefiBaseType.h"

// Type: BvdtBuildDate ... BvdtReleaseDate. *Size: capacity of Buffer in
// characters on entry; on EFI_SUCCESS or EFI_BUFFER_TOO_SMALL the characters
// the item needs, terminator included. Buffer is written only on success.
// EFI_INVALID_PARAMETER: null pointer or unknown type. EFI_NOT_FOUND: item
// absent, date or time out of range, or text not terminated inside the table.
EFI_STATUS GetBvdtInfo(INT32 Type, UINTN *Size, CHAR16 *Buffer);

// Three BCD bytes (year - 2000, month, day) into Year, Month and Day.
EFI_STATUS DecodeBcdDate(const UINT8 *Bytes, EFI_TIME *Time);
// Year 1900-9999, a real calendar day (leap years included), 00:00:00-23:59:59.
BOOLEAN IsValidBvdtTime(const EFI_TIME *Time);
