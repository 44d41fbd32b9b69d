// SPDX-License-Identifier: BSD-2-Clause-Patent
// The focus table: what holds in every state (a rule of its own, only ENTER
// ends the screen, ESC leads to Cancel, no move to Start without an image),
// the TAB walk, and the key classification (TAB before ESC before ENTER).
#include <gtest/gtest.h>

#include "FocusTable.h"

namespace {

constexpr UINT8 Tab = FOCUS_KEY_TAB, Esc = FOCUS_KEY_ESC, Enter = FOCUS_KEY_ENTER, Other = FOCUS_KEY_OTHER;

// Every state the screen can be in when a key arrives.
template <typename CHECK>
void ForEveryState(CHECK Check) {
  for (SCREEN_FOCUS Focus : {FocusBrowse, FocusFileField, FocusStart, FocusCancel}) {
    for (UINT8 Key : {Tab, Esc, Enter, Other}) {
      for (bool Image : {true, false}) {
        for (bool Auto : {true, false}) {
          SCOPED_TRACE(testing::Message()
                       << "focus " << Focus << " key " << int(Key) << " image " << Image << " auto " << Auto);
          Check(Focus, Key, Image, Auto, *FindFocusRule(Focus, Key, Image, Auto));
        }
      }
    }
  }
}

// Behaviour the rows do not show one by one: what holds across the table.
TEST(FocusTable, EveryStateHasItsOwnRule) {
  ForEveryState([](SCREEN_FOCUS Focus, UINT8 Key, bool, bool, const FOCUS_RULE &Rule) {
    EXPECT_EQ(Rule.Focus, Focus);
    EXPECT_NE(Rule.Keys & Key, 0) << "the fallback answered";
  });
}

TEST(FocusTable, OnlyEnterEndsTheScreenAndOnlyOnStartOrCancel) {
  ForEveryState([](SCREEN_FOCUS Focus, UINT8 Key, bool, bool, const FOCUS_RULE &Rule) {
    if (Rule.Action == ActionConfirm || Rule.Action == ActionCancel) {
      EXPECT_EQ(Key, Enter);
      EXPECT_EQ(Focus, Rule.Action == ActionConfirm ? FocusStart : FocusCancel);
    }
  });
}

TEST(FocusTable, EscLeadsToCancelFromEverywhere) {
  ForEveryState([](SCREEN_FOCUS Focus, UINT8 Key, bool, bool, const FOCUS_RULE &Rule) {
    if (Key == Esc) {
      EXPECT_EQ(Rule.Action, Focus == FocusCancel ? ActionNothing : ActionMoveFocus);
      EXPECT_EQ(Rule.FocusAfter, FocusCancel);
    }
  });
}

TEST(FocusTable, MovesChangeTheFocusAndNeverReachStartWithoutAnImage) {
  ForEveryState([](SCREEN_FOCUS Focus, UINT8, bool Image, bool, const FOCUS_RULE &Rule) {
    if (Rule.Action == ActionMoveFocus) {
      EXPECT_NE(Rule.FocusAfter, Focus);
      if (!Image) {
        EXPECT_NE(Rule.FocusAfter, FocusStart);
      }
    }
  });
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
