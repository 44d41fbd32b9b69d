// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory, GUID, unaligned-access and arithmetic routines.
#include "BaseMemory.h"

// Works on raw memory in 8-byte steps or single bytes, with LoadU64 and StoreU64 as the shared
// base for zeroing, forward copying and GUIDs. Those two assemble values from single bytes, low
// byte first, so pointers need no alignment and the result does not depend on the processor's byte
// order.
VOID *MemZero(VOID *Buffer, UINTN Length) {
  UINT8 *P = (UINT8 *)Buffer;
  for (; Length >= 8; Length -= 8, P += 8) {
    StoreU64(P, 0);
  }
  // Takes the 0 to 7 bytes left over: a Length of 13 is one 8-byte step and 5 single bytes.
  while (Length-- > 0) {
    *P++ = 0;
  }
  return Buffer;
}

VOID *MemCopy(VOID *Dest, const VOID *Src, UINTN Length) {
  UINT8 *D = (UINT8 *)Dest;
  const UINT8 *S = (const UINT8 *)Src;
  if (Length == 0 || D == S) {
    return Dest;
  }
  // Backward only when the source lies below the destination and reaches it.
  if (S < D && S + Length - 1 >= D) {
    // Starts at the last byte so that source bytes in the overlap are read before they are
    // overwritten.
    while (Length-- > 0) {
      D[Length] = S[Length];
    }
    return Dest;
  }
  // Also serves overlaps with D below S: each step loads all 8 bytes before storing, and the store
  // ends before the next load at S + 8.
  for (; Length >= 8; Length -= 8, D += 8, S += 8) {
    StoreU64(D, LoadU64(S));
  }
  while (Length-- > 0) {
    *D++ = *S++;
  }
  return Dest;
}

VOID *MemFill(VOID *Buffer, UINTN Length, UINT8 Value) {
  UINT8 *P = (UINT8 *)Buffer;
  while (Length-- > 0) {
    *P++ = Value;
  }
  return Buffer;
}

INTN MemCompare(const VOID *A, const VOID *B, UINTN Length) {
  if (Length == 0 || A == B) {
    return 0;
  }
  const UINT8 *X = (const UINT8 *)A;
  const UINT8 *Y = (const UINT8 *)B;
  for (UINTN I = 0; I < Length; I++) {
    if (X[I] != Y[I]) {
      return (INTN)X[I] - (INTN)Y[I];
    }
  }
  return 0;
}

BOOLEAN GuidEqual(const EFI_GUID *G1, const EFI_GUID *G2) {
  const UINT8 *A = (const UINT8 *)G1;
  const UINT8 *B = (const UINT8 *)G2;
  return LoadU64(A) == LoadU64(B) && LoadU64(A + 8) == LoadU64(B + 8);
}

EFI_GUID *GuidCopy(EFI_GUID *Dest, const EFI_GUID *Src) {
  UINT8 *D = (UINT8 *)Dest;
  const UINT8 *S = (const UINT8 *)Src;
  StoreU64(D, LoadU64(S));
  StoreU64(D + 8, LoadU64(S + 8));
  return Dest;
}

// Byte-wise assembly keeps these free of alignment assumptions on every target.
UINT16 LoadU16(const VOID *P) {
  const UINT8 *B = (const UINT8 *)P;
  return (UINT16)(B[0] | (B[1] << 8));
}

UINT32 LoadU32(const VOID *P) {
  const UINT8 *B = (const UINT8 *)P;
  return (UINT32)B[0] | ((UINT32)B[1] << 8) | ((UINT32)B[2] << 16) | ((UINT32)B[3] << 24);
}

UINT64 LoadU64(const VOID *P) {
  const UINT8 *B = (const UINT8 *)P;
  return (UINT64)LoadU32(B) | ((UINT64)LoadU32(B + 4) << 32);
}

UINT64 StoreU64(VOID *P, UINT64 Value) {
  UINT8 *B = (UINT8 *)P;
  for (int I = 0; I < 8; I++) {
    B[I] = (UINT8)(Value >> (8 * I));
  }
  return Value;
}

// A product beyond 64 bits wraps modulo 2^64.
UINT64 MulU64ByU32(UINT64 A, UINT32 B) { return A * B; }

UINT64 DivU64ByU32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  if (Remainder != NULL) {
    *Remainder = (UINT32)(Dividend % Divisor);
  }
  return Dividend / Divisor;
}
