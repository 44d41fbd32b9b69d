// SPDX-License-Identifier: BSD-2-Clause-Patent
// The focus table of the update screen.
#include "FocusTable.h"

#define TAB FOCUS_KEY_TAB
#define ESC FOCUS_KEY_ESC
#define ENTER FOCUS_KEY_ENTER
#define OTHER FOCUS_KEY_OTHER

// So TAB walks Browse, Start, Cancel, File field and back to Browse, skipping
// Start while no image is loaded; ESC goes to Cancel and never ends the screen.
static const FOCUS_RULE mFocusTable[] = {
    // Focus          Key          Condition              Action             Focus after
    {FocusBrowse, TAB, WhenImageLoaded, ActionMoveFocus, FocusStart},
    {FocusBrowse, TAB, WhenNoImage, ActionMoveFocus, FocusCancel},
    {FocusBrowse, ESC, WhenAlways, ActionMoveFocus, FocusCancel},
    {FocusBrowse, ENTER, WhenAlways, ActionSelectFile, FocusBrowse},
    {FocusBrowse, OTHER, WhenAutoSelectPending, ActionSelectFile, FocusBrowse},
    {FocusBrowse, OTHER, WhenAutoSelectClear, ActionNothing, FocusBrowse},
    {FocusFileField, TAB, WhenAlways, ActionMoveFocus, FocusBrowse},
    {FocusFileField, ESC, WhenAlways, ActionMoveFocus, FocusCancel},
    {FocusFileField, ENTER, WhenImageLoaded, ActionMoveFocus, FocusStart},
    {FocusFileField, ENTER, WhenNoImage, ActionMoveFocus, FocusBrowse},
    {FocusFileField, OTHER, WhenAlways, ActionEnterOption, FocusFileField},
    {FocusStart, TAB | ESC, WhenAlways, ActionMoveFocus, FocusCancel},
    {FocusStart, ENTER, WhenAlways, ActionConfirm, FocusStart},
    {FocusStart, OTHER, WhenAlways, ActionNothing, FocusStart},
    {FocusCancel, TAB, WhenAlways, ActionMoveFocus, FocusFileField},
    {FocusCancel, ENTER, WhenAlways, ActionCancel, FocusCancel},
    {FocusCancel, OTHER | ESC, WhenAlways, ActionNothing, FocusCancel},
};

UINT8 ClassifyKey(EFI_INPUT_KEY Key) {
  if (Key.UnicodeChar == CHAR_TAB) {
    return FOCUS_KEY_TAB;
  }
  if (Key.ScanCode == SCAN_ESC) {
    return FOCUS_KEY_ESC;
  }
  if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
    return FOCUS_KEY_ENTER;
  }
  return FOCUS_KEY_OTHER;
}

static BOOLEAN ConditionHolds(FOCUS_CONDITION When, BOOLEAN ImageLoaded, BOOLEAN AutoSelectPending) {
  switch (When) {
    case WhenImageLoaded:
      return ImageLoaded;
    case WhenNoImage:
      return !ImageLoaded;
    case WhenAutoSelectPending:
      return AutoSelectPending;
    case WhenAutoSelectClear:
      return !AutoSelectPending;
    case WhenAlways:
      break;
  }
  return TRUE;
}

const FOCUS_RULE *FindFocusRule(SCREEN_FOCUS Focus, UINT8 KeyClass, BOOLEAN ImageLoaded, BOOLEAN AutoSelectPending) {
  for (UINTN Index = 0; Index < sizeof(mFocusTable) / sizeof(mFocusTable[0]); Index++) {
    const FOCUS_RULE *Rule = &mFocusTable[Index];
    if (Rule->Focus == Focus && (Rule->Keys & KeyClass) != 0 &&
        ConditionHolds(Rule->When, ImageLoaded, AutoSelectPending)) {
      return Rule;
    }
  }
  // Unreachable while the table covers every control and key class; doing nothing is the safe reading.
  static const FOCUS_RULE Stay = {FocusBrowse, 0, WhenAlways, ActionNothing, FocusBrowse};
  return &Stay;
}
