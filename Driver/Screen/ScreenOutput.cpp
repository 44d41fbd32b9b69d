// SPDX-License-Identifier: BSD-2-Clause-Patent
// Console access for the screen: geometry, attributes, keys and bounded prints.
#include "ScreenOutput.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Print/Print.h"
#include "Protocol/SimpleTextOut.h"
#include "UpdateFile/ShownText.h"

// The size of the mode last queried.
static struct {
  // Both are zero until the first UpdateScreenGeometry, and with zero sizes every print below is
  // skipped.
  UINTN Columns;
  UINTN Rows;
} mConsole;

VOID UpdateScreenGeometry(UINTN *CenterColumn, UINTN *CenterRow) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;
  // If QueryMode writes nothing, these zeros are kept: later prints are skipped, while the centre
  // still comes out as 42 and 10 from the minimum size.
  UINTN Columns = 0;
  UINTN Rows = 0;
  ConOut->QueryMode(ConOut, (UINTN)ConOut->Mode->Mode, &Columns, &Rows);
  // The real size is stored, not the raised one. On an 80 x 25 console the centre column is 42, as
  // for 85 columns, but prints still stop at column 80.
  mConsole.Columns = Columns;
  mConsole.Rows = Rows;
  *CenterColumn = (Columns < SCREEN_MIN_COLUMNS ? SCREEN_MIN_COLUMNS : Columns) / 2;
  *CenterRow = (Rows < SCREEN_MIN_ROWS ? SCREEN_MIN_ROWS : Rows) / 2;
}

UINTN SaveScreenAttribute(VOID) { return (UINTN)gSystemTable->ConOut->Mode->Attribute; }

VOID SetScreenAttribute(UINTN Attribute) { gSystemTable->ConOut->SetAttribute(gSystemTable->ConOut, Attribute); }

EFI_INPUT_KEY WaitForKeyStroke(VOID) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gSystemTable->ConIn;
  EFI_INPUT_KEY Key = {0, 0};
  while (ConIn->ReadKeyStroke(ConIn, &Key) != EFI_SUCCESS) {
  }
  return Key;
}

// The console wraps at its right edge and scrolls after its last cell, so a
// print that reaches past either would disturb what is already drawn.
static BOOLEAN CellsFit(UINTN Column, UINTN Row, UINTN Cells) {
  UINTN Columns = mConsole.Columns;
  UINTN Rows = mConsole.Rows;
  // Column is tested before the subtraction, which would wrap for a column past the edge. With 80
  // columns, 2 cells fit at column 78 and 3 do not.
  if (Row >= Rows || Column >= Columns || Cells > Columns - Column) {
    return FALSE;
  }
  // Refuses a print that ends in the bottom right cell: on 80 x 25, 10 cells at column 70 of row
  // 24 are refused, 9 are printed.
  return !(Row == Rows - 1 && Cells == Columns - Column);
}

VOID ScreenPutChar(UINTN Column, UINTN Row, CHAR16 Char) {
  if (CellsFit(Column, Row, 1)) {
    PrintAt(Column, Row, u"%c", (UINTN)Char);
  }
}

VOID ScreenPutText(UINTN Column, UINTN Row, const CHAR16 *Text) {
  if (CellsFit(Column, Row, Ucs2Length(Text))) {
    PrintAt(Column, Row, u"%s", Text);
  }
}

VOID ScreenPutOutsideText(UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Cells) {
  CHAR16 Shown[SCREEN_OUTSIDE_TEXT_CELLS + 1];
  UINTN Limit = Cells < SCREEN_OUTSIDE_TEXT_CELLS ? Cells : SCREEN_OUTSIDE_TEXT_CELLS;
  UINTN Count = 0;
  // The limit is tested before the character is read, so no more than Limit characters of Text are
  // touched, and Shown keeps a place for its terminator.
  for (; Count < Limit && Text[Count] != 0; Count++) {
    Shown[Count] = ShownCharacter(Text[Count]);
  }
  Shown[Count] = 0;
  ScreenPutText(Column, Row, Shown);
}

VOID ScreenPutBracketed(UINTN Column, UINTN Row, const CHAR16 *Text) {
  if (CellsFit(Column, Row, Ucs2Length(Text) + 2)) {
    PrintAt(Column, Row, u"[%s]", Text);
  }
}

VOID ScreenPutBlank(UINTN Column, UINTN Row) {
  if (CellsFit(Column, Row, 1)) {
    PrintAt(Column, Row, u" ");
  }
}

VOID ScreenPutBlanks(UINTN Column, UINTN Row, CHAR16 *Blanks, UINTN Count) {
  UINTN Columns = mConsole.Columns;
  UINTN Rows = mConsole.Rows;
  if (Row >= Rows || Column >= Columns) {
    return;
  }
  // The bottom row gives up its last cell: from column 0 of an 80-column console there is room for
  // 80 blanks, but 79 on the last row.
  UINTN Room = Columns - Column - (Row == Rows - 1 ? 1 : 0);
  UINTN Cut = Count < Room ? Count : Room;
  if (Cut == 0) {
    return;
  }
  // Cut is at most Count, so this index is at worst the terminator. The character is put back
  // after the print because ScreenPutBox uses the same buffer for each row.
  CHAR16 Kept = Blanks[Cut];
  Blanks[Cut] = 0;
  PrintAt(Column, Row, u"%s", Blanks);
  Blanks[Cut] = Kept;
}

VOID ScreenPutBox(UINTN Left, UINTN Top, UINTN Right, UINTN Bottom, CHAR16 *Blanks) {
  // Both edges belong to the box: columns 0 to 84 make 85 cells.
  UINTN Width = Right - Left + 1;
  for (UINTN Index = 0; Index < Width; Index++) {
    Blanks[Index] = u' ';
  }
  for (UINTN Row = Top; Row <= Bottom; Row++) {
    ScreenPutBlanks(Left, Row, Blanks, Width);
  }
  // The frame goes over the blanks just printed, so the order matters. Each cell is checked by
  // itself, so a box cut by the console's edge keeps the part of its frame that fits.
  for (UINTN Column = Left + 1; Column < Right; Column++) {
    ScreenPutChar(Column, Top, BOXDRAW_HORIZONTAL);
    ScreenPutChar(Column, Bottom, BOXDRAW_HORIZONTAL);
  }
  for (UINTN Row = Top + 1; Row < Bottom; Row++) {
    ScreenPutChar(Left, Row, BOXDRAW_VERTICAL);
    ScreenPutChar(Right, Row, BOXDRAW_VERTICAL);
  }
  // The corner names tell where the lines lead, not where the corner sits: up and left belongs at
  // the bottom right.
  ScreenPutChar(Right, Bottom, BOXDRAW_UP_LEFT);
  ScreenPutChar(Right, Top, BOXDRAW_DOWN_LEFT);
  ScreenPutChar(Left, Bottom, BOXDRAW_UP_RIGHT);
  ScreenPutChar(Left, Top, BOXDRAW_DOWN_RIGHT);
}
