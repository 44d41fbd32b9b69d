// SPDX-License-Identifier: BSD-2-Clause-Patent
// The file field on FileRow: the chosen file (from BiosUpdateFileName and
// BiosUpdateFilePath, at most 30 characters), a blank, and the option text the
// user types there, with the cursor where the next character goes.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Uefi/UefiTables.h"

#define FILE_TEXT_CHARACTERS 30
#define FILE_FIELD_CELLS 51          // file text, one blank, option text
#define FILE_FIELD_COLUMN_OFFSET 18  // from the labels' column: one past "BIOS Update File:"

#define OPTION_TEXT_CHARACTERS 20
#define OPTION_BUFFER_BYTES ((OPTION_TEXT_CHARACTERS + 1) * sizeof(CHAR16))

// Makes Buffer (OPTION_BUFFER_BYTES, all zero) the option text, with nothing
// typed: the user's entry goes there, always terminated, until the next call.
VOID StartOptionText(CHAR16 *Buffer);

// Builds the shown file text from the two variables' texts (lengths in
// characters, no terminator needed; a null Name or Folder is an absent
// variable) into FileText, which holds FILE_TEXT_CHARACTERS + 1; returns its length.
UINTN BuildFileText(const CHAR16 *Name, UINTN NameLength, const CHAR16 *Folder, UINTN FolderLength, CHAR16 *FileText);

// Focused: 0x70 with the cursor shown, else 0x17 with it hidden.
// EFI_OUT_OF_RESOURCES when a working buffer cannot be had.
EFI_STATUS DrawFileField(BOOLEAN Focused);

// One key of option entry (space, '-', '/', letters, backspace; others
// ignored, as is a character past OPTION_TEXT_CHARACTERS).
EFI_STATUS EnterOptionKey(EFI_INPUT_KEY Key);
