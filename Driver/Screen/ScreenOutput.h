// SPDX-License-Identifier: BSD-2-Clause-Patent
// Console access shared by the screen's routines: the geometry of the current
// text mode, attribute save and restore, key polling, and prints that keep to
// the console's cells.
//
// Every position derives from Cx = W / 2 and Ry = H / 2. A console smaller
// than the main window (85 x 20) is laid out as if it had that size, so no
// position wraps below zero; an element that would not fit wholly on the
// console (or would write its last cell, which scrolls) is left out, except
// blank areas, which are cut at the console's edge.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Uefi/UefiTables.h"

#define SCREEN_MIN_COLUMNS 85
#define SCREEN_MIN_ROWS 20

// QueryMode for ConOut->Mode->Mode (its status is not examined): the prints
// below keep to that size from now on, and the centre (Cx, Ry) every position
// derives from is returned.
VOID UpdateScreenGeometry(UINTN *CenterColumn, UINTN *CenterRow);

UINTN SaveScreenAttribute(VOID);
VOID SetScreenAttribute(UINTN Attribute);

// Polls ConIn without waiting until a key arrives; every failure is retried.
EFI_INPUT_KEY WaitForKeyStroke(VOID);

// PrintAt with "%c", "%s", "[%s]" and " ", each skipped when its cells would
// not all lie on the console.
VOID ScreenPutChar(UINTN Column, UINTN Row, CHAR16 Char);
VOID ScreenPutText(UINTN Column, UINTN Row, const CHAR16 *Text);
VOID ScreenPutBracketed(UINTN Column, UINTN Row, const CHAR16 *Text);
VOID ScreenPutBlank(UINTN Column, UINTN Row);
// A row of blanks (Blanks holds at least Count spaces, then a terminator),
// cut to what fits on the console; Blanks is as it was afterwards.
VOID ScreenPutBlanks(UINTN Column, UINTN Row, CHAR16 *Blanks, UINTN Count);
// A blank area framed in light lines, its corners at the given cells. Blanks
// has room for Right - Left + 2 characters, the last of them zero; it is
// filled with spaces here.
VOID ScreenPutBox(UINTN Left, UINTN Top, UINTN Right, UINTN Bottom, CHAR16 *Blanks);

#define SCREEN_OUTSIDE_TEXT_CELLS 64

// Text that comes from outside the driver (the update file's identity, the
// file variables, the BVDT in flash): the first Cells characters of Text (at
// most SCREEN_OUTSIDE_TEXT_CELLS), one cell each as ShownCharacter shows
// them, skipped when they would not all lie on the console.
VOID ScreenPutOutsideText(UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Cells);
