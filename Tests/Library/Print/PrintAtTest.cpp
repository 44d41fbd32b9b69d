// SPDX-License-Identifier: BSD-2-Clause-Patent
// PrintAt on the emulated console: position, current-cursor writes, the cut
// at 32767 characters, and what happens without a console or without pool.
#include <string>

#include "PlatformTest.h"
#include "Print/Print.h"
#include "ServiceSteps.h"

namespace {

class PrintAtTest : public emu::PlatformTest {
 protected:
  void SetUp() override {
    StartServiceSteps(Machine.SystemTable());
    Console().SetAttribute(0x17);
    Console().ClearScreen();
    Console().ResetCounts();
  }
  emu::TextConsole &Console() { return Machine.Console(); }
  std::string Row(UINTN R, UINTN From, UINTN Count) { return Console().RowText(R).substr(From, Count); }
};

TEST_F(PrintAtTest, WritesAtTheCellInTheCurrentAttribute) {
  EXPECT_EQ(PrintAt(5, 3, u"[%s] %02d", u"abc", 7), 8u);
  EXPECT_EQ(Row(3, 5, 8), "[abc] 07");
  EXPECT_EQ(Console().Cell(5, 3).Attribute, 0x17);
  // Eight characters written from column 5 leave the cursor in column 13.
  EXPECT_EQ(Console().Mode().CursorColumn, 13);
  EXPECT_EQ(Console().Mode().CursorRow, 3);
  EXPECT_EQ(Console().Calls("SetAttribute"), 0u);
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

TEST_F(PrintAtTest, AllOnesColumnWritesAtTheCursorAndIgnoresTheRow) {
  Console().SetCursorPosition(2, 1);
  // Takes the test's own SetCursorPosition call out of the counts, so that the zero expected below
  // speaks for PrintAt.
  Console().ResetCounts();
  EXPECT_EQ(PrintAt(PrintAtCurrentPosition, 7, u"%c%c", (UINTN)BOXDRAW_HORIZONTAL, (UINTN)'x'), 2u);
  EXPECT_EQ(Console().Calls("SetCursorPosition"), 0u);
  EXPECT_EQ(Console().Cell(2, 1).Char, BOXDRAW_HORIZONTAL);
  EXPECT_EQ(Console().Cell(3, 1).Char, u'x');
  EXPECT_EQ(Console().Cell(2, 7).Char, u' ');
}

TEST_F(PrintAtTest, LongOutputIsCutAt32767Characters) {
  // The width pads the empty string to 40000 spaces and the bar makes 40001 characters, of which
  // the first 32767 are kept.
  EXPECT_EQ(PrintAt(0, 0, u"%40000s|", u""), 32767u);
  EXPECT_EQ(Console().CharactersWritten(), 32767u);
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

TEST_F(PrintAtTest, PositionOffTheScreenStillReturnsTheLength) {
  EXPECT_EQ(PrintAt(500, 500, u"abc"), 3u);
  // The move is tried once and the text still goes out, so a position the screen does not have
  // does not stop the output.
  EXPECT_EQ(Console().Calls("SetCursorPosition"), 1u);
  EXPECT_EQ(Console().Calls("OutputString"), 1u);
}

TEST_F(PrintAtTest, WithoutConsoleNothingIsPositionedOrWritten) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Saved = Machine.SystemTable()->ConOut;
  Machine.SystemTable()->ConOut = nullptr;
  // The length comes from the formatted text, abc12, and so does not depend on a console being
  // there.
  EXPECT_EQ(PrintAt(1, 1, u"abc%d", 12), 5u);
  Machine.SystemTable()->ConOut = Saved;
  EXPECT_EQ(Console().Calls("SetCursorPosition"), 0u);
  EXPECT_EQ(Console().Calls("OutputString"), 0u);
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

TEST_F(PrintAtTest, WithoutPoolNothingHappensAndZeroIsReturned) {
  // Makes the next pool request fail, however many the set-up has already made.
  Machine.Memory().FailAllocation(emu::AllocationCounter::Pool,
                                  Machine.Memory().Attempts(emu::AllocationCounter::Pool) + 1);
  EXPECT_EQ(PrintAt(1, 1, u"abc"), 0u);
  EXPECT_EQ(Console().Calls("SetCursorPosition"), 0u);
  EXPECT_EQ(Console().Calls("OutputString"), 0u);
}

}  // namespace
