// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory, GUID, unaligned-access and 64-bit arithmetic routines under all
// driver code. No allocation, no locks, no errors: where a contract says the
// caller guarantees room, nothing is checked.
#pragma once

#include "Uefi/UefiBaseType.h"

VOID *MemZero(VOID *Buffer, UINTN Length);
// Correct for overlapping ranges in either direction.
VOID *MemCopy(VOID *Dest, const VOID *Src, UINTN Length);
VOID *MemFill(VOID *Buffer, UINTN Length, UINT8 Value);
// A[i] - B[i] (as unsigned bytes) of the first differing pair, else 0.
INTN MemCompare(const VOID *A, const VOID *B, UINTN Length);

BOOLEAN GuidEqual(const EFI_GUID *G1, const EFI_GUID *G2);
EFI_GUID *GuidCopy(EFI_GUID *Dest, const EFI_GUID *Src);

UINT16 LoadU16(const VOID *P);
UINT32 LoadU32(const VOID *P);
UINT64 LoadU64(const VOID *P);
UINT64 StoreU64(VOID *P, UINT64 Value);

UINT64 MulU64ByU32(UINT64 A, UINT32 B);
// Divisor must not be 0. Remainder may be null.
UINT64 DivU64ByU32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);

// The library's string routines. The driver calls only Ucs2Length; the rest
// stay for the in-image self-test and for other firmware that links the
// library, and cost an image that does not call them nothing.

// 8-bit strings.
UINTN AsciiSize(const CHAR8 *S);
INTN AsciiCompareN(const CHAR8 *A, const CHAR8 *B, UINTN N);
// Widens each byte as a signed 8-bit value; Dst needs AsciiSize(Src) characters.
CHAR16 *AsciiToUcs2(const CHAR8 *Src, CHAR16 *Dst);

// UCS-2 strings.
UINTN Ucs2Length(const CHAR16 *S);
CHAR16 *Ucs2Copy(CHAR16 *Dst, const CHAR16 *Src);
CHAR16 *Ucs2Append(CHAR16 *Dst, const CHAR16 *Src);
// Copies at most N characters and zero-fills up to N; no terminator when Src has N or more.
CHAR16 *Ucs2CopyN(CHAR16 *Dst, const CHAR16 *Src, UINTN N);
// Always writes N + 1 characters after Dst's text (N copied or zero, then a terminator).
CHAR16 *Ucs2AppendN(CHAR16 *Dst, const CHAR16 *Src, UINTN N);
