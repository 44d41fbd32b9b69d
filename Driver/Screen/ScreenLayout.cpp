// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main window, the flash BIOS's identity and the push controls.
#include "ScreenLayout.h"

#include "BaseMemory/BaseMemory.h"
#include "Bvdt/BvdtReader.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SimpleTextOut.h"
#include "ScreenOutput.h"

// Draws the main window's fixed picture and hands out the positions that the rest of the screen
// draws at. DrawMainWindow takes the centre from UpdateScreenGeometry, paints frame and labels,
// and records the rows and left column in mLayout. The identity blocks and push controls take
// their places from mLayout, so they need one successful DrawMainWindow before them; until then it
// is all zero. Dialog boxes ask for the centre themselves and come in pairs: each successful
// OpenDialog needs one CloseDialog.
static SCREEN_LAYOUT mLayout;

const SCREEN_LAYOUT *CurrentLayout(VOID) { return &mLayout; }

#define WINDOW_HALF_WIDTH 42
#define WINDOW_BLANK_CHARACTERS (2 * WINDOW_HALF_WIDTH + 1)

EFI_STATUS DrawMainWindow(VOID) {
  UINTN Cx;
  UINTN Ry;
  // Comes before any print, because it also sets the console size that every ScreenPut routine
  // checks against. On an 85 x 20 console it gives Cx 42 and Ry 10, so the frame spans columns 0
  // to 84 and rows 0 to 18.
  UpdateScreenGeometry(&Cx, &Ry);
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_NORMAL);

  // Room for 85 spaces and a terminator. ScreenPutBox writes only the spaces, so the zero at the
  // end has to come from this allocation.
  CHAR16 *Blank = (CHAR16 *)PoolAllocZeroed((WINDOW_BLANK_CHARACTERS + 1) * sizeof(CHAR16));
  if (Blank == NULL) {
    SetScreenAttribute(Saved);
    return EFI_OUT_OF_RESOURCES;
  }
  // The box blanks its whole area, so it must precede the rule, title and labels.
  ScreenPutBox(Cx - WINDOW_HALF_WIDTH, Ry - 10, Cx + WINDOW_HALF_WIDTH, Ry + 8, Blank);
  // The rule under the title meets the frame's sides without a junction.
  for (UINTN Column = Cx - WINDOW_HALF_WIDTH + 1; Column < Cx + WINDOW_HALF_WIDTH; Column++) {
    ScreenPutChar(Column, Ry - 8, BOXDRAW_HORIZONTAL);
  }

  static const CHAR16 Title[] = u"BIOS Flash Update";
  // The array size counts the terminator, hence the - 1: 17 characters, halved to 8, put the title
  // on Cx - 8 to Cx + 8.
  ScreenPutText(Cx - (sizeof(Title) / sizeof(CHAR16) - 1) / 2, Ry - 9, Title);

  UINTN Left = Cx - 40;
  mLayout.LeftColumn = Left;
  mLayout.FileRow = Ry - 6;
  mLayout.UpgradeSystemRow = Ry - 5;
  mLayout.CurrentSystemRow = Ry;
  mLayout.PowerStatusRow = Ry + 4;
  ScreenPutText(Left, Ry - 7, u"BIOS Upgrade Information");
  ScreenPutText(Left, Ry - 6, u"BIOS Update File:");
  ScreenPutText(Left, Ry - 5, u"System:   ");
  ScreenPutText(Left, Ry - 4, u"Revision: ");
  ScreenPutText(Left, Ry - 3, u"Vendor:   ");
  ScreenPutText(Left, Ry - 1, u"System BIOS Information");
  ScreenPutText(Left, Ry, u"System:   ");
  ScreenPutText(Left, Ry + 1, u"Revision: ");
  ScreenPutText(Left, Ry + 2, u"Vendor:   ");
  ScreenPutText(Left, Ry + 4, u"Power Status: ");

  SetScreenAttribute(Saved);
  PoolFree(Blank);
  return EFI_SUCCESS;
}

VOID DrawIdentity(UINTN Row, const CHAR16 *Product, const CHAR16 *Version) {
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_NORMAL);
  UINTN Column = mLayout.LeftColumn + SCREEN_VALUE_COLUMN_OFFSET;
  // Values are not padded: a shorter text leaves the end of a longer one standing unless the
  // window was blanked first, as RedrawScreen does by starting with DrawMainWindow.
  ScreenPutOutsideText(Column, Row, Product, SCREEN_IDENTITY_CHARACTERS - 1);
  ScreenPutOutsideText(Column, Row + 1, Version, SCREEN_IDENTITY_CHARACTERS - 1);
  ScreenPutText(Column, Row + 2, u" ");
  SetScreenAttribute(Saved);
}

EFI_STATUS DrawCurrentBiosInfo(VOID) {
  CHAR16 Product[SCREEN_IDENTITY_CHARACTERS];
  CHAR16 Version[SCREEN_IDENTITY_CHARACTERS];
  UINTN Size = SCREEN_IDENTITY_CHARACTERS;
  // A value that cannot be read becomes an empty string, so its label stays with nothing beside it
  // and the result is still EFI_SUCCESS.
  if (EFI_ERROR(GetBvdtInfo(BvdtBiosVersion, &Size, Version))) {
    Version[0] = 0;
  }
  // Size is passed by address, so it is set to the full capacity again before the second call.
  Size = SCREEN_IDENTITY_CHARACTERS;
  if (EFI_ERROR(GetBvdtInfo(BvdtProductName, &Size, Product))) {
    Product[0] = 0;
  }
  DrawIdentity(mLayout.CurrentSystemRow, Product, Version);
  return EFI_SUCCESS;
}

// A push control: its text in brackets, in Attribute unless Focused.
static EFI_STATUS DrawControl(BOOLEAN Focused, UINTN Attribute, UINTN Column, UINTN Row, const CHAR16 *Text) {
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(Focused ? SCREEN_ATTRIBUTE_FOCUSED : Attribute);
  ScreenPutBracketed(Column, Row, Text);
  SetScreenAttribute(Saved);
  return EFI_SUCCESS;
}

EFI_STATUS OpenDialog(UINTN BlankBytes, UINTN HalfWidth, UINTN Above, UINTN Below, SCREEN_DIALOG *Dialog) {
  // BlankBytes counts bytes, not characters. The "Invalid File!" box passes 64 bytes for a half
  // width of 15: 31 cells and a terminator, 2 bytes each.
  Dialog->Blank = (CHAR16 *)PoolAllocZeroed(BlankBytes);
  if (Dialog->Blank == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Cx;
  UINTN Ry;
  UpdateScreenGeometry(&Cx, &Ry);
  Dialog->CenterColumn = Cx;
  Dialog->CenterRow = Ry;
  Dialog->SavedAttribute = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_DIALOG);
  ScreenPutBox(Cx - HalfWidth, Ry - Above, Cx + HalfWidth, Ry + Below, Dialog->Blank);
  return EFI_SUCCESS;
}

VOID CloseDialog(SCREEN_DIALOG *Dialog) {
  SetScreenAttribute(Dialog->SavedAttribute);
  PoolFree(Dialog->Blank);
}

EFI_STATUS DrawBrowseControl(BOOLEAN Focused) {
  // Past "BIOS Update File:" (17) and the 51-cell file field with its margins.
  return DrawControl(Focused, SCREEN_ATTRIBUTE_NORMAL, mLayout.LeftColumn + 17 + 53, mLayout.FileRow, u"...");
}

EFI_STATUS DrawStartControl(BOOLEAN Focused, BOOLEAN Enabled) {
  return DrawControl(Focused, Enabled ? SCREEN_ATTRIBUTE_NORMAL : SCREEN_ATTRIBUTE_DISABLED, mLayout.LeftColumn + 4,
                     mLayout.PowerStatusRow + 2, u"Start Flash Upgrade");
}

EFI_STATUS DrawCancelControl(BOOLEAN Focused) {
  // Past "Start Flash Upgrade" (19) and a gap of 14.
  return DrawControl(Focused, SCREEN_ATTRIBUTE_NORMAL, mLayout.LeftColumn + 19 + 14, mLayout.PowerStatusRow + 2,
                     u"Cancel");
}
