// SPDX-License-Identifier: BSD-2-Clause-Patent
// The screen's shared storage (layout and state) and the fixed picture: the
// main window with its labels, the identity of the BIOS in flash, and the
// three push controls. Drawing routines save the console attribute, draw in
// their own and restore it on every path; their callers ignore the results.
#pragma once

#include "Uefi/UefiTables.h"

#define SCREEN_ATTRIBUTE_NORMAL 0x17    // light grey on blue
#define SCREEN_ATTRIBUTE_FOCUSED 0x70   // black on light grey
#define SCREEN_ATTRIBUTE_DISABLED 0x18  // dark grey on blue: Start with no image
#define SCREEN_ATTRIBUTE_DIALOG 0x57    // light grey on magenta

// Positions on the main window, set by every DrawMainWindow that could draw.
typedef struct {
  UINTN LeftColumn;        // Cx - 40: where every label starts
  UINTN FileRow;           // Ry - 6: file label, file field, browse control
  UINTN UpgradeSystemRow;  // Ry - 5: first row of the update's identity
  UINTN CurrentSystemRow;  // Ry: first row of the flash BIOS's identity
  UINTN PowerStatusRow;    // Ry + 4: the push controls sit two rows below
} SCREEN_LAYOUT;

#define OPTION_TEXT_CHARACTERS 20
#define OPTION_BUFFER_BYTES ((OPTION_TEXT_CHARACTERS + 1) * sizeof(CHAR16))

// One screen's state, set up afresh by each RunUpdateScreen call.
typedef struct {
  VOID *UpdateImage;        // the validated image ("MZ" header), or null
  UINTN UpdateImageSize;    // bytes from UpdateImage to the delivered buffer's end
  VOID *DeliveredBuffer;    // the pool buffer as SelectUpdateFile delivered it
  CHAR16 *OptionText;       // OPTION_BUFFER_BYTES, always zero-terminated
  UINTN OptionLength;       // 0 to OPTION_TEXT_CHARACTERS
  BOOLEAN AutoSelectPending;
} SCREEN_STATE;

extern SCREEN_LAYOUT gScreenLayout;
extern SCREEN_STATE gScreenState;

// EFI_OUT_OF_RESOURCES (nothing drawn, layout kept) when the blank line cannot be had.
EFI_STATUS DrawMainWindow(VOID);
EFI_STATUS DrawCurrentBiosInfo(VOID);
// An identity block's values from Row on: the product name, the BIOS version
// (each within SCREEN_IDENTITY_CHARACTERS - 1 cells, shown as outside text)
// and a blank below them.
#define SCREEN_IDENTITY_CHARACTERS 32
VOID DrawIdentity(UINTN Row, const CHAR16 *Product, const CHAR16 *Version);
EFI_STATUS DrawBrowseControl(BOOLEAN Focused);
EFI_STATUS DrawStartControl(BOOLEAN Focused);
EFI_STATUS DrawCancelControl(BOOLEAN Focused);
