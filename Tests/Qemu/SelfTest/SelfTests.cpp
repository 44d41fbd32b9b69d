// SPDX-License-Identifier: BSD-2-Clause-Patent
// The self-test tables and the one routine every vector goes through. The
// code is driver code (no C library, no host types), so the same file builds
// into the EFI test image and into the host program that gives the results to
// compare with.
#include "SelfTests.h"

#include "BaseMemory/BaseMemory.h"
#include "Bvdt/BvdtReader.h"
#include "DecimalText.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Print/Print.h"
#include "S3BootScript/ScriptTable.h"
#include "UpdateFile/UpdateFile.h"

namespace {

// Runs tables of fixed vectors through the text formatter, the BVDT reader, the update-image check
// and the boot-script recorder. Each table routine calls the code under test, renders its status,
// sizes or output into a bounded TEXT and hands that to CheckResult with the expected text.
// CheckResult counts failures and calls the report callback. Equality of text is the one pass
// criterion, so further findings, such as a wrong count, are written into the text to make it
// differ. RunSelfTests sets the shared callback and counter before the first table runs.
SELF_TEST_REPORT mReport;
UINTN mFailures;

// Results are built as 8-bit text without the engine under test.
struct TEXT {
  CHAR8 Chars[160];
  UINTN Length;
};

VOID Clear(TEXT *T) {
  T->Length = 0;
  T->Chars[0] = 0;
}

VOID AddChar(TEXT *T, CHAR8 C) {
  // One place is kept for the terminator: after 159 characters the rest is dropped and the string
  // stays terminated.
  if (T->Length + 1 < sizeof(T->Chars)) {
    T->Chars[T->Length++] = C;
    T->Chars[T->Length] = 0;
  }
}

VOID AddText(TEXT *T, const CHAR8 *S) {
  while (*S != 0) {
    AddChar(T, *S++);
  }
}

// Digits go out from the highest nibble down, with leading zeros, and bits above the requested
// width are dropped: 0x1F with 4 digits gives 001F.
VOID AddHex(TEXT *T, UINT64 Value, UINTN Digits) {
  static const CHAR8 kDigits[] = "0123456789ABCDEF";
  for (UINTN I = Digits; I > 0; I--) {
    AddChar(T, kDigits[(Value >> (4 * (I - 1))) & 0xF]);
  }
}

VOID AddDecimal(TEXT *T, UINT64 Value) {
  CHAR8 Digits[DECIMAL_TEXT_SIZE];
  DecimalText(Value, Digits);
  AddText(T, Digits);
}

// UCS-2 text as 8-bit text: ASCII as it is, everything else as \uXXXX.
VOID AddUcs2(TEXT *T, const CHAR16 *S) {
  for (; *S != 0; S++) {
    if (*S >= 0x20 && *S < 0x7F) {
      AddChar(T, (CHAR8)*S);
    } else {
      AddText(T, "\\u");
      AddHex(T, *S, 4);
    }
  }
}

// Sizes are compared first, so the byte comparison runs only on strings of equal size and cannot
// read past the shorter one.
BOOLEAN SameText(const CHAR8 *A, const CHAR8 *B) {
  return AsciiSize(A) == AsciiSize(B) && MemCompare(A, B, AsciiSize(A)) == 0;
}

// The one checking routine: a vector passes when its result text is the expected one.
VOID CheckResult(const CHAR8 *Name, const TEXT *Result, const CHAR8 *Expected) {
  BOOLEAN Passed = SameText(Result->Chars, Expected);
  if (!Passed) {
    mFailures++;
  }
  mReport(Passed, Name, Result->Chars);
}

// Name of a vector: table, row, variant.
const CHAR8 *VectorName(TEXT *Name, const CHAR8 *Table, const CHAR8 *Row, const CHAR8 *Variant) {
  // The pointer returned lies inside Name, so it lasts only as long as the caller's TEXT, which
  // must not be the one holding the result.
  Clear(Name);
  AddText(Name, Table);
  AddChar(Name, '.');
  AddText(Name, Row);
  if (Variant != nullptr) {
    AddChar(Name, '.');
    AddText(Name, Variant);
  }
  return Name->Chars;
}

// ---- the format engine ----------------------------------------------------

enum ARG_KIND { ArgNone, ArgInt32, ArgInt64, ArgAscii, ArgUcs2, ArgStar, ArgChar, ArgGuid, ArgStatus };

struct FORMAT_VECTOR {
  const CHAR8 *Name;
  const CHAR8 *Format;
  ARG_KIND Kind;
  // Kind decides what A and B mean: two numbers, two characters, a width and its value for
  // ArgStar, or a status in A alone. The text and GUID kinds ignore both and use fixed arguments.
  INT64 A;
  INT64 B;
  UINTN Capacity;  // characters, terminator included
  const CHAR8 *Expected;
};

const EFI_GUID kGuid = {0x3B4D9B23, 0x95AC, 0x44F6, {0x9F, 0xCD, 0x0E, 0x95, 0x94, 0x58, 0x6C, 0x72}};

// RunFormatTable uses arrays of 64 characters, so a format with its terminator, and a row's
// Capacity, must not exceed 64. Capacity counts the terminator: "truncated" has 6, which leaves
// room for 12345 out of 1234567.
const FORMAT_VECTOR kFormatVectors[] = {
    {"plain", "BIOS Flash Update", ArgNone, 0, 0, 64, "BIOS Flash Update"},
    {"percent", "100%%", ArgNone, 0, 0, 64, "100%"},
    {"decimal", "%d %d", ArgInt32, 42, -42, 64, "42 -42"},
    {"int32-extremes", "%d %d", ArgInt32, 2147483647, -2147483647 - 1, 64, "2147483647 -2147483648"},
    {"width", "[%5d][%-5d]", ArgInt32, 42, 42, 64, "[   42][42   ]"},
    {"zero-fill", "%05d %05d", ArgInt32, 42, -42, 64, "00042 -0042"},
    {"signs", "%+d % d", ArgInt32, 7, 7, 64, "+7  7"},
    {"grouped", "%,d %,d", ArgInt32, 1234567, -1000, 64, "1,234,567 -1,000"},
    {"hex", "%x %X", ArgInt32, 0xBEEF, 0xBEEF, 64, "BEEF BEEF"},  // the engine writes capitals for both
    {"hex-width", "%08X|%-6x|", ArgInt32, 0x1F, 0x1F, 64, "0000001F|1F    |"},
    {"int64", "%ld %ld", ArgInt64, 1234567890123LL, -9000000000LL, 64, "1234567890123 -9000000000"},
    {"int64-hex", "%016lX %lx", ArgInt64, 0x0123456789ABCDEFLL, -1, 64, "0123456789ABCDEF FFFFFFFFFFFFFFFF"},
    {"star-width", "[%*d]", ArgStar, 6, 42, 64, "[    42]"},
    {"ascii", "[%a] [%8a] [%-8a]", ArgAscii, 0, 0, 64, "[Tavro] [   Tavro] [Tavro   ]"},
    {"ascii-precision", "[%.3a]", ArgAscii, 0, 0, 64, "[Tav]"},
    {"ucs2", "[%s] [%7s] [%.2s]", ArgUcs2, 0, 0, 64, "[Flash] [  Flash] [Fl]"},
    {"char", "%c%c", ArgChar, 'Y', 'n', 64, "Yn"},
    {"guid", "%g", ArgGuid, 0, 0, 64, "3B4D9B23-95AC-44F6-9FCD-0E9594586C72"},
    {"status", "%r", ArgStatus, (INT64)ENCODE_ERROR(14), 0, 64, "Not Found"},
    {"truncated", "%d", ArgInt32, 1234567, 0, 6, "12345"},
    {"one-character", "%a", ArgAscii, 0, 0, 1, ""},
};

// The casts choose the argument type each conversion is tested with: INT32 for %d, INT64 for %ld,
// UINTN for a character or a star width. A kind passes the same number of arguments for each of
// its rows, so a format may use fewer, as "truncated" does with B.
UINTN FormatVector(VOID *Buffer, UINTN Capacity, UINTN Flags, const VOID *Format, const FORMAT_VECTOR &V) {
  switch (V.Kind) {
    case ArgNone:
      return FormatWithFlags(Buffer, Capacity, Flags, Format);
    case ArgInt32:
    case ArgChar:
      return V.Kind == ArgChar ? FormatWithFlags(Buffer, Capacity, Flags, Format, (UINTN)V.A, (UINTN)V.B)
                               : FormatWithFlags(Buffer, Capacity, Flags, Format, (INT32)V.A, (INT32)V.B);
    case ArgInt64:
      return FormatWithFlags(Buffer, Capacity, Flags, Format, (INT64)V.A, (INT64)V.B);
    case ArgAscii:
      return FormatWithFlags(Buffer, Capacity, Flags, Format, "Tavro", "Tavro", "Tavro");
    case ArgUcs2:
      return FormatWithFlags(Buffer, Capacity, Flags, Format, u"Flash", u"Flash", u"Flash");
    case ArgStar:
      return FormatWithFlags(Buffer, Capacity, Flags, Format, (UINTN)V.A, (INT32)V.B);
    case ArgGuid:
      return FormatWithFlags(Buffer, Capacity, Flags, Format, &kGuid);
    case ArgStatus:
      return FormatWithFlags(Buffer, Capacity, Flags, Format, (EFI_STATUS)V.A);
  }
  return 0;
}

VOID RunFormatTable(VOID) {
  // Every combination of 8-bit or UCS-2 format text and 8-bit or UCS-2 output.
  static const struct {
    const CHAR8 *Name;
    UINTN Flags;
  } kWidths[] = {{"a-to-a", 0}, {"a-to-u", OutputUcs2}, {"u-to-a", FormatUcs2}, {"u-to-u", FormatUcs2 | OutputUcs2}};
  for (const FORMAT_VECTOR &V : kFormatVectors) {
    CHAR16 WideFormat[64];
    AsciiToUcs2(V.Format, WideFormat);
    for (const auto &Width : kWidths) {
      union {
        CHAR8 Narrow[64];
        CHAR16 Wide[64];
      } Out;
      // The fill marks the buffer so that a write just past the capacity shows. With capacity 6,
      // element 6 must still be 0x5A, or 0x5A5A when seen as UCS-2; with capacity 64 there is no
      // such element to look at.
      MemFill(&Out, sizeof(Out), 0x5A);
      const VOID *Format = (Width.Flags & FormatUcs2) ? (const VOID *)WideFormat : (const VOID *)V.Format;
      UINTN Count = FormatVector(&Out, V.Capacity, Width.Flags, Format, V);
      TEXT Result, Name;
      Clear(&Result);
      if (Width.Flags & OutputUcs2) {
        AddUcs2(&Result, Out.Wide);
      } else {
        AddText(&Result, Out.Narrow);
      }
      // The count returned must be what was stored, and nothing past the capacity touched.
      BOOLEAN Untouched = (Width.Flags & OutputUcs2) ? (V.Capacity >= 64 || Out.Wide[V.Capacity] == 0x5A5A)
                                                     : (V.Capacity >= 64 || Out.Narrow[V.Capacity] == 0x5A);
      // The remark becomes part of the result text, so a vector with the right characters but a
      // wrong count still fails the comparison, and the report line says why.
      if (Count != Result.Length || !Untouched) {
        AddText(&Result, " (count ");
        AddDecimal(&Result, Count);
        AddText(&Result, Untouched ? ")" : ", wrote past the buffer)");
      }
      CheckResult(VectorName(&Name, "format", V.Name, Width.Name), &Result, V.Expected);
    }
  }
}

// ---- the BVDT reader on the build's default table --------------------------

struct BVDT_VECTOR {
  const CHAR8 *Name;
  INT32 Type;
  // In characters, terminator included; it may not exceed the 32 of the buffer in RunBvdtTable.
  UINTN Capacity;
  const CHAR8 *Expected;  // "status size text"
};

// Sizes count the terminator: "Tavro" needs 6, so capacity 6 succeeds, while 5 expects status 05,
// the needed size 6 and no text. The unknown type expects the size passed in, 32, to come back
// unchanged. The texts must match the table that the build supplies.
const BVDT_VECTOR kBvdtVectors[] = {
    {"build-date", BvdtBuildDate, 32, "00 11 03/14/2026"},
    {"build-time", BvdtBuildTime, 32, "00 9 09:26:53"},
    {"bios-version", BvdtBiosVersion, 32, "00 6 11.16"},
    {"product-name", BvdtProductName, 32, "00 6 Tavro"},
    {"ccb-version", BvdtCcbVersion, 32, "00 9 05.04.07"},
    {"bios-version-ex", BvdtBiosVersionEx, 32, "00 11 11.16.0042"},
    {"product-name-ex", BvdtProductNameEx, 32, "00 18 Tavro Workstation"},
    {"ccb-version-ex", BvdtCcbVersionEx, 32, "00 11 05.04.07.3"},
    {"release-date", BvdtReleaseDate, 32, "00 11 04/02/2026"},
    {"too-small", BvdtProductName, 5, "05 6 "},
    {"exact", BvdtProductName, 6, "00 6 Tavro"},
    {"unknown-type", 9, 32, "02 32 "},
};

VOID RunBvdtTable(VOID) {
  for (const BVDT_VECTOR &V : kBvdtVectors) {
    CHAR16 Buffer[32];
    // Zeroed so that a call which stores nothing reads back as empty text, as the two failing rows
    // expect.
    MemZero(Buffer, sizeof(Buffer));
    UINTN Size = V.Capacity;
    EFI_STATUS Status = GetBvdtInfo(V.Type, &Size, Buffer);
    TEXT Result, Name;
    Clear(&Result);
    // Only the low byte is shown, which leaves out the error bit: EFI_BUFFER_TOO_SMALL appears as
    // 05.
    AddHex(&Result, Status & 0xFF, 2);
    AddChar(&Result, ' ');
    AddDecimal(&Result, Size);
    AddChar(&Result, ' ');
    AddUcs2(&Result, Buffer);
    CheckResult(VectorName(&Name, "bvdt", V.Name, nullptr), &Result, V.Expected);
  }
}

// ---- update-image validation -------------------------------------------------

struct IMAGE_VECTOR {
  const CHAR8 *Name;
  UINTN BufferSize;
  UINTN ImageAt;  // where the headers are written; past BufferSize: none
  UINT16 Magic;
  UINT16 Subsystem;
  UINTN StrayMzAt;        // a lone "MZ" whose header offset leads outside; past BufferSize: none
  const CHAR8 *Expected;  // "status offset size"
};

// The largest UINTN is below no BufferSize, so the tests in RunImageTable skip writing that
// header.
constexpr UINTN kNone = ~(UINTN)0;
constexpr UINT32 kPeOffset = 0x40;
// 0x40 + 0x5E is 0x9E, or 158 bytes, the size "headers-fit-exactly" expects behind offset 256. One
// byte less cuts the subsystem field in half.
constexpr UINTN kHeaderBytes = kPeOffset + 0x5E;  // through the subsystem field

// An expected size runs from the headers found to the end of the buffer: headers at 0x33 in 0x400
// bytes give offset 51 and size 1024 - 51 = 973.
const IMAGE_VECTOR kImageVectors[] = {
    {"pe32plus-at-start", 0x400, 0, 0x20B, 10, kNone, "00 0 1024"},
    {"pe32-at-start", 0x400, 0, 0x10B, 10, kNone, "00 0 1024"},
    {"behind-0x200", 0x400, 0x200, 0x20B, 10, kNone, "00 512 512"},
    {"driver-refused", 0x400, 0, 0x20B, 11, kNone, "0E - -"},
    {"bad-magic", 0x400, 0, 0x30B, 10, kNone, "0E - -"},
    {"stray-mz-first", 0x400, 0x100, 0x20B, 10, 0x10, "00 256 768"},
    {"headers-fit-exactly", 0x100 + kHeaderBytes, 0x100, 0x20B, 10, kNone, "00 256 158"},
    {"subsystem-cut-off", 0x100 + kHeaderBytes - 1, 0x100, 0x20B, 10, kNone, "0E - -"},
    {"odd-offset", 0x400, 0x33, 0x20B, 10, kNone, "00 51 973"},
    {"empty", 0, kNone, 0, 0, kNone, "0E - -"},
};

VOID RunImageTable(VOID) {
  static UINT8 Buffer[0x400];
  for (const IMAGE_VECTOR &V : kImageVectors) {
    // The static buffer is shared by the rows, so it is refilled for each one; headers left by an
    // earlier row could otherwise be found.
    MemFill(Buffer, sizeof(Buffer), 0xCC);
    if (V.StrayMzAt < V.BufferSize) {
      Buffer[V.StrayMzAt] = 'M';
      Buffer[V.StrayMzAt + 1] = 'Z';
      // The header offset points far beyond the buffer, so this "MZ" has to be passed over. In the
      // row that uses it the store ends at 0x53, short of the real headers at 0x100.
      StoreU64(&Buffer[V.StrayMzAt + 0x3C], 0x7FFFFFF0);
    }
    if (V.ImageAt < V.BufferSize) {
      UINT8 *P = &Buffer[V.ImageAt];
      P[0] = 'M';
      P[1] = 'Z';
      UINT8 Offset[4] = {(UINT8)kPeOffset, 0, 0, 0};
      MemCopy(P + 0x3C, Offset, 4);
      MemCopy(P + kPeOffset, "PE\0\0", 4);
      UINT8 Magic[2] = {(UINT8)V.Magic, (UINT8)(V.Magic >> 8)};
      MemCopy(P + kPeOffset + 0x18, Magic, 2);
      UINT8 Subsystem[2] = {(UINT8)V.Subsystem, (UINT8)(V.Subsystem >> 8)};
      // The last byte of the subsystem may lie past the buffer: then it is not written.
      UINTN Room = V.BufferSize - (V.ImageAt + kPeOffset + 0x5C);
      // In "subsystem-cut-off" the buffer ends at 0x19D and the field starts at 0x19C, so Room is
      // 1 and only the low byte is written. A row with headers needs ImageAt + 0x9C within
      // BufferSize, since the unsigned subtraction would wrap otherwise.
      MemCopy(P + kPeOffset + 0x5C, Subsystem, Room < 2 ? Room : 2);
    }
    VOID *Image = Buffer;
    UINTN Size = V.BufferSize;
    EFI_STATUS Status = ValidateUpdateImage(&Image, &Size);
    TEXT Result, Name;
    Clear(&Result);
    AddHex(&Result, Status & 0xFF, 2);
    // Success is shown as the offset into Buffer and the size; a refusal matches its row only if
    // both outputs still hold what was passed in.
    if (Status == EFI_SUCCESS) {
      AddChar(&Result, ' ');
      AddDecimal(&Result, (UINT64)((UINT8 *)Image - Buffer));
      AddChar(&Result, ' ');
      AddDecimal(&Result, Size);
    } else if (Image == Buffer && Size == V.BufferSize) {
      AddText(&Result, " - -");
    } else {
      AddText(&Result, " outputs written on a refusal");
    }
    CheckResult(VectorName(&Name, "validate", V.Name, nullptr), &Result, V.Expected);
  }
}

// ---- boot-script entries -----------------------------------------------------

struct SCRIPT_VECTOR {
  const CHAR8 *Name;
  UINT32 Width;  // 0..3: 8, 16, 32, 64 bits
  UINT64 Address;
  UINTN Count;
  // Count elements of 1 << Width bytes are described here, so Count << Width may not exceed 16;
  // "dword-pair" uses 2 << 2 = 8.
  UINT8 Data[16];
  const CHAR8 *Expected;  // status, then the entry's bytes
};

// After the status come the opcode bytes 02 00, a length byte, then width, count and address with
// the low byte first, and last the data. The length covers the whole entry: 19 fixed bytes and 8
// of data give 0x1B for "dword-pair".
const SCRIPT_VECTOR kScriptVectors[] = {
    {"byte", 0, 0xFED1F800, 1, {0xA5}, "00 020014 00000000 01000000 00F8D1FE00000000 A5"},
    {"word", 1, 0x4E003894, 1, {0x06, 0x06}, "00 020015 01000000 01000000 9438004E00000000 0606"},
    {"dword-pair",
     2,
     0x4E003898,
     2,
     {0x9F, 0xD8, 0x03, 0x02, 0x05, 0x06, 0x01, 0x0B},
     "00 02001B 02000000 02000000 9838004E00000000 9FD803020506010B"},
    {"qword",
     3,
     0x1234567890ABCDEFULL,
     1,
     {1, 2, 3, 4, 5, 6, 7, 8},
     "00 02001B 03000000 01000000 EFCDAB9078563412 0102030405060708"},
};

VOID RunScriptTable(VOID) {
  // The vectors append to one record in turn, so the later ones also test adding to a script that
  // already has entries.
  static BOOT_SCRIPT_STATE Record;
  MemZero(&Record, sizeof(Record));
  for (const SCRIPT_VECTOR &V : kScriptVectors) {
    // An empty record has no table header yet, so the first entry is looked for right behind the
    // header; later ones start at the old ScriptLength.
    UINT32 Before = Record.ScriptLength == 0 ? (UINT32)sizeof(BOOT_SCRIPT_TABLE_HEADER) : Record.ScriptLength;
    EFI_STATUS Status = RecordMemWriteTo(&Record, 0, V.Width, V.Address, V.Count, V.Data);
    TEXT Result, Name;
    Clear(&Result);
    AddHex(&Result, Status & 0xFF, 2);
    AddChar(&Result, ' ');
    if (Status == EFI_SUCCESS && Record.ScriptBase != 0) {
      const UINT8 *Entry = (const UINT8 *)(UINTN)Record.ScriptBase + Before;
      for (UINT32 I = 0; I < Record.ScriptLength - Before; I++) {
        AddHex(&Result, Entry[I], 2);
      }
    }
    // The expected texts are spaced for reading; the comparison is not.
    TEXT Expected;
    Clear(&Expected);
    for (const CHAR8 *P = V.Expected; *P != 0; P++) {
      // Only the space at index 2, behind the two status digits, is kept, because the result has
      // one there too: "00 020014 00000000" becomes "00 02001400000000".
      if (*P != ' ' || P - V.Expected == 2) {
        AddChar(&Expected, *P);
      }
    }
    CheckResult(VectorName(&Name, "boot-script", V.Name, nullptr), &Result, Expected.Chars);
  }
  // The pages are released only after the last vector, as each result is read straight from them;
  // a base of 0 means there are none.
  if (Record.ScriptBase != 0) {
    gBootServices->FreePages(Record.ScriptBase, Record.ScriptPages);
  }
}

}  // namespace

// The caller must have set up the firmware service tables first, since RunScriptTable frees its
// pages through gBootServices. Resetting the counter keeps a second run's result independent of
// the first.
UINTN RunSelfTests(SELF_TEST_REPORT Report) {
  mReport = Report;
  mFailures = 0;
  RunFormatTable();
  RunBvdtTable();
  RunImageTable();
  RunScriptTable();
  return mFailures;
}
