// SPDX-License-Identifier: BSD-2-Clause-Patent
// How the screen's focus moves: one rule per (control, key, condition), looked
// up in order, the first match wins.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Uefi/UefiBaseType.h"

typedef enum {
  FocusBrowse = 0,
  FocusFileField = 1,
  FocusStart = 2,
  FocusCancel = 3,
} SCREEN_FOCUS;

// Key classes as bits, so that one rule can name several.
#define FOCUS_KEY_TAB 0x1
#define FOCUS_KEY_ESC 0x2
#define FOCUS_KEY_ENTER 0x4
#define FOCUS_KEY_OTHER 0x8

typedef enum {
  WhenAlways,
  WhenImageLoaded,
  WhenNoImage,
  WhenAutoSelectPending,
  WhenAutoSelectClear,
} FOCUS_CONDITION;

typedef enum {
  ActionNothing,
  ActionMoveFocus,    // the old control off, the new one on
  ActionSelectFile,   // the focus afterwards depends on the outcome
  ActionEnterOption,  // the key goes to the option entry
  ActionConfirm,      // the warning box; Y ends the call with the image
  ActionCancel,       // ends the call with a cancel
} FOCUS_ACTION;

typedef struct {
  SCREEN_FOCUS Focus;
  UINT8 Keys;
  FOCUS_CONDITION When;
  FOCUS_ACTION Action;
  SCREEN_FOCUS FocusAfter;
} FOCUS_RULE;

// TAB (UnicodeChar 9), then ESC (scan code 0x17), then ENTER (UnicodeChar 13); all else is other.
UINT8 ClassifyKey(EFI_INPUT_KEY Key);

// Never null: every (focus, key class) has a rule.
const FOCUS_RULE *FindFocusRule(SCREEN_FOCUS Focus, UINT8 KeyClass, BOOLEAN ImageLoaded, BOOLEAN AutoSelectPending);
