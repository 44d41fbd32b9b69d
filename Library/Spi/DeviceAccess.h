// SPDX-License-Identifier: BSD-2-Clause-Patent
// Single memory-mapped device accesses bracketed by compiler barriers, so the
// compiler neither merges nor reorders them. No processor fences.
#pragma once

#include "Uefi/UefiBaseType.h"

UINT32 ReadMmio32(UINT64 Address);
UINT16 ReadMmio16(UINT64 Address);
UINT8 ReadMmio8(UINT64 Address);
// Returns Value.
UINT8 WriteMmio8(UINT64 Address, UINT8 Value);
// Writes (read AND AndMask) OR OrMask; returns the value written.
UINT8 ModifyMmio8(UINT64 Address, UINT8 AndMask, UINT8 OrMask);
