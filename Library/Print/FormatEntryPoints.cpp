// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fixed-purpose front ends of the format engine: each fixes the width of the
// format text and of the output and converts the caller's size to characters.
#include "Print.h"

UINTN FormatWithFlags(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, ...) {
  VA_LIST Args;
  VA_START(Args, Format);
  UINTN Count = FormatCore(Buffer, BufferSize, Flags, Format, Args);
  VA_END(Args);
  return Count;
}

UINTN FormatUcs2V(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, VA_LIST ArgList) {
  return FormatCore(Buffer, BufferSize / 2, FormatUcs2 | OutputUcs2, Format, ArgList);
}

UINTN FormatAscii(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  VA_LIST Args;
  VA_START(Args, Format);
  UINTN Count = FormatCore(Buffer, BufferSize, 0, Format, Args);
  VA_END(Args);
  return Count;
}
