// SPDX-License-Identifier: BSD-2-Clause-Patent
// How the firmware's console answers where the emulated one could differ:
// the mode list, the edges of SetCursorPosition, the cursor after the last
// cell, glyphs it does not have; and, with "keys N", the key codes that N
// typed keys arrive as (the harness types them, paced by the side channel).
#include "App.h"
#include "ConsoleRecorder.h"
#include "Report.h"

namespace {

UINTN ParseNumber(const CHAR16 *Text) {
  UINTN Value = 0;
  for (; Text != nullptr && *Text >= u'0' && *Text <= u'9'; Text++) {
    Value = Value * 10 + (UINTN)(*Text - u'0');
  }
  return Value;
}

VOID ProbeKeys(UINTN Count) {
  StartConsoleRecorder();
  for (UINTN Read = 0; Read < Count;) {
    EFI_INPUT_KEY Key;
    if (gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_SUCCESS) {
      Read++;
    }
  }
  StopConsoleRecorder();
  const CONSOLE_RECORD *Record = ConsoleRecord();
  for (UINTN K = 0; K < Record->KeysDelivered && K < 64; K++) {
    Info(u"key", u"%u scan %x char %x", (UINT64)K, (UINT64)Record->Keys[K].ScanCode,
         (UINT64)Record->Keys[K].UnicodeChar);
  }
}

}  // namespace

VOID CmdConsoleProbe(const CHAR16 *Argument) {
  if (Argument != nullptr && Argument[0] == u'k') {
    const CHAR16 *P = Argument;
    while (*P != 0 && *P != u' ') {
      P++;
    }
    ProbeKeys(ParseNumber(*P == u' ' ? P + 1 : P));
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  INT32 Attribute = Out->Mode->Attribute;
  for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    EFI_STATUS Status = Out->QueryMode(Out, (UINTN)Mode, &Columns, &Rows);
    Info(u"mode", u"%u: %r %u x %u%s", (UINT64)Mode, Status, (UINT64)Columns, (UINT64)Rows,
         Mode == Out->Mode->Mode ? u" (current)" : u"");
  }
  UINTN W = 0;
  UINTN H = 0;
  Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &W, &H);
  EFI_STATUS Beyond = Out->SetCursorPosition(Out, W, 0);
  EFI_STATUS Below = Out->SetCursorPosition(Out, 0, H);
  Info(u"cursor-edges", u"column %u: %r, row %u: %r, cursor stays at %u,%u", (UINT64)W, Beyond, (UINT64)H, Below,
       (UINT64)Out->Mode->CursorColumn, (UINT64)Out->Mode->CursorRow);
  // The last cell of a row, then of the screen.
  Out->SetCursorPosition(Out, W - 1, 0);
  Out->OutputString(Out, u"x");
  INT32 AfterRowColumn = Out->Mode->CursorColumn;
  INT32 AfterRowRow = Out->Mode->CursorRow;
  Out->SetCursorPosition(Out, W - 1, H - 1);
  Out->OutputString(Out, u"y");
  Info(u"last-cell", u"after the last column of row 0: %u,%u; after the last cell: %u,%u", (UINT64)AfterRowColumn,
       (UINT64)AfterRowRow, (UINT64)Out->Mode->CursorColumn, (UINT64)Out->Mode->CursorRow);
  EFI_STATUS Box = Out->TestString(Out, u"\u2500\u2502\u250C\u2510\u2514\u2518");
  EFI_STATUS Cjk = Out->TestString(Out, u"\u4E00");
  Out->SetCursorPosition(Out, 0, 0);
  EFI_STATUS CjkOut = Out->OutputString(Out, u"\u4E00");
  Info(u"glyphs", u"TestString box drawing: %r, CJK: %r; OutputString CJK: %r", Box, Cjk, CjkOut);
  EFI_STATUS Hide = Out->EnableCursor(Out, FALSE);
  BOOLEAN VisibleAfterHide = Out->Mode->CursorVisible;
  EFI_STATUS Show = Out->EnableCursor(Out, TRUE);
  BOOLEAN VisibleAfterShow = Out->Mode->CursorVisible;
  EFI_STATUS Bad = Out->SetAttribute(Out, 0x80);
  Info(u"cursor", u"EnableCursor FALSE %r (visible %u), TRUE %r (visible %u)", Hide, (UINT64)VisibleAfterHide, Show,
       (UINT64)VisibleAfterShow);
  Info(u"attribute", u"SetAttribute 0x80 %r (attribute now %x)", Bad, (UINT64)Out->Mode->Attribute);
  Out->SetAttribute(Out, (UINTN)Attribute);
  Out->ClearScreen(Out);
}
