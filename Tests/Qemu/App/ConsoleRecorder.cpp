// SPDX-License-Identifier: BSD-2-Clause-Patent
// The grid follows the UEFI text-output rules: OutputString writes at the
// cursor in the current attribute, CR returns, LF moves down, BS moves back,
// the last column wraps, the last row scrolls; ClearScreen blanks in the
// current attribute and homes the cursor; an out-of-range SetCursorPosition
// changes nothing.
#include "ConsoleRecorder.h"

#include "App.h"
#include "SideChannel.h"

namespace {

// Stands in for the system table's text output and input so that what was drawn and typed can be
// checked. Start saves the real protocols, takes size, attribute and cursor from them, then swaps
// in its own tables. From then on drawing calls update the grid and cursor kept here as well as
// the firmware's, while key reads go to the firmware first and are then reported. Everything works
// on one set of globals, so there is one recording at a time. Stop needs an earlier Start; the
// record and grid stay readable after it.
constexpr UINTN kMaxColumns = 200;
constexpr UINTN kMaxRows = 80;

struct CELL {
  CHAR16 Char;
  UINT8 Attribute;
};

CELL mGrid[kMaxRows][kMaxColumns];
UINTN mColumn;
UINTN mRow;
UINT8 mAttribute;
BOOLEAN mWaiting;
CONSOLE_RECORD mRecord;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mRealOut;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *mRealIn;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mOut;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL mIn;

// Fills the full array width, not just the mode's columns, so a later, wider mode finds no stale
// cells.
VOID Blank(UINTN Row) {
  for (UINTN C = 0; C < kMaxColumns; C++) {
    mGrid[Row][C] = {u' ', mAttribute};
  }
}

// Leaves the column alone, since LF alone does not return it. On the last of 25 rows, rows 1 to 24
// are copied to 0 to 23, row 24 is blanked and the cursor stays there.
VOID NewLine() {
  if (mRow + 1 < mRecord.Rows) {
    mRow++;
    return;
  }
  for (UINTN R = 0; R + 1 < mRecord.Rows; R++) {
    for (UINTN C = 0; C < kMaxColumns; C++) {
      mGrid[R][C] = mGrid[R + 1][C];
    }
  }
  Blank(mRecord.Rows - 1);
}

// Only counts a difference and does not move the cursor kept here, so one lasting divergence is
// counted again on later calls.
VOID Resync() {
  if ((UINTN)mRealOut->Mode->CursorColumn != mColumn || (UINTN)mRealOut->Mode->CursorRow != mRow) {
    mRecord.CursorMismatches++;
  }
}

// Caps the size at the array's bounds, which keeps grid indexes valid: a mode of 240 columns is
// recorded as 200.
VOID QuerySize() {
  UINTN Columns = 80;
  UINTN Rows = 25;
  mRealOut->QueryMode(mRealOut, (UINTN)mRealOut->Mode->Mode, &Columns, &Rows);
  mRecord.Columns = Columns > kMaxColumns ? kMaxColumns : Columns;
  mRecord.Rows = Rows > kMaxRows ? kMaxRows : Rows;
}

EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN Extended) {
  return mRealOut->Reset(mRealOut, Extended);
}

EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *String) {
  mRecord.OutputCalls++;
  for (const CHAR16 *P = String; *P != 0; P++) {
    if (*P == u'\r') {
      mColumn = 0;
    } else if (*P == u'\n') {
      NewLine();
    } else if (*P == u'\b') {
      mColumn = mColumn > 0 ? mColumn - 1 : 0;
    } else {
      mGrid[mRow][mColumn] = {*P, mAttribute};
      // Wrapping at once keeps the column below the width: in 80 columns, writing column 79 makes
      // it 80, which becomes column 0 of the next row.
      if (++mColumn == mRecord.Columns) {
        mColumn = 0;
        NewLine();
      }
    }
  }
  EFI_STATUS Status = mRealOut->OutputString(mRealOut, String);
  // Must follow the real call, because only then do both cursors reflect the whole string.
  Resync();
  return Status;
}

EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *String) {
  return mRealOut->TestString(mRealOut, String);
}

EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  return mRealOut->QueryMode(mRealOut, Mode, Columns, Rows);
}

EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Mode) {
  EFI_STATUS Status = mRealOut->SetMode(mRealOut, Mode);
  if (!EFI_ERROR(Status)) {
    QuerySize();
    for (UINTN R = 0; R < kMaxRows; R++) {
      Blank(R);
    }
    mColumn = 0;
    mRow = 0;
  }
  return Status;
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Attribute) {
  EFI_STATUS Status = mRealOut->SetAttribute(mRealOut, Attribute);
  if (!EFI_ERROR(Status)) {
    mAttribute = (UINT8)Attribute;
  }
  return Status;
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
  for (UINTN R = 0; R < kMaxRows; R++) {
    Blank(R);
  }
  mColumn = 0;
  mRow = 0;
  EFI_STATUS Status = mRealOut->ClearScreen(mRealOut);
  Resync();
  return Status;
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Column, UINTN Row) {
  if (Column < mRecord.Columns && Row < mRecord.Rows) {
    mColumn = Column;
    mRow = Row;
  }
  EFI_STATUS Status = mRealOut->SetCursorPosition(mRealOut, Column, Row);
  Resync();
  return Status;
}

EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN Visible) {
  return mRealOut->EnableCursor(mRealOut, Visible);
}

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN Extended) {
  return mRealIn->Reset(mRealIn, Extended);
}

EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  EFI_STATUS Status = mRealIn->ReadKeyStroke(mRealIn, Key);
  if (Status == EFI_SUCCESS) {
    // The count goes on past the 64 stored keys, so a reader of Keys must cap its index.
    if (mRecord.KeysDelivered < 64) {
      mRecord.Keys[mRecord.KeysDelivered] = *Key;
    }
    mRecord.KeysDelivered++;
    mWaiting = FALSE;
    SideWrite("KEY ");
    SideWriteNumber(Key->ScanCode);
    SideWrite(" ");
    SideWriteNumber(Key->UnicodeChar);
    SideWrite("\n");
  } else if (!mWaiting) {
    // The driver has done all it does for the last key: show the result and ask for the next.
    mWaiting = TRUE;
    // The grid goes out before the WAIT line, so whoever acts on WAIT already has the matching
    // screen.
    SendGrid();
    SideWrite("WAIT ");
    SideWriteNumber(mRecord.KeysDelivered);
    SideWrite("\n");
  }
  return Status;
}

// Uses only the low four bits, so an attribute of 0x1F is sent as its shifted value, "1", then
// itself, "F".
VOID HexDigit(UINT8 Value) {
  const CHAR8 Digits[] = "0123456789ABCDEF";
  CHAR8 Text[2] = {Digits[Value & 0xF], 0};
  SideWrite(Text);
}

VOID UpdateCrc() {
  // The table's CRC is defined with its own field as zero, so the field is cleared before the sum
  // is taken.
  gST->Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  if (!EFI_ERROR(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc))) {
    gST->Hdr.CRC32 = Crc;
  }
}

}  // namespace

VOID StartConsoleRecorder(VOID) {
  mRealOut = gST->ConOut;
  mRealIn = gST->ConIn;
  // Shares the firmware's Mode record, so callers reading the cursor or attribute through the
  // wrapper see the real console's values.
  mOut = {Reset,        OutputString, TestString,        QueryMode,    SetMode,
          SetAttribute, ClearScreen,  SetCursorPosition, EnableCursor, mRealOut->Mode};
  mIn = {InReset, ReadKeyStroke, mRealIn->WaitForKey};
  mRecord = {};
  // Needed before the blanking below, which writes this attribute into each cell.
  mAttribute = (UINT8)mRealOut->Mode->Attribute;
  QuerySize();
  for (UINTN R = 0; R < kMaxRows; R++) {
    Blank(R);
  }
  mColumn = (UINTN)mRealOut->Mode->CursorColumn;
  mRow = (UINTN)mRealOut->Mode->CursorRow;
  mWaiting = FALSE;
  gST->ConOut = &mOut;
  gST->ConIn = &mIn;
  UpdateCrc();
}

VOID StopConsoleRecorder(VOID) {
  gST->ConOut = mRealOut;
  gST->ConIn = mRealIn;
  UpdateCrc();
}

const CONSOLE_RECORD *ConsoleRecord(VOID) { return &mRecord; }

// Checked against the array's capacity, not the current mode; outside it the result is 0.
CHAR16 RecordedChar(UINTN Column, UINTN Row) {
  return Column < kMaxColumns && Row < kMaxRows ? mGrid[Row][Column].Char : 0;
}

UINT8 RecordedAttribute(UINTN Column, UINTN Row) {
  return Column < kMaxColumns && Row < kMaxRows ? mGrid[Row][Column].Attribute : 0;
}

VOID SendGrid(VOID) {
  SideWrite("GRID ");
  SideWriteNumber(mRecord.Columns);
  SideWrite(" ");
  SideWriteNumber(mRecord.Rows);
  SideWrite("\n");
  for (UINTN R = 0; R < mRecord.Rows; R++) {
    for (UINTN C = 0; C < mRecord.Columns; C++) {
      // Control codes other than CR, LF and BS are stored as cells; sending them as '?' keeps them
      // from upsetting the line layout.
      SideWriteChar(mGrid[R][C].Char < 0x20 ? u'?' : mGrid[R][C].Char);
    }
    SideWrite("\n");
  }
  for (UINTN R = 0; R < mRecord.Rows; R++) {
    for (UINTN C = 0; C < mRecord.Columns; C++) {
      HexDigit((UINT8)(mGrid[R][C].Attribute >> 4));
      HexDigit(mGrid[R][C].Attribute);
    }
    SideWrite("\n");
  }
  SideWrite("END\n");
}
