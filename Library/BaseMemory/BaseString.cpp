// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 8-bit and UCS-2 string routines the driver needs.
#include "BaseMemory.h"

// Scans and copies zero-terminated strings without knowing buffer sizes, so callers provide the
// room; the append routines find the end with Ucs2Length and leave the rest to the copy routines.
UINTN AsciiSize(const CHAR8 *S) {
  UINTN N = 0;
  while (S[N] != 0) {
    N++;
  }
  return N + 1;
}

INTN AsciiCompareN(const CHAR8 *A, const CHAR8 *B, UINTN N) {
  if (N == 0) {
    return 0;
  }
  // Stops with N at 1 so that the final subtraction stays within the limit: "abc" and "abd" with N
  // = 2 give 0.
  while (*A != 0 && *A == *B && N > 1) {
    A++;
    B++;
    N--;
  }
  return (INTN)(INT8)*A - (INTN)(INT8)*B;
}

CHAR16 *AsciiToUcs2(const CHAR8 *Src, CHAR16 *Dst) {
  CHAR16 *D = Dst;
  while (*Src != 0) {
    *D++ = (CHAR16)(INT16)(INT8)*Src++;
  }
  *D = 0;
  return Dst;
}

UINTN Ucs2Length(const CHAR16 *S) {
  UINTN N = 0;
  while (S[N] != 0) {
    N++;
  }
  return N;
}

CHAR16 *Ucs2Copy(CHAR16 *Dst, const CHAR16 *Src) {
  CHAR16 *D = Dst;
  while ((*D++ = *Src++) != 0) {
  }
  return Dst;
}

CHAR16 *Ucs2Append(CHAR16 *Dst, const CHAR16 *Src) {
  Ucs2Copy(Dst + Ucs2Length(Dst), Src);
  return Dst;
}

CHAR16 *Ucs2CopyN(CHAR16 *Dst, const CHAR16 *Src, UINTN N) {
  UINTN I = 0;
  for (; I < N && Src[I] != 0; I++) {
    Dst[I] = Src[I];
  }
  for (; I < N; I++) {
    Dst[I] = 0;
  }
  return Dst;
}

CHAR16 *Ucs2AppendN(CHAR16 *Dst, const CHAR16 *Src, UINTN N) {
  UINTN L = Ucs2Length(Dst);
  Ucs2CopyN(Dst + L, Src, N);
  // With "ab" in Dst and N = 4 this writes index 6, so Dst needs L + N + 1 characters.
  Dst[L + N] = 0;
  return Dst;
}
