// SPDX-License-Identifier: BSD-2-Clause-Patent
// ConOut as UEFI 2.x defines it: modes, cursor limits,
// wrapping at the right edge, scrolling at the bottom, CR/LF/BS, clearing in
// the current attribute, and the UTF-8 dump.
#include <algorithm>
#include <string>

#include "PlatformTest.h"

namespace emu {
namespace {

// Writes through the ConOut protocol and reads the result back from the console model behind it.
// Out and Grid are two views of one console: calls on Out move the cursor and change cells, and
// Grid shows the characters, attributes and counters that the protocol itself does not expose.
// Cells and cursor positions are given as column, then row, both from zero. Tests that do not set
// a mode rely on the initial 80 by 25 one.
class TextConsoleTest : public PlatformTest {
 protected:
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Machine.SystemTable()->ConOut;
  TextConsole &Grid = Machine.Console();
  void Print(const std::u16string &Text) { EXPECT_EQ(Out->OutputString(Out, Text.c_str()), EFI_SUCCESS); }
  std::pair<INT32, INT32> Cursor() const { return {Out->Mode->CursorColumn, Out->Mode->CursorRow}; }
};

TEST_F(TextConsoleTest, EveryModeHasItsSizeAndCursorLimits) {
  const struct { UINTN Mode, Columns, Rows; } Modes[] = {{0, 80, 25}, {1, 80, 50}, {2, 100, 31}, {3, 85, 20}};
  EXPECT_EQ(Out->Mode->MaxMode, 4);
  for (const auto &M : Modes) {
    SCOPED_TRACE("mode " + std::to_string(M.Mode));
    UINTN Columns = 0, Rows = 0;
    ASSERT_EQ(Out->QueryMode(Out, M.Mode, &Columns, &Rows), EFI_SUCCESS);
    EXPECT_EQ(Columns, M.Columns);
    EXPECT_EQ(Rows, M.Rows);
    // Setting an attribute and printing first gives SetMode something to undo: the cursor must
    // return from column 1 and the x must vanish, while the attribute stays and fills the new
    // screen.
    Out->SetAttribute(Out, 0x17);
    Print(u"x");
    ASSERT_EQ(Out->SetMode(Out, M.Mode), EFI_SUCCESS);
    EXPECT_EQ(Out->Mode->Mode, (INT32)M.Mode);
    EXPECT_EQ(Cursor(), std::make_pair(0, 0));
    EXPECT_EQ(Grid.Cell(0, 0).Char, u' ') << "cleared";
    EXPECT_EQ(Grid.Cell(M.Columns - 1, M.Rows - 1).Attribute, 0x17) << "in the current attribute";
    EXPECT_EQ(Out->SetCursorPosition(Out, M.Columns - 1, M.Rows - 1), EFI_SUCCESS);
    // Valid columns run from 0 to Columns - 1: in mode 0, 79 is accepted and 80 refused. Rows
    // follow the same rule.
    EXPECT_EQ(Out->SetCursorPosition(Out, M.Columns, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(Out->SetCursorPosition(Out, 0, M.Rows), EFI_UNSUPPORTED);
    EXPECT_EQ(Cursor(), std::make_pair((INT32)M.Columns - 1, (INT32)M.Rows - 1)) << "unchanged by a refusal";
  }
  UINTN Columns = 7, Rows = 7;
  EXPECT_EQ(Out->QueryMode(Out, 4, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetMode(Out, 4), EFI_UNSUPPORTED);
  // The loop ended in mode 3, and the refused request leaves it there.
  EXPECT_EQ(Out->Mode->Mode, 3);
}

TEST_F(TextConsoleTest, TextWrapsAtTheRightEdge) {
  // With 80 columns, a and b take columns 78 and 79 and c goes to column 0 of row 4.
  Out->SetCursorPosition(Out, 78, 3);
  Print(u"abc");
  EXPECT_EQ(Grid.Cell(78, 3).Char, u'a');
  EXPECT_EQ(Grid.Cell(79, 3).Char, u'b');
  EXPECT_EQ(Grid.Cell(0, 4).Char, u'c');
  EXPECT_EQ(Cursor(), std::make_pair(1, 4));
  // Here the text ends exactly at column 79. The cursor wraps at once and does not wait for
  // another character.
  Out->SetCursorPosition(Out, 77, 5);
  Print(u"xyz");
  EXPECT_EQ(Cursor(), std::make_pair(0, 6)) << "filling the last column moves to the next row";
}

TEST_F(TextConsoleTest, MovingPastTheBottomScrollsUpOneRow) {
  Out->SetCursorPosition(Out, 0, 0);
  Print(u"top");
  Out->SetCursorPosition(Out, 0, 24);
  Print(u"bottom");
  // Changed between the text and the line break, so the row that scrolls in can be told from the
  // rows already there.
  Out->SetAttribute(Out, 0x70);
  Print(u"\r\n");
  EXPECT_EQ(Grid.RowText(23).substr(0, 6), "bottom");
  EXPECT_EQ(Grid.RowText(0).substr(0, 3), "   ") << "the top row scrolled away";
  EXPECT_EQ(Grid.Cell(0, 24).Attribute, 0x70) << "the new row is blank in the current attribute";
  EXPECT_EQ(Cursor(), std::make_pair(0, 24));
  // Column 79 of row 24 is the last cell, so the wrap leads past the bottom and the written row
  // moves up to 23.
  Out->SetCursorPosition(Out, 79, 24);
  Print(u"!");
  EXPECT_EQ(Grid.Cell(79, 23).Char, u'!') << "writing the last cell scrolls too";
  EXPECT_EQ(Cursor(), std::make_pair(0, 24));
}

TEST_F(TextConsoleTest, ControlCharactersMoveTheCursor) {
  // Backspace steps left without erasing, so c overwrites b, and at column 0 it does nothing. A
  // carriage return goes to column 0, where X replaces a. A line feed keeps the column: cd starts
  // at column 2 of row 1 and ends with the cursor at 4.
  const struct {
    std::u16string Text;
    std::string Row0;
    std::pair<INT32, INT32> Cursor;
  } Cases[] = {
      {u"ab\bc", "ac", {2, 0}},
      {u"\bx", "x", {1, 0}},
      {u"abc\rX", "Xbc", {1, 0}},
      {u"ab\ncd", "ab", {4, 1}},
  };
  for (const auto &C : Cases) {
    Out->ClearScreen(Out);
    Print(C.Text);
    // The extra blank proves that the row ends where expected.
    EXPECT_EQ(Grid.RowText(0).substr(0, C.Row0.size() + 1), C.Row0 + " ");
    EXPECT_EQ(Cursor(), C.Cursor);
  }
}

// As OVMF's and U-Boot's consoles act on what the default one draws or keeps.
TEST_F(TextConsoleTest, FirmwareConsolesActOnControlsAsMeasured) {
  const struct {
    const char *Firmware;
    ConsoleAnswers Answers;
    std::u16string Text;
    std::pair<INT32, INT32> From, To;
  } Cases[] = {
      {"default", {}, u"\b", {0, 2}, {0, 2}},
      {"default", {}, u"\uFFF1a", {5, 2}, {7, 2}},
      {"ovmf", ConsoleAnswers::Ovmf(), u"\b", {0, 2}, {79, 1}},
      {"ovmf", ConsoleAnswers::Ovmf(), u"\b", {0, 0}, {0, 0}},
      {"ovmf", ConsoleAnswers::Ovmf(), u"\uFFF1a\uFFF0", {5, 2}, {6, 2}},
      {"uboot", ConsoleAnswers::UBoot(), u"\n", {5, 2}, {0, 3}},
      {"uboot", ConsoleAnswers::UBoot(), u"\t\a\x1b", {5, 2}, {5, 2}},
      {"uboot", ConsoleAnswers::UBoot(), u"\x7f", {5, 2}, {6, 2}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Firmware);
    Grid.SetAnswers(C.Answers);
    Out->SetCursorPosition(Out, C.From.first, C.From.second);
    Print(C.Text);
    EXPECT_EQ(Cursor(), C.To);
  }
  Grid.SetAnswers(ConsoleAnswers::UBoot());
  EXPECT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  Grid.SetAnswers({});
  EXPECT_EQ(Out->EnableCursor(Out, FALSE), EFI_UNSUPPORTED);
}

TEST_F(TextConsoleTest, ClearAttributeCursorAndDump) {
  Out->SetAttribute(Out, 0x57);
  Out->SetCursorPosition(Out, 10, 10);
  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  EXPECT_EQ(Cursor(), std::make_pair(0, 0));
  EXPECT_EQ(Grid.Cell(40, 12).Attribute, 0x57);
  // 0x80 sets bit 7, outside the seven bits that hold the colours, so the old attribute stays.
  EXPECT_EQ(Out->SetAttribute(Out, 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->Mode->Attribute, 0x57);
  // Hidden, yet reported as unsupported, as OVMF's console with its serial terminal answers.
  EXPECT_EQ(Out->EnableCursor(Out, FALSE), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->Mode->CursorVisible, FALSE);
  EXPECT_EQ(Out->EnableCursor(Out, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->CursorVisible, TRUE);
  Out->EnableCursor(Out, FALSE);
  const CHAR16 Box[] = {BOXDRAW_DOWN_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_DOWN_LEFT, 0};
  Print(Box);
  // RowText returns UTF-8, where each of these three characters takes three bytes, hence nine.
  EXPECT_EQ(Grid.RowText(0).substr(0, 9), "\u250C\u2500\u2510");
  UINTN Column = 0, Row = 0;
  EXPECT_TRUE(Grid.FindText("\u2500\u2510", &Column, &Row));
  // The column counts cells; a byte offset would be 3.
  EXPECT_EQ(Column, 1u);
  std::string Dump = Grid.Dump();
  // One line break for each of the 25 rows, blank ones included.
  EXPECT_EQ(std::count(Dump.begin(), Dump.end(), '\n'), 25);
  EXPECT_EQ(Grid.Calls("OutputString"), 1u);
  EXPECT_EQ(Grid.CharactersWritten(), 3u);
}

}  // namespace
}  // namespace emu
