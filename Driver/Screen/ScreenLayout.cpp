// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main window, the flash BIOS's identity and the push controls.
#include "ScreenLayout.h"

#include "BaseMemory/BaseMemory.h"
#include "Bvdt/BvdtReader.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SimpleTextOut.h"
#include "ScreenOutput.h"

SCREEN_LAYOUT gScreenLayout;
SCREEN_STATE gScreenState;

#define WINDOW_HALF_WIDTH 42
#define WINDOW_BLANK_CHARACTERS (2 * WINDOW_HALF_WIDTH + 1)
#define IDENTITY_CHARACTERS 32
// Values stand right of the 10-character "System:   " / "Revision: " labels.
#define VALUE_COLUMN_OFFSET 10

EFI_STATUS DrawMainWindow(VOID) {
  UpdateScreenGeometry();
  UINTN Cx = gScreenGeometry.CenterColumn;
  UINTN Ry = gScreenGeometry.CenterRow;
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_NORMAL);

  CHAR16 *Blank = (CHAR16 *)PoolAllocZeroed((WINDOW_BLANK_CHARACTERS + 1) * sizeof(CHAR16));
  if (Blank == NULL) {
    SetScreenAttribute(Saved);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < WINDOW_BLANK_CHARACTERS; Index++) {
    Blank[Index] = u' ';
  }

  for (UINTN Row = Ry - 10; Row <= Ry + 8; Row++) {
    ScreenPutBlanks(Cx - WINDOW_HALF_WIDTH, Row, Blank, WINDOW_BLANK_CHARACTERS);
  }
  for (UINTN Column = Cx - 41; Column <= Cx + 41; Column++) {
    ScreenPutChar(Column, Ry - 10, BOXDRAW_HORIZONTAL);
    ScreenPutChar(Column, Ry - 8, BOXDRAW_HORIZONTAL);
    ScreenPutChar(Column, Ry + 8, BOXDRAW_HORIZONTAL);
  }
  for (UINTN Row = Ry - 9; Row <= Ry + 7; Row++) {
    ScreenPutChar(Cx - WINDOW_HALF_WIDTH, Row, BOXDRAW_VERTICAL);
    ScreenPutChar(Cx + WINDOW_HALF_WIDTH, Row, BOXDRAW_VERTICAL);
  }
  ScreenPutChar(Cx + WINDOW_HALF_WIDTH, Ry + 8, BOXDRAW_UP_LEFT);
  ScreenPutChar(Cx + WINDOW_HALF_WIDTH, Ry - 10, BOXDRAW_DOWN_LEFT);
  ScreenPutChar(Cx - WINDOW_HALF_WIDTH, Ry + 8, BOXDRAW_UP_RIGHT);
  ScreenPutChar(Cx - WINDOW_HALF_WIDTH, Ry - 10, BOXDRAW_DOWN_RIGHT);

  static const CHAR16 Title[] = u"BIOS Flash Update";
  ScreenPutText(Cx - (sizeof(Title) / sizeof(CHAR16) - 1) / 2, Ry - 9, Title);

  UINTN Left = Cx - 40;
  gScreenLayout.LeftColumn = Left;
  gScreenLayout.FileRow = Ry - 6;
  gScreenLayout.UpgradeSystemRow = Ry - 5;
  gScreenLayout.CurrentSystemRow = Ry;
  gScreenLayout.PowerStatusRow = Ry + 4;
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

EFI_STATUS DrawCurrentBiosInfo(VOID) {
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_NORMAL);

  CHAR16 Product[IDENTITY_CHARACTERS];
  CHAR16 Version[IDENTITY_CHARACTERS];
  Product[0] = 0;
  Version[0] = 0;
  UINTN Size = IDENTITY_CHARACTERS;
  if (EFI_ERROR(GetBvdtInfo(BvdtBiosVersion, &Size, Version))) {
    Version[0] = 0;
  }
  Size = IDENTITY_CHARACTERS;
  if (EFI_ERROR(GetBvdtInfo(BvdtProductName, &Size, Product))) {
    Product[0] = 0;
  }
  UINTN Column = gScreenLayout.LeftColumn + VALUE_COLUMN_OFFSET;
  ScreenPutOutsideText(Column, gScreenLayout.CurrentSystemRow, Product, IDENTITY_CHARACTERS - 1);
  ScreenPutOutsideText(Column, gScreenLayout.CurrentSystemRow + 1, Version, IDENTITY_CHARACTERS - 1);
  ScreenPutText(Column, gScreenLayout.CurrentSystemRow + 2, u" ");

  SetScreenAttribute(Saved);
  return EFI_SUCCESS;
}

EFI_STATUS DrawBrowseControl(BOOLEAN Focused) {
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(Focused ? SCREEN_ATTRIBUTE_FOCUSED : SCREEN_ATTRIBUTE_NORMAL);
  // Past "BIOS Update File:" (17) and the 51-cell file field with its margins.
  ScreenPutBracketed(gScreenLayout.LeftColumn + 17 + 53, gScreenLayout.FileRow, u"...");
  SetScreenAttribute(Saved);
  return EFI_SUCCESS;
}

EFI_STATUS DrawStartControl(BOOLEAN Focused) {
  UINTN Saved = SaveScreenAttribute();
  UINTN Attribute = SCREEN_ATTRIBUTE_FOCUSED;
  if (!Focused) {
    Attribute = gScreenState.UpdateImage != NULL ? SCREEN_ATTRIBUTE_NORMAL : SCREEN_ATTRIBUTE_DISABLED;
  }
  SetScreenAttribute(Attribute);
  ScreenPutBracketed(gScreenLayout.LeftColumn + 4, gScreenLayout.PowerStatusRow + 2, u"Start Flash Upgrade");
  SetScreenAttribute(Saved);
  return EFI_SUCCESS;
}

EFI_STATUS DrawCancelControl(BOOLEAN Focused) {
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(Focused ? SCREEN_ATTRIBUTE_FOCUSED : SCREEN_ATTRIBUTE_NORMAL);
  // Past "Start Flash Upgrade" (19) and a gap of 14.
  ScreenPutBracketed(gScreenLayout.LeftColumn + 19 + 14, gScreenLayout.PowerStatusRow + 2, u"Cancel");
  SetScreenAttribute(Saved);
  return EFI_SUCCESS;
}
