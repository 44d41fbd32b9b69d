// SPDX-License-Identifier: BSD-2-Clause-Patent
// Forward search for a byte pattern in a buffer, fast enough to run over a
// large update file on every redraw. Results are those of a plain byte-by-byte
// search: the lowest offset >= Start at which all PatternLength bytes lie
// inside the buffer and match.
#pragma once

#include "Uefi/UefiBaseType.h"

#define BYTE_SEARCH_NOT_FOUND ((UINTN)-1)

// PatternLength must be at least 2. BYTE_SEARCH_NOT_FOUND when there is no match.
UINTN FindBytePattern(const UINT8 *Data, UINTN Size, UINTN Start, const UINT8 *Pattern, UINTN PatternLength);
