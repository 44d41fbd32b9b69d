// SPDX-License-Identifier: BSD-2-Clause-Patent
// A number as decimal 8-bit text, for the side channel and the self-test's
// results (both write without a formatter).
#pragma once

#include "Uefi/UefiBaseType.h"

// Enough for every UINT64 and the terminator.
#define DECIMAL_TEXT_SIZE 21

// Writes Value and a terminator to Text; returns the number of digits.
inline UINTN DecimalText(UINT64 Value, CHAR8 Text[DECIMAL_TEXT_SIZE]) {
  CHAR8 Reversed[DECIMAL_TEXT_SIZE];
  UINTN Count = 0;
  do {
    Reversed[Count++] = (CHAR8)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  for (UINTN I = 0; I < Count; I++) {
    Text[I] = Reversed[Count - 1 - I];
  }
  Text[Count] = 0;
  return Count;
}
