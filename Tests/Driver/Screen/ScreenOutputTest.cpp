// SPDX-License-Identifier: BSD-2-Clause-Patent
// Text from outside drawn on the emulated console: at most the cells the
// caller gives it and at most SCREEN_OUTSIDE_TEXT_CELLS, one cell per
// character. The screen's own callers never hand it text longer than its
// cells, so only a direct call shows the bound.
#include <gtest/gtest.h>

#include <string>

#include "Core/Platform.h"
#include "ScreenOutput.h"
#include "ServiceSteps.h"
#include "UpdateFile/ShownText.h"

namespace {

TEST(ScreenPutOutsideText, ShowsAtMostItsCells) {
  const std::u16string Long(70, u'A');
  struct Case {
    const char *What;
    std::u16string Text;
    UINTN Cells;
    std::u16string Shown;  // then blanks up to the text's own length
  } Cases[] = {
      {"text longer than its cells", Long, 30, std::u16string(30, u'A')},
      {"cells beyond the widest outside text", Long, 90, std::u16string(SCREEN_OUTSIDE_TEXT_CELLS, u'A')},
      {"text shorter than its cells", u"Tavro", 30, u"Tavro"},
      {"controls within the cells only", u"\r\n\b", 2, std::u16string(2, SHOWN_TEXT_PLACEHOLDER)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    emu::Platform Machine;
    StartServiceSteps(Machine.SystemTable());
    UINTN CenterColumn, CenterRow;
    UpdateScreenGeometry(&CenterColumn, &CenterRow);
    ScreenPutOutsideText(5, 3, C.Text.c_str(), C.Cells);
    std::u16string Row;
    for (UINTN Column = 5; Column < 5 + C.Text.size(); Column++) {
      Row += Machine.Console().Cell(Column, 3).Char;
    }
    EXPECT_EQ(Row, C.Shown + std::u16string(C.Text.size() - C.Shown.size(), u' '));
  }
}

}  // namespace
