// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update confirmation box, drawn over the centre of the main window.
#include "ConfirmDialog.h"

#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SimpleTextOut.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"

#define BOX_HALF_WIDTH 30
// The odd width, 2 * 30 + 1 = 61, leaves 30 cells on either side of the centre column.
#define BOX_BLANK_CHARACTERS (2 * BOX_HALF_WIDTH + 1)
// The longest warning line has 55 characters, so from Cx - 28 it ends at Cx + 26, inside the half
// width of 30.
#define TEXT_COLUMN_OFFSET 28

typedef struct {
  INTN RowOffset;  // from Ry
  const CHAR16 *Text;
} WARNING_LINE;

static const WARNING_LINE mWarningLines[] = {
    {-4, u"During the update procedure, your system will restart."},
    {-3, u"Do not interrupt this procedure once it begins."},
    {-2, u"Do not disconnect the AC power source."},
    {-1, u"Interruption of the BIOS/firmware update procedure will"},
    {0, u"likely render your system unusable."},
    {2, u"Do you want do proceed? (Y)es/(N)o"},
};

EFI_STATUS ConfirmUpdate(VOID) {
  SCREEN_DIALOG Dialog;
  // 61 blanks and a terminator take 124 bytes.
  if (OpenDialog((BOX_BLANK_CHARACTERS + 1) * sizeof(CHAR16), BOX_HALF_WIDTH, 8, 4, &Dialog) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Cx = Dialog.CenterColumn;
  UINTN Ry = Dialog.CenterRow;

  static const CHAR16 Title[] = u"Warning!";
  // The array size counts the terminator, hence the - 1: 8 characters start at Cx - 4.
  ScreenPutText(Cx - (sizeof(Title) / sizeof(CHAR16) - 1) / 2, Ry - 6, Title);
  for (UINTN Index = 0; Index < sizeof(mWarningLines) / sizeof(mWarningLines[0]); Index++) {
    // The sum is signed because most offsets are negative.
    ScreenPutText(Cx - TEXT_COLUMN_OFFSET, (UINTN)((INTN)Ry + mWarningLines[Index].RowOffset),
                  mWarningLines[Index].Text);
  }

  EFI_STATUS Answer;
  for (;;) {
    EFI_INPUT_KEY Key = WaitForKeyStroke();
    if (Key.UnicodeChar == u'Y' || Key.UnicodeChar == u'y') {
      Answer = EFI_SUCCESS;
      break;
    }
    if (Key.UnicodeChar == u'N' || Key.UnicodeChar == u'n') {
      // A refusal is an error code too, so EFI_ERROR alone cannot tell it from a failed open.
      Answer = EFI_NOT_READY;
      break;
    }
  }

  // Both answers leave the loop through here, so an opened dialog is closed exactly once.
  CloseDialog(&Dialog);
  return Answer;
}
