// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ConOut grid and its protocol members.
#include "Core/TextConsole.h"

#include "Core/Platform.h"

namespace emu {

namespace {

// Models ConOut as a row-major array of cells plus the mode structure that the protocol publishes.
// Calls enter through the thunks, which recover the console from the protocol pointer; all but
// Reset and TestString ask the fault hook before running the method that does the work. The
// methods do their own counting, so a call stopped by a fault shows in the hook's count but not in
// the console's. Cell positions are computed from mColumns, so the dimensions and mCells must
// change together and the cursor must stay inside them.
constexpr UINT8 kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);

EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN) { return TextConsole::From(This).Reset(); }
EFI_STATUS EFIAPI OutputStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("OutputString");
  return Fault != EFI_SUCCESS ? Fault : Console.OutputString(String);
}
// Accepts any string, null included, without looking at it or counting the call.
EFI_STATUS EFIAPI TestStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI QueryModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("QueryMode");
  return Fault != EFI_SUCCESS ? Fault : Console.QueryMode(ModeNumber, Columns, Rows);
}
EFI_STATUS EFIAPI SetModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("SetMode");
  return Fault != EFI_SUCCESS ? Fault : Console.SetMode(ModeNumber);
}
EFI_STATUS EFIAPI SetAttributeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("SetAttribute");
  return Fault != EFI_SUCCESS ? Fault : Console.SetAttribute(Attribute);
}
EFI_STATUS EFIAPI ClearScreenThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("ClearScreen");
  return Fault != EFI_SUCCESS ? Fault : Console.ClearScreen();
}
EFI_STATUS EFIAPI SetCursorPositionThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("SetCursorPosition");
  return Fault != EFI_SUCCESS ? Fault : Console.SetCursorPosition(Column, Row);
}
EFI_STATUS EFIAPI EnableCursorThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  TextConsole &Console = TextConsole::From(This);
  EFI_STATUS Fault = Console.Fault("EnableCursor");
  return Fault != EFI_SUCCESS ? Fault : Console.EnableCursor(Visible);
}

}  // namespace

// The cast works because Protocol is the first member of Instance, so both share one address; keep
// it first. This must be a pointer obtained from Protocol().
TextConsole &TextConsole::From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return *reinterpret_cast<Instance *>(This)->Owner;
}

EFI_STATUS TextConsole::Fault(const char *Member) { return mPlatform.Faults().Check(Member); }

const std::vector<TextMode> &TextConsole::Modes() {
  static const std::vector<TextMode> List = {{80, 25}, {80, 50}, {100, 31}, {85, 20}};
  return List;
}

TextConsole::TextConsole(Platform &Owner) : mPlatform(Owner) {
  // The initializers are positional and must follow the protocol's member order. The stored &mMode
  // and this stay valid because the console cannot be copied.
  mInstance = {{ResetThunk, OutputStringThunk, TestStringThunk, QueryModeThunk, SetModeThunk, SetAttributeThunk,
                ClearScreenThunk, SetCursorPositionThunk, EnableCursorThunk, &mMode},
               this};
  mMode = {(INT32)Modes().size(), 0, kDefaultAttribute, 0, 0, TRUE};
  mColumns = Modes()[0].Columns;
  mRows = Modes()[0].Rows;
  Fill(kDefaultAttribute);
}

// Set mColumns and mRows before calling this, since it resizes the grid to them. Homing the cursor
// here keeps it on the grid after a switch to a smaller mode.
void TextConsole::Fill(UINT8 Attribute) {
  mCells.assign(mColumns * mRows, TextCell{u' ', Attribute});
  mMode.CursorColumn = 0;
  mMode.CursorRow = 0;
}

// Returns to mode 0 and the default colours from any mode, but leaves the call counts alone.
EFI_STATUS TextConsole::Reset() {
  Count(kReset);
  mMode.Attribute = kDefaultAttribute;
  mMode.CursorVisible = TRUE;
  mMode.Mode = 0;
  mColumns = Modes()[0].Columns;
  mRows = Modes()[0].Rows;
  Fill(kDefaultAttribute);
  return EFI_SUCCESS;
}

// The column is left alone, so a bare '\n' moves straight down and text needs "\r\n" to start at
// the left. On the last row the cursor stays put and the grid scrolls instead.
void TextConsole::NewLine() {
  if ((UINTN)mMode.CursorRow + 1 < mRows) {
    mMode.CursorRow++;
    return;
  }
  // Scroll: everything moves up a row; the new bottom row is blank.
  std::copy(mCells.begin() + mColumns, mCells.end(), mCells.begin());
  // In an 80x25 grid this blanks cells 1920 to 1999, using the current attribute rather than that
  // of the row above.
  std::fill(mCells.end() - mColumns, mCells.end(), TextCell{u' ', (UINT8)mMode.Attribute});
}

EFI_STATUS TextConsole::OutputString(const CHAR16 *String) {
  Count(kOutputString);
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const CHAR16 *P = String; *P != 0; P++) {
    switch (*P) {
      case u'\r':
        mMode.CursorColumn = 0;
        break;
      case u'\n':
        NewLine();
        if (mAnswers.LineFeedReturns) {
          mMode.CursorColumn = 0;
        }
        break;
      case u'\b':
        if (mMode.CursorColumn > 0) {
          mMode.CursorColumn--;
        } else if (mAnswers.BackspaceWraps && mMode.CursorRow > 0) {
          mMode.CursorRow--;
          mMode.CursorColumn = (INT32)mColumns - 1;
        }
        break;
      default:
        if ((mAnswers.WidthControlsSilent && (*P == 0xFFF1 || *P == 0xFFF0)) ||
            (mAnswers.ControlsSilent && *P < 0x20)) {
          break;
        }
        mCells[(UINTN)mMode.CursorRow * mColumns + (UINTN)mMode.CursorColumn] = {*P, (UINT8)mMode.Attribute};
        mCharacters++;
        if ((UINTN)++mMode.CursorColumn == mColumns) {
          mMode.CursorColumn = 0;
          NewLine();
        }
        break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows) const {
  // Counting changes state in a const method, hence the cast.
  const_cast<TextConsole *>(this)->Count(kQueryMode);
  // The mode is checked before the pointers, so a bad mode number gives EFI_UNSUPPORTED even with
  // null pointers.
  if (ModeNumber >= Modes().size()) {
    return EFI_UNSUPPORTED;
  }
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Columns = Modes()[ModeNumber].Columns;
  *Rows = Modes()[ModeNumber].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetMode(UINTN ModeNumber) {
  Count(kSetMode);
  if (ModeNumber >= Modes().size()) {
    return EFI_UNSUPPORTED;
  }
  mMode.Mode = (INT32)ModeNumber;
  mColumns = Modes()[ModeNumber].Columns;
  mRows = Modes()[ModeNumber].Rows;
  // Selecting a mode clears the screen even if it is already active; the attribute survives,
  // unlike in Reset().
  Fill((UINT8)mMode.Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetAttribute(UINTN Attribute) {
  Count(kSetAttribute);
  // Testing the full UINTN before narrowing stops a value such as 0x107 from passing as 0x07.
  // Cells already drawn keep their own attribute.
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;  // bit 7 and above are reserved
  }
  mMode.Attribute = (INT32)Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::ClearScreen() {
  Count(kClearScreen);
  Fill((UINT8)mMode.Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetCursorPosition(UINTN Column, UINTN Row) {
  Count(kSetCursorPosition);
  // Positions are zero-based, so (79, 24) is the last one valid in 80x25. On failure the cursor
  // does not move.
  if (Column >= mColumns || Row >= mRows) {
    return EFI_UNSUPPORTED;
  }
  mMode.CursorColumn = (INT32)Column;
  mMode.CursorRow = (INT32)Row;
  return EFI_SUCCESS;
}

// As OVMF's console (graphics and serial terminal together) answers: hiding
// the cursor takes effect, but is reported EFI_UNSUPPORTED, since the serial
// terminal cannot hide it.
EFI_STATUS TextConsole::EnableCursor(BOOLEAN Visible) {
  Count(kEnableCursor);
  mMode.CursorVisible = Visible ? TRUE : FALSE;
  return Visible || mAnswers.HideCursorSucceeds ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

ConsoleAnswers ConsoleAnswers::Ovmf() {
  ConsoleAnswers A;
  A.BackspaceWraps = true;
  A.WidthControlsSilent = true;
  return A;
}

ConsoleAnswers ConsoleAnswers::UBoot() {
  ConsoleAnswers A;
  A.LineFeedReturns = true;
  A.ControlsSilent = true;
  A.HideCursorSucceeds = true;
  return A;
}

TextCell TextConsole::Cell(UINTN Column, UINTN Row) const {
  if (Column >= mColumns || Row >= mRows) {
    mPlatform.Fatal("ConOut cell (" + std::to_string(Column) + ", " + std::to_string(Row) + ") is off the grid");
  }
  return mCells[Row * mColumns + Column];
}

// The result can hold more bytes than there are columns, because a character above 0x7F takes two
// or three bytes.
std::string TextConsole::RowText(UINTN Row) const {
  std::u16string Text;
  for (UINTN Column = 0; Column < mColumns; Column++) {
    Text += Cell(Column, Row).Char;
  }
  return Utf8(Text);
}

std::string TextConsole::Dump() const {
  std::string Text;
  for (UINTN Row = 0; Row < mRows; Row++) {
    Text += RowText(Row);
    Text += '\n';
  }
  return Text;
}

// Rows are searched one at a time from the top, so text that wraps onto the next row is not found.
// Column and Row are written only on success; an empty Text matches at (0, 0).
bool TextConsole::FindText(const std::string &Text, UINTN *Column, UINTN *Row) const {
  for (UINTN R = 0; R < mRows; R++) {
    std::string Line = RowText(R);
    size_t At = Line.find(Text);
    if (At != std::string::npos) {
      // Byte offset back to a column: count the UTF-8 lead bytes before it.
      UINTN C = 0;
      // For a row that starts with a three-byte box character followed by "OK", At is 3 but only
      // one lead byte precedes it, giving column 1.
      for (size_t I = 0; I < At; I++) {
        C += ((unsigned char)Line[I] & 0xC0) != 0x80;
      }
      *Column = C;
      *Row = R;
      return true;
    }
  }
  return false;
}

// The order must match enum Member, whose values index both this array and mCalls.
const char *const TextConsole::kMemberNames[kMemberCount] = {
    "Reset",        "OutputString", "QueryMode",         "SetMode",
    "SetAttribute", "ClearScreen",  "SetCursorPosition", "EnableCursor"};

// An unknown name gives 0, the same as a member that was never called.
uint64_t TextConsole::Calls(const std::string &Member) const {
  for (unsigned I = 0; I < kMemberCount; I++) {
    if (Member == kMemberNames[I]) {
      return mCalls[I];
    }
  }
  return 0;
}

std::map<std::string, uint64_t> TextConsole::CallCounts() const {
  std::map<std::string, uint64_t> Counts;
  for (unsigned I = 0; I < kMemberCount; I++) {
    if (mCalls[I] != 0) {
      Counts[kMemberNames[I]] = mCalls[I];
    }
  }
  return Counts;
}

// Only the console's own counts are cleared; those kept by the fault hook go on.
void TextConsole::ResetCounts() {
  mCalls.fill(0);
  mCharacters = 0;
}

// U+2500 takes the last branch: 0xE0 | 2, 0x80 | 0x14 and 0x80 | 0 give the bytes E2 94 80.
std::string Utf8(CHAR16 Char) {
  std::string Out;
  uint32_t C = Char;
  if (C < 0x80) {
    Out += (char)C;
  } else if (C < 0x800) {
    Out += (char)(0xC0 | (C >> 6));
    Out += (char)(0x80 | (C & 0x3F));
  } else {
    Out += (char)(0xE0 | (C >> 12));
    Out += (char)(0x80 | ((C >> 6) & 0x3F));
    Out += (char)(0x80 | (C & 0x3F));
  }
  return Out;
}

std::string Utf8(const std::u16string &Text) {
  std::string Out;
  for (CHAR16 C : Text) {
    Out += Utf8(C);
  }
  return Out;
}

}  // namespace emu
