// SPDX-License-Identifier: BSD-2-Clause-Patent
// A minimal file list on the console for the emulated provider.
#include "FileSelect/ConsolePicker.h"

#include <algorithm>

#include "HostFile.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "TerminalText.h"

namespace emu {

namespace {

// Draws a file list in a box on the firmware console and loops: paint, wait for a key, act on it.
// The whole box is repainted for every key, through a painter that clips to the console; only the
// typed text and the last complaint carry over between rounds. ENTER turns the text into a list
// entry or a path, which must pass a trial read before it is returned. The console attribute and
// cursor visibility are saved before the loop and restored on its single exit.
constexpr UINTN kWidth = 64;
constexpr size_t kMaxTyped = 255;

// Columns and Rows are the console's size; Left and Top are the box's origin, all in character
// cells.
struct Painter {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
  UINTN Columns;
  UINTN Rows;
  UINTN Left;
  UINTN Top;

  // One line of the box: padded to its width and cut to the console.
  void Line(UINTN Index, const std::u16string &Text) {
    UINTN Row = Top + Index;
    // Rows below the screen are dropped. The column test also keeps Columns - Left - 1 from
    // wrapping, for instance when Columns is 0.
    if (Row >= Rows || Left >= Columns) {
      return;
    }
    std::u16string Cells = Text.substr(0, kWidth);
    // The padding erases what a longer text left on the same row, such as a character just removed
    // with backspace.
    Cells.resize(kWidth, u' ');
    // Keep off the last column: writing there moves the cursor to the next row.
    UINTN Room = Columns - Left - 1;
    // On 80 columns Left is 8 and Room 71, so all 64 cells fit; on 64 columns Left is 0 and Room
    // 63, so one cell is cut.
    if (Cells.size() > Room) {
      Cells.resize(Room);
    }
    Out->SetCursorPosition(Out, Left, Row);
    Out->OutputString(Out, Cells.c_str());
  }
};

// A byte a console would act on (a line feed in a file name) is shown as the light shade.
std::u16string Widen(const std::string &Text) {
  std::u16string Out;
  for (unsigned char Byte : Text) {
    Out.push_back(host::ActedOnByTerminal(Byte) ? u'\u2591' : static_cast<char16_t>(Byte));
  }
  return Out;
}

std::string BaseName(const std::string &Path) {
  size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The file at Path read for delivery, or false and why it cannot be read (the
// dialog's last line). Read here, once: what was checked is what is delivered.
bool ReadChoice(const std::string &Path, FileChoice *Choice, std::string *Complaint) {
  std::vector<uint8_t> Bytes;
  host::HostFileCheck Check = host::ReadHostFile(Path, host::kLargestUpdateFile, &Bytes);
  if (Check.Outcome == host::HostFileOutcome::Read) {
    *Choice = FileChoice::Data(std::move(Bytes), FileSelectProvider::NameOf(Path), FileSelectProvider::FolderOf(Path));
    return true;
  }
  if (Check.Outcome == host::HostFileOutcome::TooLarge) {
    *Complaint = std::string(" Cannot read it: larger than ") + host::kLargestUpdateFileText;
  } else {
    *Complaint = " Cannot read it: " + Check.Problem;
  }
  return false;
}

// The dialog, opened with Typed in its file line and Complaint below it.
FileChoice Dialog(EFI_SYSTEM_TABLE *SystemTable, const std::vector<std::string> &Files, std::string Typed,
                  std::string Complaint) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = SystemTable->ConOut;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = SystemTable->ConIn;
  INT32 SavedAttribute = Out->Mode->Attribute;
  BOOLEAN SavedCursor = Out->Mode->CursorVisible;
  UINTN Columns = 0;
  UINTN Rows = 0;
  Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->Mode), &Columns, &Rows);
  UINTN Height = Files.size() + 7;
  Painter Paint = {Out, Columns, Rows, Columns > kWidth ? (Columns - kWidth) / 2 : 0,
                   Rows > Height ? (Rows - Height) / 2 : 0};
  // Complaint: about the last path given, until the next key.
  for (;;) {
    Out->EnableCursor(Out, FALSE);
    Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_WHITE, EFI_CYAN));
    Paint.Line(0, u" Select the update file");
    Paint.Line(1, u"");
    for (size_t Index = 0; Index < Files.size(); Index++) {
      Paint.Line(2 + Index, u"  " + Widen(std::to_string(Index + 1)) + u"  " + Widen(BaseName(Files[Index])));
    }
    Paint.Line(2 + Files.size(), u"");
    // Show the end of a long path.
    std::string Shown = Typed.size() > kWidth - 10 ? Typed.substr(Typed.size() - (kWidth - 10)) : Typed;
    Paint.Line(3 + Files.size(), u" File: " + Widen(Shown));
    Paint.Line(4 + Files.size(), u" A number or a path, ENTER to choose, ESC to cancel");
    Paint.Line(5 + Files.size(), Widen(Complaint));
    Paint.Line(6 + Files.size(), u"");
    UINTN CursorColumn = std::min(Paint.Left + 7 + Shown.size(), Columns > 0 ? Columns - 1 : 0);
    Out->SetCursorPosition(Out, CursorColumn, Paint.Top + 3 + Files.size());
    Out->EnableCursor(Out, TRUE);

    EFI_INPUT_KEY Key;
    while (In->ReadKeyStroke(In, &Key) != EFI_SUCCESS) {
    }
    FileChoice Choice;
    bool Done = false;
    Complaint.clear();
    if (Key.ScanCode == SCAN_ESC) {
      Choice = FileChoice::Fail(EFI_ABORTED);
      Done = true;
    } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      if (!Typed.empty()) {
        size_t Number = 0;
        bool AllDigits = std::all_of(Typed.begin(), Typed.end(), [](char C) { return C >= '0' && C <= '9'; });
        if (AllDigits && Typed.size() < 4) {
          Number = std::stoul(Typed);
        }
        std::string Path = Number >= 1 && Number <= Files.size() ? Files[Number - 1] : Typed;
        Done = ReadChoice(Path, &Choice, &Complaint);
      }
    } else if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (!Typed.empty()) {
        Typed.pop_back();
      }
    } else if (Key.UnicodeChar >= 0x20 && Key.UnicodeChar < 0x7F && Typed.size() < kMaxTyped) {
      Typed.push_back(static_cast<char>(Key.UnicodeChar));
    }
    if (Done) {
      Out->SetAttribute(Out, static_cast<UINTN>(SavedAttribute));
      Out->EnableCursor(Out, SavedCursor);
      return Choice;
    }
  }
}

}  // namespace

FileChoice PickFileOnConsole(EFI_SYSTEM_TABLE *SystemTable, const std::vector<std::string> &Files) {
  return Dialog(SystemTable, Files, "", "");
}

FileChoice OfferFileOnConsole(EFI_SYSTEM_TABLE *SystemTable, const std::string &Path,
                              const std::vector<std::string> &Files) {
  FileChoice Choice;
  std::string Complaint;
  if (ReadChoice(Path, &Choice, &Complaint)) {
    return Choice;
  }
  return Dialog(SystemTable, Files, Path, Complaint);
}

}  // namespace emu
