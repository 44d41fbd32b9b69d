// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main window's layout and its fixed picture: the window with its labels,
// the identity blocks, and the three push controls. Drawing routines save the
// console attribute, draw in their own and restore it on every path; their
// callers ignore the results.
#pragma once

#include "Uefi/UefiTables.h"

#define SCREEN_ATTRIBUTE_NORMAL 0x17    // light grey on blue
#define SCREEN_ATTRIBUTE_FOCUSED 0x70   // black on light grey
#define SCREEN_ATTRIBUTE_DISABLED 0x18  // dark grey on blue: Start with no image
#define SCREEN_ATTRIBUTE_DIALOG 0x57    // light grey on magenta

// Positions on the main window, set by every DrawMainWindow that could draw;
// only that routine writes them.
typedef struct {
  UINTN LeftColumn;        // Cx - 40: where every label starts
  UINTN FileRow;           // Ry - 6: file label, file field, browse control
  UINTN UpgradeSystemRow;  // Ry - 5: first row of the update's identity
  UINTN CurrentSystemRow;  // Ry: first row of the flash BIOS's identity
  UINTN PowerStatusRow;    // Ry + 4: the push controls sit two rows below
} SCREEN_LAYOUT;

const SCREEN_LAYOUT *CurrentLayout(VOID);

// Values stand right of the 10-character "System:   " / "Revision: " labels.
#define SCREEN_VALUE_COLUMN_OFFSET 10

// EFI_OUT_OF_RESOURCES (nothing drawn, layout kept) when the blank line cannot be had.
EFI_STATUS DrawMainWindow(VOID);
EFI_STATUS DrawCurrentBiosInfo(VOID);
// An identity block's values from Row on (at SCREEN_VALUE_COLUMN_OFFSET):
// the product name, the BIOS version (each within SCREEN_IDENTITY_CHARACTERS
// - 1 cells, shown as outside text) and a blank below them.
#define SCREEN_IDENTITY_CHARACTERS 32
VOID DrawIdentity(UINTN Row, const CHAR16 *Product, const CHAR16 *Version);
// A dialog box over the window's centre, its corners HalfWidth columns left and
// right of it, Above rows above and Below rows below, drawn in the dialog
// attribute. BlankBytes of pool hold the box's blank row (at least the box's
// width plus one characters). EFI_OUT_OF_RESOURCES, nothing drawn and the
// attribute kept, when the pool is refused; otherwise CloseDialog restores the
// attribute and gives the pool back.
typedef struct {
  CHAR16 *Blank;
  UINTN SavedAttribute;
  UINTN CenterColumn;
  UINTN CenterRow;
} SCREEN_DIALOG;
EFI_STATUS OpenDialog(UINTN BlankBytes, UINTN HalfWidth, UINTN Above, UINTN Below, SCREEN_DIALOG *Dialog);
VOID CloseDialog(SCREEN_DIALOG *Dialog);
EFI_STATUS DrawBrowseControl(BOOLEAN Focused);
// Shown disabled unless Enabled: Start means nothing without an image.
EFI_STATUS DrawStartControl(BOOLEAN Focused, BOOLEAN Enabled);
EFI_STATUS DrawCancelControl(BOOLEAN Focused);
