// SPDX-License-Identifier: BSD-2-Clause-Patent
// The focus table: every control with every key class under the conditions
// that matter, and the key classification (TAB before ESC before ENTER).
#include <gtest/gtest.h>

#include "FocusTable.h"

namespace {

struct FocusCase {
  SCREEN_FOCUS Focus;
  UINT8 Key;
  bool ImageLoaded;
  bool AutoSelectPending;
  FOCUS_ACTION Action;
  SCREEN_FOCUS After;  // checked for moves only
};

constexpr UINT8 Tab = FOCUS_KEY_TAB, Esc = FOCUS_KEY_ESC, Enter = FOCUS_KEY_ENTER, Other = FOCUS_KEY_OTHER;

const FocusCase kCases[] = {
    {FocusBrowse, Tab, true, false, ActionMoveFocus, FocusStart},
    {FocusBrowse, Tab, false, false, ActionMoveFocus, FocusCancel},
    {FocusBrowse, Tab, false, true, ActionMoveFocus, FocusCancel},  // TAB keeps the automatic selection
    {FocusBrowse, Esc, true, true, ActionMoveFocus, FocusCancel},
    {FocusBrowse, Esc, false, false, ActionMoveFocus, FocusCancel},
    {FocusBrowse, Enter, false, false, ActionSelectFile, FocusBrowse},
    {FocusBrowse, Enter, true, true, ActionSelectFile, FocusBrowse},
    {FocusBrowse, Other, false, true, ActionSelectFile, FocusBrowse},
    {FocusBrowse, Other, true, false, ActionNothing, FocusBrowse},
    {FocusBrowse, Other, false, false, ActionNothing, FocusBrowse},
    {FocusFileField, Tab, true, false, ActionMoveFocus, FocusBrowse},
    {FocusFileField, Esc, true, false, ActionMoveFocus, FocusCancel},
    {FocusFileField, Enter, true, false, ActionMoveFocus, FocusStart},
    {FocusFileField, Enter, false, false, ActionMoveFocus, FocusBrowse},
    {FocusFileField, Other, true, false, ActionEnterOption, FocusFileField},
    {FocusFileField, Other, false, true, ActionEnterOption, FocusFileField},
    {FocusStart, Tab, true, false, ActionMoveFocus, FocusCancel},
    {FocusStart, Esc, true, false, ActionMoveFocus, FocusCancel},
    {FocusStart, Enter, true, false, ActionConfirm, FocusStart},
    {FocusStart, Other, true, false, ActionNothing, FocusStart},
    {FocusCancel, Tab, false, false, ActionMoveFocus, FocusFileField},
    {FocusCancel, Enter, true, false, ActionCancel, FocusCancel},
    {FocusCancel, Esc, true, false, ActionNothing, FocusCancel},
    {FocusCancel, Other, false, true, ActionNothing, FocusCancel},
};

TEST(FocusTable, EveryControlAndKey) {
  for (const FocusCase &Case : kCases) {
    SCOPED_TRACE(testing::Message() << "focus " << Case.Focus << " key " << int(Case.Key) << " image "
                                    << Case.ImageLoaded << " auto " << Case.AutoSelectPending);
    const FOCUS_RULE *Rule = FindFocusRule(Case.Focus, Case.Key, Case.ImageLoaded, Case.AutoSelectPending);
    ASSERT_NE(Rule, nullptr);
    EXPECT_EQ(Rule->Action, Case.Action);
    if (Case.Action == ActionMoveFocus) {
      EXPECT_EQ(Rule->FocusAfter, Case.After);
    }
  }
}

TEST(FocusTable, TabWalksTheControlsSkippingStartWithoutImage) {
  for (bool Image : {true, false}) {
    SCREEN_FOCUS Focus = FocusBrowse;
    std::vector<SCREEN_FOCUS> Walk;
    for (int Step = 0; Step < 4; Step++) {
      const FOCUS_RULE *Rule = FindFocusRule(Focus, Tab, Image, false);
      ASSERT_EQ(Rule->Action, ActionMoveFocus);
      Focus = Rule->FocusAfter;
      Walk.push_back(Focus);
    }
    if (Image) {
      EXPECT_EQ(Walk, (std::vector<SCREEN_FOCUS>{FocusStart, FocusCancel, FocusFileField, FocusBrowse}));
    } else {
      EXPECT_EQ(Walk, (std::vector<SCREEN_FOCUS>{FocusCancel, FocusFileField, FocusBrowse, FocusCancel}));
    }
  }
}

TEST(ClassifyKey, TabThenEscThenEnter) {
  struct {
    EFI_INPUT_KEY Key;
    UINT8 Class;
  } const Keys[] = {
      {{SCAN_NULL, CHAR_TAB}, Tab},
      {{SCAN_ESC, CHAR_TAB}, Tab},  // TAB is tested first
      {{SCAN_ESC, CHAR_NULL}, Esc},
      {{SCAN_ESC, CHAR_CARRIAGE_RETURN}, Esc},
      {{SCAN_NULL, CHAR_CARRIAGE_RETURN}, Enter},
      {{SCAN_NULL, CHAR_LINEFEED}, Other},
      {{SCAN_UP, CHAR_NULL}, Other},
      {{SCAN_NULL, u'a'}, Other},
      {{SCAN_NULL, 0x1B}, Other},  // ESC is a scan code, not a character
  };
  for (const auto &Entry : Keys) {
    EXPECT_EQ(ClassifyKey(Entry.Key), Entry.Class) << Entry.Key.ScanCode << "/" << Entry.Key.UnicodeChar;
  }
}

}  // namespace
