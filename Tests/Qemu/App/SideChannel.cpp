// SPDX-License-Identifier: BSD-2-Clause-Patent
// The port matches the harness's isa-debugcon device.
#include "SideChannel.h"

#include "DecimalText.h"
#include "HardwareAccess.h"

// Sends text, decimal numbers and single characters one byte at a time to a fixed I/O port;
// numbers become digits first and then take the string path.
static constexpr UINTN kSidePort = 0xE9;

VOID SideWrite(const CHAR8 *Text) {
  for (; *Text != 0; Text++) {
    WriteIoPort8(kSidePort, (UINT8)*Text);
  }
}

VOID SideWriteNumber(UINT64 Value) {
  CHAR8 Digits[DECIMAL_TEXT_SIZE];
  DecimalText(Value, Digits);
  SideWrite(Digits);
}

VOID SideWriteChar(CHAR16 Character) {
  UINT32 C = Character;
  if (C < 0x80) {
    WriteIoPort8(kSidePort, (UINT8)C);
  } else if (C < 0x800) {
    WriteIoPort8(kSidePort, (UINT8)(0xC0 | (C >> 6)));
    WriteIoPort8(kSidePort, (UINT8)(0x80 | (C & 0x3F)));
  } else {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC goes out as E2 82 AC.
    WriteIoPort8(kSidePort, (UINT8)(0xE0 | (C >> 12)));
    WriteIoPort8(kSidePort, (UINT8)(0x80 | ((C >> 6) & 0x3F)));
    WriteIoPort8(kSidePort, (UINT8)(0x80 | (C & 0x3F)));
  }
}
