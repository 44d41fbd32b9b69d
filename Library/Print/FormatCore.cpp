// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine. One pass over the format text; every output character
// goes through one bounded store, so the last slot always stays free for the
// terminator. No allocation and no global state: a 38-byte work buffer on the
// stack holds the digits of a number or the text of a GUID, time or status.
#include "BaseMemory/BaseMemory.h"
#include "Print.h"

#define WORK_BUFFER_SIZE 38
#define MAX_FIELD ((UINTN)0x7FFFFFFFFFFFFFFFULL)

static const CHAR8 mDigitChars[] = "0123456789ABCDEF";
static const CHAR8 mNullString[] = "<null string>";
static const CHAR8 mNullGuid[] = "<null guid>";
static const CHAR8 mNullTime[] = "<null time>";
static const CHAR8 mLineBreak[] = "\r\n";
static const CHAR8 mCarriageReturn[] = "\r";

// Warnings 0-5 use their own number; errors 1-33 use their index plus 5. One
// run of texts, each behind the one before: a table of pointers would cost
// more than the texts' own bytes in pointers and relocations.
static constexpr CHAR8 mStatusTexts[] =
    "Success\0"
    "Warning Unknown Glyph\0"
    "Warning Delete Failure\0"
    "Warning Write Failure\0"
    "Warning Buffer Too Small\0"
    "Warning Stale Data\0"
    "Load Error\0"
    "Invalid Parameter\0"
    "Unsupported\0"
    "Bad Buffer Size\0"
    "Buffer Too Small\0"
    "Not Ready\0"
    "Device Error\0"
    "Write Protected\0"
    "Out of Resources\0"
    "Volume Corrupt\0"
    "Volume Full\0"
    "No Media\0"
    "Media changed\0"
    "Not Found\0"
    "Access Denied\0"
    "No Response\0"
    "No mapping\0"
    "Time out\0"
    "Not started\0"
    "Already started\0"
    "Aborted\0"
    "ICMP Error\0"
    "TFTP Error\0"
    "Protocol Error\0"
    "Incompatible Version\0"
    "Security Violation\0"
    "CRC Error\0"
    "End of Media\0"
    "Reserved (29)\0"
    "Reserved (30)\0"
    "End of File\0"
    "Invalid Language\0"
    "Compromised Data\0";
static constexpr UINTN CountTerminators(const CHAR8 *Text, UINTN Size) {
  UINTN Count = 0;
  for (UINTN I = 0; I < Size; I++) {
    Count += Text[I] == 0 ? 1 : 0;
  }
  return Count;
}
// 39 texts, and the terminator of the literal itself.
static_assert(CountTerminators(mStatusTexts, sizeof(mStatusTexts)) == 39 + 1, "status texts");

// The Index-th text of mStatusTexts.
static const CHAR8 *NthStatusText(UINTN Index) {
  const CHAR8 *Text = mStatusTexts;
  for (; Index > 0; Index--) {
    while (*Text++ != 0) {
    }
  }
  return Text;
}

// Stores Length copies of Character while Position is below End.
static UINT8 *FillChars(UINT8 *Position, const UINT8 *End, INTN Length, UINTN Character, UINTN Step) {
  for (; Length > 0 && Position < End; Length--) {
    Position[0] = (UINT8)Character;
    if (Step == 2) {
      Position[1] = (UINT8)(Character >> 8);
    }
    Position += Step;
  }
  return Position;
}

// Digits least significant first at Work[1...], behind a zero byte at Work[0].
// Tenths come from a multiplication by the reciprocal of ten, not from a
// division: a compiler optimising for size emits a division instruction for
// each digit otherwise (tens of cycles each). The result is what
// DivU64ByU32 gives digit by digit.
static CHAR8 *ValueToDigits(CHAR8 *Work, UINT64 Value, UINT32 Radix) {
  CHAR8 *Digit = Work;
  *Digit = 0;
  if (Radix == 16) {
    do {
      *++Digit = mDigitChars[Value & 0xF];
      Value >>= 4;
    } while (Value != 0);
    return Digit;
  }
  while (Value > 0xFFFFFFFFULL) {
    // floor(Value / 10) for every 64-bit value: ceil(2^67 / 10) times Value, shifted.
    UINT64 Tenth = (UINT64)(((unsigned __int128)Value * 0xCCCCCCCCCCCCCCCDULL) >> 67);
    *++Digit = (CHAR8)('0' + (Value - Tenth * 10));
    Value = Tenth;
  }
  UINT32 Low = (UINT32)Value;
  do {
    // floor(Low / 10) for every 32-bit value.
    UINT32 Tenth = (UINT32)(((UINT64)Low * 0xCCCCCCCDU) >> 35);
    *++Digit = (CHAR8)('0' + (Low - Tenth * 10));
    Low = Tenth;
  } while (Low != 0);
  return Digit;
}

static UINTN ReadChar(const UINT8 *P, UINTN Step) { return Step == 2 ? LoadU16(P) : P[0]; }

// Copies Count characters of a text (backwards for digits), bounded by End;
// one tight loop per combination of widths.
static UINT8 *CopyText(UINT8 *Position, const UINT8 *End, const UINT8 *Source, UINTN Count, UINTN TextStep,
                       UINTN OutStep, BOOLEAN Reversed) {
  UINTN Room = (UINTN)(End - Position) / OutStep;
  if (Count > Room) {
    Count = Room;
  }
  if (Reversed) {
    // Digits: 8-bit text read from its most significant end.
    if (OutStep == 1) {
      for (UINTN I = 0; I < Count; I++) {
        *Position++ = *Source--;
      }
    } else {
      for (UINTN I = 0; I < Count; I++) {
        Position[0] = *Source--;
        Position[1] = 0;
        Position += 2;
      }
    }
    return Position;
  }
  if (TextStep == 1 && OutStep == 1) {
    for (UINTN I = 0; I < Count; I++) {
      *Position++ = *Source++;
    }
  } else if (TextStep == 1) {
    for (UINTN I = 0; I < Count; I++) {
      Position[0] = *Source++;
      Position[1] = 0;
      Position += 2;
    }
  } else if (OutStep == 1) {
    for (UINTN I = 0; I < Count; I++) {
      *Position++ = *Source;
      Source += 2;
    }
  } else {
    for (UINTN I = 0; I < Count; I++) {
      Position[0] = Source[0];
      Position[1] = Source[1];
      Position += 2;
      Source += 2;
    }
  }
  return Position;
}

// Padding between two field sizes, as the signed count FillChars takes.
static INTN PadLength(UINTN Field, UINTN Used) {
  if (Field <= Used) {
    return 0;
  }
  UINTN Pad = Field - Used;
  return (INTN)(Pad > MAX_FIELD ? MAX_FIELD : Pad);
}

// A line feed or carriage return at Format: a carriage return alone, or one
// line break for either pairing. Format is left on the last character used.
static const CHAR8 *LineBreakText(const UINT8 **Format, UINTN Character, UINTN Step) {
  UINTN Next = ReadChar(*Format + Step, Step);
  if (Character == '\n') {
    if (Next == '\r') {
      *Format += Step;
    }
    return mLineBreak;
  }
  if (Next == '\n') {
    *Format += Step;
    return mLineBreak;
  }
  return mCarriageReturn;
}

// One directive, from its parsing to its field: what the directive asked for,
// the text its argument gave and how that text is laid out.
struct DIRECTIVE {
  UINTN Flags;
  UINTN Width;
  UINTN Precision;
  UINTN Prefix;  // sign or space before a number, 0 for none
  UINTN Count;   // characters of the field's text, prefix and commas included
  UINTN Digits;  // digits before the first comma, as a count short of three
  BOOLEAN Grouping;
  BOOLEAN ZeroPad;  // the precision pads with zeros behind the prefix
  const VOID *Text;
  CHAR16 CharText[2];
  CHAR8 Work[WORK_BUFFER_SIZE];  // a number's digits or the text of a GUID, time or status
};

// A number, '*' or digits, is the precision once '.' has been seen, the width before.
static VOID StoreFieldSize(DIRECTIVE *D, UINTN Value) {
  if (D->Flags & HasPrecision) {
    D->Precision = Value;
  } else {
    D->Width = Value;
    D->Flags |= HasWidth;
  }
}

// Reads flags, width, precision and size behind the '%' at *Format and returns
// the directive's type character, *Format left on it; 0 when the format ends
// inside the directive, *Format then left before the terminator.
static UINTN ParseDirective(DIRECTIVE *D, const UINT8 **Format, UINTN Step, VA_LIST *Args) {
  for (;;) {
    *Format += Step;
    UINTN Character = ReadChar(*Format, Step);
    switch (Character) {
      case ' ':
        D->Flags |= SpaceForSign;
        break;
      case '+':
        D->Flags |= ShowSign;
        break;
      case ',':
        D->Flags |= GroupThousands;
        break;
      case '-':
        D->Flags |= AlignLeft;
        break;
      case '.':
        D->Flags |= HasPrecision;
        break;
      case 'l':
      case 'L':
        D->Flags |= Arg64;
        break;
      case '*':
        StoreFieldSize(D, VA_ARG(*Args, UINTN));
        break;
      case '0':
        if (!(D->Flags & HasPrecision)) {
          D->Flags |= ZeroFill;
        }
        [[fallthrough]];
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        // Saturates: a width beyond any buffer only ever pads to the bound.
        UINTN Value = 0;
        for (;;) {
          UINTN Digit = Character - '0';
          Value = Value > (MAX_FIELD - Digit) / 10 ? MAX_FIELD : Value * 10 + Digit;
          UINTN Next = ReadChar(*Format + Step, Step);
          if (Next < '0' || Next > '9') {
            break;
          }
          *Format += Step;
          Character = Next;
        }
        StoreFieldSize(D, Value);
        break;
      }
      case 0:
        // Incomplete directive: nothing but its width, and the loop ends after it.
        D->Precision = 0;
        *Format -= Step;
        return 0;
      default:
        return Character;
    }
  }
}

// A number's digits in Work, least significant first, with its sign and the
// layout its flags ask for.
static VOID NumberText(DIRECTIVE *D, VA_LIST *Args) {
  UINT64 Value;
  BOOLEAN Negative;
  if (D->Flags & Arg64) {
    INT64 Argument = VA_ARG(*Args, INT64);
    Value = (UINT64)Argument;
    Negative = Argument < 0;
  } else {
    INT32 Argument = VA_ARG(*Args, INT32);
    Value = (UINT64)(INT64)Argument;
    Negative = Argument < 0;
  }
  if (D->Flags & SpaceForSign) {
    D->Prefix = ' ';
  }
  if (D->Flags & ShowSign) {
    D->Prefix = '+';
  }
  if (!(D->Flags & Hex)) {
    if (D->Flags & GroupThousands) {
      D->Grouping = TRUE;
      D->Flags &= ~ZeroFill;
      D->Precision = 1;
    }
    if (Negative) {
      D->Prefix = '-';
      D->Flags |= ShowSign;
      Value = 0 - Value;
    }
  } else if (!(D->Flags & Arg64)) {
    Value = (UINT32)Value;
  }
  CHAR8 *Last = ValueToDigits(D->Work, Value, (D->Flags & Hex) ? 16 : 10);
  UINTN Count = (UINTN)(Last - D->Work);
  if (Value == 0 && D->Precision == 0) {
    Count = 0;
  }
  UINTN Digits = Count % 3;
  D->Digits = Digits != 0 ? 3 - Digits : 0;
  if (D->Grouping && Count > 0) {
    Count += (Count - 1) / 3;
  }
  if (D->Prefix != 0) {
    Count++;
    D->Precision++;
  }
  D->Count = Count;
  D->Flags |= ArgReversed;
  D->ZeroPad = TRUE;
  D->Text = Last;
  if ((D->Flags & (ZeroFill | AlignLeft | HasWidth | HasPrecision)) == (ZeroFill | HasWidth)) {
    D->Precision = D->Width;
  }
}

// The text a directive of type Type stands for, taken from its argument.
static VOID ArgumentText(DIRECTIVE *D, UINTN Type, const UINT8 **Format, UINTN Step, VA_LIST *Args) {
  switch (Type) {
    case 'X':
      D->Flags |= ZeroFill;
      [[fallthrough]];
    case 'x':
      D->Flags |= Hex;
      NumberText(D, Args);
      break;
    case 'p':
      D->Flags = (D->Flags | Hex | ZeroFill | Arg64) & ~(SpaceForSign | ShowSign);
      NumberText(D, Args);
      break;
    case 'd':
      NumberText(D, Args);
      break;
    case 's':
    case 'S':
    case 'a': {
      const VOID *Argument = VA_ARG(*Args, const VOID *);
      if (Argument == NULL) {
        D->Text = mNullString;
      } else {
        D->Text = Argument;
        if (Type != 'a') {
          D->Flags |= ArgUcs2;
        }
      }
      if (!(D->Flags & HasPrecision)) {
        D->Precision = 0;
      }
      break;
    }
    case 'c':
      D->CharText[0] = (CHAR16)(VA_ARG(*Args, UINTN) & 0xFFFF);
      D->Flags |= ArgUcs2;
      if (D->CharText[0] == 0) {
        D->Precision = 0;
      }
      break;
    case 'g': {
      const UINT8 *Guid = VA_ARG(*Args, const UINT8 *);
      if (Guid == NULL) {
        D->Text = mNullGuid;
      } else {
        FormatWithFlags(D->Work, WORK_BUFFER_SIZE, 0, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", LoadU32(Guid),
                        (UINT32)LoadU16(Guid + 4), (UINT32)LoadU16(Guid + 6), (UINT32)Guid[8], (UINT32)Guid[9],
                        (UINT32)Guid[10], (UINT32)Guid[11], (UINT32)Guid[12], (UINT32)Guid[13], (UINT32)Guid[14],
                        (UINT32)Guid[15]);
        D->Text = D->Work;
      }
      break;
    }
    case 't': {
      // Read bytewise: the record may sit at any alignment.
      const UINT8 *Time = VA_ARG(*Args, const UINT8 *);
      if (Time == NULL) {
        D->Text = mNullTime;
      } else {
        FormatWithFlags(D->Work, WORK_BUFFER_SIZE, 0, "%02d/%02d/%04d  %02d:%02d",
                        (UINT32)Time[OFFSET_OF(EFI_TIME, Month)], (UINT32)Time[OFFSET_OF(EFI_TIME, Day)],
                        (UINT32)LoadU16(Time + OFFSET_OF(EFI_TIME, Year)), (UINT32)Time[OFFSET_OF(EFI_TIME, Hour)],
                        (UINT32)Time[OFFSET_OF(EFI_TIME, Minute)]);
        D->Text = D->Work;
      }
      break;
    }
    case 'r': {
      EFI_STATUS Status = VA_ARG(*Args, UINTN);
      const CHAR8 *StatusText = NULL;
      if (Status & MAX_BIT) {
        UINTN Index = Status & ~MAX_BIT;
        if (Index >= 1 && Index <= 33) {
          StatusText = NthStatusText(Index + 5);
        }
      } else if (Status <= 5) {
        StatusText = NthStatusText(Status);
      }
      if (StatusText == NULL) {
        FormatWithFlags(D->Work, WORK_BUFFER_SIZE, 0, "%08X", (UINT32)Status);
        StatusText = D->Work;
      }
      D->Text = StatusText;
      break;
    }
    case '\n':
    case '\r':
      D->Text = LineBreakText(Format, Type, Step);
      break;
    default:
      D->CharText[0] = (CHAR16)Type;
      D->Flags |= ArgUcs2;
      break;
  }
}

// Stores the directive's text with its padding, bounded by End.
static UINT8 *EmitField(UINT8 *Position, const UINT8 *End, DIRECTIVE *D, UINTN OutStep) {
  const UINTN TextStep = (D->Flags & ArgUcs2) ? 2 : 1;
  const UINT8 *Source = (const UINT8 *)D->Text;
  UINTN Count = D->Count;
  if (!(D->Flags & ArgReversed)) {
    const UINTN Limit = (D->Flags & HasPrecision) ? D->Precision : MAX_FIELD;
    Count = 0;
    if (TextStep == 1) {
      while (Count < Limit && Source[Count] != 0) {
        Count++;
      }
    } else {
      while (Count < Limit && LoadU16(Source + 2 * Count) != 0) {
        Count++;
      }
    }
  }
  UINTN Precision = D->Precision < Count ? Count : D->Precision;
  const UINTN Prefix = D->Prefix;
  if ((D->Flags & (HasWidth | AlignLeft)) == HasWidth) {
    Position = FillChars(Position, End, PadLength(D->Width, Precision), ' ', OutStep);
  }
  if (D->ZeroPad) {
    if (Prefix != 0) {
      Position = FillChars(Position, End, 1, Prefix, OutStep);
    }
    Position = FillChars(Position, End, PadLength(Precision, Count), '0', OutStep);
  } else {
    Position = FillChars(Position, End, PadLength(Precision, Count), ' ', OutStep);
    if (Prefix != 0) {
      Position = FillChars(Position, End, 1, Prefix, OutStep);
    }
  }
  UINTN Index = Prefix != 0 ? 1 : 0;
  if (D->Grouping) {
    UINTN Digits = D->Digits;
    while (Index < Count && Position < End) {
      Position = FillChars(Position, End, 1, ReadChar(Source, TextStep), OutStep);
      Source -= TextStep;
      Index++;
      if (++Digits == 3) {
        Digits = 0;
        Index++;
        if (Index < Count) {
          Position = FillChars(Position, End, 1, ',', OutStep);
        }
      }
    }
  } else if (Index < Count) {
    Position = CopyText(Position, End, Source, Count - Index, TextStep, OutStep, (D->Flags & ArgReversed) != 0);
  }
  if ((D->Flags & (HasWidth | AlignLeft)) == (HasWidth | AlignLeft)) {
    Position = FillChars(Position, End, PadLength(D->Width, Precision), ' ', OutStep);
  }
  return Position;
}

UINTN FormatCore(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, VA_LIST ArgList) {
  if (BufferSize == 0 || Buffer == NULL) {
    return 0;
  }
  Flags &= OutputUcs2 | FormatUcs2;
  const UINTN OutStep = (Flags & OutputUcs2) ? 2 : 1;
  const UINTN FormatStep = (Flags & FormatUcs2) ? 2 : 1;
  UINT8 *const Start = (UINT8 *)Buffer;
  UINT8 *Position = Start;
  const UINT8 *const End = Start + (BufferSize - 1) * OutStep;

  static const UINT8 mEmptyFormat[2] = {0, 0};
  const UINT8 *Fmt = Format != NULL ? (const UINT8 *)Format : mEmptyFormat;
  UINTN Character = ReadChar(Fmt, FormatStep);
  // A list of its own that the directive routines can take by address: a
  // parameter of array type (as the host's list is) has decayed to a pointer.
  VA_LIST Args;
  VA_COPY(Args, ArgList);

  while (Character != 0 && Position < End) {
    // A run of plain characters needs none of the directive machinery: one
    // store each, while there is room.
    if (Character != '%' && Character != '\n' && Character != '\r') {
      do {
        Position[0] = (UINT8)Character;
        if (OutStep == 2) {
          Position[1] = (UINT8)(Character >> 8);
        }
        Position += OutStep;
        Fmt += FormatStep;
        Character = ReadChar(Fmt, FormatStep);
      } while (Position < End && Character != 0 && Character != '%' && Character != '\n' && Character != '\r');
      continue;
    }
    DIRECTIVE D;
    D.Flags = Flags;
    D.Width = 0;
    D.Precision = 1;
    D.Prefix = 0;
    D.Count = 0;
    D.Digits = 0;
    D.Grouping = FALSE;
    D.ZeroPad = FALSE;
    D.CharText[0] = 0;
    D.CharText[1] = 0;
    D.Text = D.CharText;
    if (Character == '%') {
      ArgumentText(&D, ParseDirective(&D, &Fmt, FormatStep, &Args), &Fmt, FormatStep, &Args);
    } else {
      D.Text = LineBreakText(&Fmt, Character, FormatStep);
    }
    Position = EmitField(Position, End, &D, OutStep);

    Fmt += FormatStep;
    Character = ReadChar(Fmt, FormatStep);
  }
  VA_END(Args);

  Position[0] = 0;
  if (OutStep == 2) {
    Position[1] = 0;
  }
  return (UINTN)(Position - Start) / OutStep;
}
