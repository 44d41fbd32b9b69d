// SPDX-License-Identifier: BSD-2-Clause-Patent
// How a character of text from outside the driver (the update file's
// identity, the file variables, the BVDT in flash) is shown in a console
// cell: the C0 controls, DEL and the glyph-width controls, which a console
// acts on instead of drawing, become a light shade, a glyph every UEFI
// console has. Such text then never moves the cursor, never changes how
// later cells are drawn and never leaves its field.
#pragma once

#include "Uefi/UefiBaseType.h"
#include "Uefi/UefiHii.h"

#define SHOWN_TEXT_PLACEHOLDER ((CHAR16)0x2591)

inline CHAR16 ShownCharacter(CHAR16 Char) {
  BOOLEAN ActedOn = Char < 0x20 || Char == 0x7F || Char == NARROW_CHAR || Char == WIDE_CHAR;
  return ActedOn ? SHOWN_TEXT_PLACEHOLDER : Char;
}
