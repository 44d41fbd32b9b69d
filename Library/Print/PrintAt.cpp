// SPDX-License-Identifier: BSD-2-Clause-Patent
// Positioned console output: the one way the screen writes text. Formats into
// a zeroed pool buffer and hands it to the system table's console output.
#include "FirmwareServices/FirmwareServices.h"
#include "Print.h"
#include "Protocol/SimpleTextOut.h"

#define PRINT_AT_BUFFER_SIZE 0x10000

UINTN PrintAt(UINTN Column, UINTN Row, const CHAR16 *Format, ...) {
  // Without a work buffer nothing is positioned either: a cursor moved for
  // text that never comes would leave the console in a state nobody asked for.
  CHAR16 *Buffer = (CHAR16 *)PoolAllocZeroed(PRINT_AT_BUFFER_SIZE);
  if (Buffer == NULL) {
    return 0;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable != NULL ? gSystemTable->ConOut : NULL;
  if (ConOut != NULL && Column != PrintAtCurrentPosition) {
    ConOut->SetCursorPosition(ConOut, Column, Row);
  }
  VA_LIST Args;
  VA_START(Args, Format);
  UINTN Count = FormatUcs2V(Buffer, PRINT_AT_BUFFER_SIZE, Format, Args);
  VA_END(Args);
  if (ConOut != NULL) {
    ConOut->OutputString(ConOut, Buffer);
  }
  PoolFree(Buffer);
  return Count;
}
