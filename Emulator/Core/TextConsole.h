// SPDX-License-Identifier: BSD-2-Clause-Patent
// ConOut of the emulated platform: a grid of (character, attribute) cells with
// a cursor, driven through EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL as UEFI 2.x defines
// the protocol. Modes: 0 = 80x25, 1 = 80x50, 2 = 100x31,
// 3 = 85x20. Writing into the last column moves the cursor to the start of the
// next row; moving below the last row scrolls the grid up by one row.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Protocol/SimpleTextOut.h"

namespace emu {

struct TextCell {
  CHAR16 Char;
  UINT8 Attribute;
};

struct TextMode {
  UINTN Columns;
  UINTN Rows;
};

class Platform;

// Where real consoles act apart from each other on what OutputString is
// given (measured with the test application's questions,
// Tests/Qemu/App/AnswersServices.cpp); the defaults are today's board.
struct ConsoleAnswers {
  bool BackspaceWraps = false;       // OVMF: BS in the first column goes to the last column of the row above
  bool WidthControlsSilent = false;  // OVMF: the glyph-width controls 0xFFF1 and 0xFFF0 take no cell
  bool LineFeedReturns = false;      // U-Boot: LF is CR LF
  bool ControlsSilent = false;       // U-Boot: C0 controls other than BS, LF and CR take no cell
  bool HideCursorSucceeds = false;   // U-Boot: EnableCursor(FALSE) is EFI_SUCCESS

  static ConsoleAnswers Ovmf();
  static ConsoleAnswers UBoot();
};

class TextConsole {
 public:
  // Owner: the platform whose fault hook the protocol members consult.
  explicit TextConsole(Platform &Owner);
  TextConsole(const TextConsole &) = delete;
  TextConsole &operator=(const TextConsole &) = delete;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol() { return &mInstance.Protocol; }
  // The console behind a protocol pointer it handed out.
  static TextConsole &From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  // The fault hook's answer for a call of Member.
  EFI_STATUS Fault(const char *Member);

  EFI_STATUS Reset();
  EFI_STATUS OutputString(const CHAR16 *String);
  EFI_STATUS QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows) const;
  EFI_STATUS SetMode(UINTN ModeNumber);
  EFI_STATUS SetAttribute(UINTN Attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN Column, UINTN Row);
  EFI_STATUS EnableCursor(BOOLEAN Visible);
  void SetAnswers(const ConsoleAnswers &Answers) { mAnswers = Answers; }

  // Inspection.
  UINTN Columns() const { return mColumns; }
  UINTN Rows() const { return mRows; }
  const EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode() const { return mMode; }
  TextCell Cell(UINTN Column, UINTN Row) const;
  // One row as UTF-8 (box-drawing characters included), trailing blanks kept.
  std::string RowText(UINTN Row) const;
  // Every row, one per line.
  std::string Dump() const;
  // Where Text (UTF-8) first occurs on the grid; false when it does not.
  bool FindText(const std::string &Text, UINTN *Column, UINTN *Row) const;
  static const std::vector<TextMode> &Modes();

  // The grid, cursor and attribute, to come back to (harnesses that draw many
  // inputs over one picture).
  struct Picture {
    std::vector<TextCell> Cells;
    EFI_SIMPLE_TEXT_OUTPUT_MODE Mode;
    UINTN Columns;
    UINTN Rows;
  };
  Picture Save() const { return {mCells, mMode, mColumns, mRows}; }
  void Restore(const Picture &From) {
    mCells = From.Cells;
    mMode = From.Mode;
    mColumns = From.Columns;
    mRows = From.Rows;
  }

  // How often each member was called (by member name, members never called
  // left out) and how many characters OutputString placed on the grid.
  std::map<std::string, uint64_t> CallCounts() const;
  uint64_t Calls(const std::string &Member) const;
  uint64_t CharactersWritten() const { return mCharacters; }
  void ResetCounts();

 private:
  // Counted on every call, so by index rather than by name.
  enum Member : unsigned {
    kReset,
    kOutputString,
    kQueryMode,
    kSetMode,
    kSetAttribute,
    kClearScreen,
    kSetCursorPosition,
    kEnableCursor,
    kMemberCount
  };
  static const char *const kMemberNames[kMemberCount];
  void Count(Member Called) { mCalls[Called]++; }
  void Fill(UINT8 Attribute);
  void NewLine();

  struct Instance {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
    TextConsole *Owner;
  };

  Platform &mPlatform;
  Instance mInstance;
  EFI_SIMPLE_TEXT_OUTPUT_MODE mMode;
  UINTN mColumns = 0;
  UINTN mRows = 0;
  std::vector<TextCell> mCells;
  std::array<uint64_t, kMemberCount> mCalls{};
  uint64_t mCharacters = 0;
  ConsoleAnswers mAnswers;
};

// UCS-2 text to UTF-8 (for dumps and test messages).
std::string Utf8(const std::u16string &Text);
std::string Utf8(CHAR16 Char);

}  // namespace emu
