// SPDX-License-Identifier: BSD-2-Clause-Patent
// Marker lines and the small formatter behind them. The application keeps its
// own formatter so that its reports do not depend on the driver code it checks.
#include "Report.h"

#include "App.h"
#include "Protocol/SimpleTextOut.h"

// Totals for the whole run of the application: Check raises them, nothing resets them, and
// ReportDone and ReportFailures read them.
static UINTN mChecks;
static UINTN mFailures;

namespace {

// Length counts the characters stored so far, without a terminator.
struct OUT_BUFFER {
  CHAR16 *Buffer;
  UINTN Capacity;
  UINTN Length;
};

VOID Put(OUT_BUFFER *Out, CHAR16 Character) {
  // Keeps one slot free for the terminator and drops the rest silently: a capacity of 4 stores
  // three characters.
  if (Out->Length + 1 < Out->Capacity) {
    Out->Buffer[Out->Length++] = Character;
  }
}

VOID PutText(OUT_BUFFER *Out, const CHAR16 *Text) {
  for (; Text != nullptr && *Text != 0; Text++) {
    Put(Out, *Text);
  }
}

VOID PutUnsigned(OUT_BUFFER *Out, UINT64 Value, UINT32 Base) {
  // Digits are produced lowest first and then written out in reverse. The largest 64-bit value
  // needs 20 decimal or 16 hexadecimal digits, so 24 slots suffice for the two bases used here.
  CHAR16 Digits[24];
  UINTN Count = 0;
  // The body runs at least once, so that zero prints as "0".
  do {
    UINT32 Digit = (UINT32)(Value % Base);
    Digits[Count++] = (CHAR16)(Digit < 10 ? u'0' + Digit : u'A' + Digit - 10);
    Value /= Base;
  } while (Value != 0);
  while (Count > 0) {
    Put(Out, Digits[--Count]);
  }
}

struct STATUS_NAME {
  UINT64 Status;
  const CHAR16 *Name;
};

// A status that is not listed here is printed by %r as a hexadecimal number.
const STATUS_NAME mStatusNames[] = {
    {EFI_SUCCESS, u"EFI_SUCCESS"},
    {EFI_LOAD_ERROR, u"EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, u"EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, u"EFI_UNSUPPORTED"},
    {EFI_BUFFER_TOO_SMALL, u"EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, u"EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, u"EFI_DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, u"EFI_WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, u"EFI_OUT_OF_RESOURCES"},
    {EFI_NOT_FOUND, u"EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, u"EFI_ACCESS_DENIED"},
    {EFI_NOT_STARTED, u"EFI_NOT_STARTED"},
    {EFI_ALREADY_STARTED, u"EFI_ALREADY_STARTED"},
    {EFI_ABORTED, u"EFI_ABORTED"},
    {EFI_INCOMPATIBLE_VERSION, u"EFI_INCOMPATIBLE_VERSION"},
    {EFI_SECURITY_VIOLATION, u"EFI_SECURITY_VIOLATION"},
    {EFI_INVALID_LANGUAGE, u"EFI_INVALID_LANGUAGE"},
};

VOID Emit(const CHAR16 *Kind, const CHAR16 *Name, const CHAR16 *Format, VA_LIST Args) {
  CHAR16 Line[256];
  UINTN Length = FormatTextF(Line, 256, u"@@FUS %s %s ", Kind, Name);
  // The 2 held back are for the line end. The text stops at index 253 at the latest, leaving 253,
  // 254 and 255 for CR, LF and the terminator. The prefix must be well below 254 characters for
  // this subtraction to hold; with the longest label from Check it is 6 + 5 + 1 + 95 + 1 = 108.
  Length += FormatText(Line + Length, 256 - Length - 2, Format, Args);
  Line[Length++] = u'\r';
  Line[Length++] = u'\n';
  Line[Length] = 0;
  gST->ConOut->OutputString(gST->ConOut, Line);
}

}  // namespace

const CHAR16 *StatusName(UINT64 Status) {
  for (const STATUS_NAME &Entry : mStatusNames) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  return nullptr;
}

// Each number is fetched from the argument list as a full 64-bit value, so callers cast narrower
// ones to UINT64 first. Text that does not fit is cut off, and the returned length is that of the
// stored text.
UINTN FormatText(CHAR16 *Buffer, UINTN Capacity, const CHAR16 *Format, VA_LIST Args) {
  OUT_BUFFER Out = {Buffer, Capacity, 0};
  if (Capacity == 0) {
    return 0;
  }
  for (const CHAR16 *P = Format; *P != 0; P++) {
    // A percent sign at the very end is printed as it is, which keeps the loop from stepping over
    // the terminator.
    if (*P != u'%' || P[1] == 0) {
      Put(&Out, *P);
      continue;
    }
    P++;
    switch (*P) {
      case u's':
        PutText(&Out, VA_ARG(Args, const CHAR16 *));
        break;
      case u'a': {
        const CHAR8 *Text = VA_ARG(Args, const CHAR8 *);
        for (; Text != nullptr && *Text != 0; Text++) {
          // Going through UINT8 prevents sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
          Put(&Out, (CHAR16)(UINT8)*Text);
        }
        break;
      }
      case u'u':
        PutUnsigned(&Out, VA_ARG(Args, UINT64), 10);
        break;
      case u'd': {
        INT64 Value = VA_ARG(Args, INT64);
        if (Value < 0) {
          Put(&Out, u'-');
        }
        // Negating as unsigned is defined for the lowest INT64 as well, whose magnitude does not
        // fit in INT64.
        PutUnsigned(&Out, Value < 0 ? 0 - (UINT64)Value : (UINT64)Value, 10);
        break;
      }
      case u'x':
        PutUnsigned(&Out, VA_ARG(Args, UINT64), 16);
        break;
      case u'r': {
        UINT64 Status = VA_ARG(Args, UINT64);
        const CHAR16 *Name = StatusName(Status);
        if (Name != nullptr) {
          PutText(&Out, Name);
        } else {
          PutText(&Out, u"0x");
          PutUnsigned(&Out, Status, 16);
        }
        break;
      }
      // An unknown letter is printed and takes no argument, so "%%" gives a single percent sign.
      default:
        Put(&Out, *P);
        break;
    }
  }
  Out.Buffer[Out.Length] = 0;
  return Out.Length;
}

UINTN FormatTextF(CHAR16 *Buffer, UINTN Capacity, const CHAR16 *Format, ...) {
  VA_LIST Args;
  VA_START(Args, Format);
  UINTN Length = FormatText(Buffer, Capacity, Format, Args);
  VA_END(Args);
  return Length;
}

// The verdict is joined with the name into one label, which lets Emit use the same line layout for
// checks and information.
BOOLEAN Check(BOOLEAN Passed, const CHAR16 *Name, const CHAR16 *Format, ...) {
  mChecks++;
  if (!Passed) {
    mFailures++;
  }
  VA_LIST Args;
  VA_START(Args, Format);
  CHAR16 Label[96];
  FormatTextF(Label, 96, u"%s %s", Passed ? u"PASS" : u"FAIL", Name);
  Emit(u"CHECK", Label, Format, Args);
  VA_END(Args);
  return Passed;
}

// The result is passed as an argument and not as the format, so percent signs in it are printed
// literally. A name is cut after 95 characters.
BOOLEAN CheckAscii(BOOLEAN Passed, const CHAR8 *Name, const CHAR8 *Result) {
  CHAR16 Name16[96];
  FormatTextF(Name16, 96, u"%a", Name);
  return Check(Passed, Name16, u"%a", Result);
}

VOID Info(const CHAR16 *Name, const CHAR16 *Format, ...) {
  VA_LIST Args;
  VA_START(Args, Format);
  Emit(u"INFO", Name, Format, Args);
  VA_END(Args);
}

VOID ReportDone(const CHAR16 *Command) {
  CHAR16 Line[128];
  FormatTextF(Line, 128, u"@@FUS DONE %s checks=%u failed=%u\r\n", Command, (UINT64)mChecks, (UINT64)mFailures);
  gST->ConOut->OutputString(gST->ConOut, Line);
}

UINTN ReportFailures(VOID) { return mFailures; }
