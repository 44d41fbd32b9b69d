// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine's cases as one table. Every case runs in all four
// combinations of 8-bit / UCS-2 format text and output, and again at every
// buffer size from 0 to one past its length: the output must be the same
// text cut at BufferSize - 1, terminated, with nothing stored past the bound.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Print/Print.h"

namespace {

using Formatter = std::function<UINTN(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format)>;

// Drives FormatWithFlags from a table of format texts, expected outputs and calls that supply the
// arguments. Format runs one entry into a buffer filled with a marker byte and reports the return
// value, the text found, the terminator and any store past the bound. Two tests run through the
// table, one with a large buffer and one with the small sizes, and compare the outcome with the
// expected text, which AsOutput reduces to low bytes for 8-bit output. Two direct tests cover
// whole UCS-2 characters and a null format.
struct FormatCase {
  const char *Format;
  std::u16string Expected;
  Formatter Run;
};

// The lambda lets one entry run again with other buffers, sizes and widths, with its arguments
// supplied afresh each time. They travel as variadic arguments and must have the type the
// directive reads, hence casts such as (INT64) for %ld and (UINTN) for a * width. __VA_OPT__ drops
// the comma when an entry has no arguments.
#define CASE(Format, Expected, ...)                                    \
  FormatCase {                                                         \
    Format, Expected, [](VOID *B, UINTN N, UINTN F, const VOID *Fmt) { \
      return FormatWithFlags(B, N, F, Fmt __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                  \
  }

const EFI_GUID kGuid = {0x8BFFF2C1, 0x0BB8, 0x47FD, {0x9F, 0x6A, 0xAE, 0xC1, 0x01, 0xAC, 0xBE, 0x6E}};
const EFI_TIME kTime = {2026, 3, 14, 9, 26, 53, 0, 0, 0, 0, 0};
const CHAR16 kWide[] = u"abc";
// The low bytes of these two characters are 0xE9 and 0x2D, which is what 8-bit output must hold.
const CHAR16 kNonAscii[] = u"\u00E9\u4E2D";
const CHAR8 kNarrow[] = "abc";
// The hex escape ends before z, which is no hex digit, so the text is the byte 0xE9 followed by z.
const CHAR8 kHighBytes[] = "\xE9z";

// Precision sets the least number of digits and width then pads the result: %5.3d turns 42 into
// 042 and puts two spaces in front. Grouping switches zero fill off: 1,234,567 has nine
// characters, so %010,d adds one space and no zero. The entries with huge widths or precisions
// expect 255 characters because they count on a buffer of kBigBuffer characters, one of them the
// terminator.
std::vector<FormatCase> Cases() {
  return {
      // Integers: width, flags, precision.
      CASE("%d", u"42", 42),
      CASE("%5d", u"   42", 42),
      CASE("%-5d|", u"42   |", 42),
      CASE("%05d", u"00042", 42),
      CASE("%05d", u"-0042", -42),
      CASE("%+d", u"+42", 42),
      CASE("% d", u" 42", 42),
      CASE("%+ d", u"+42", 42),
      CASE("%5.3d", u"  042", 42),
      CASE("%-08d|", u"42      |", 42),
      CASE("%+05d", u"+0042", 42),
      CASE("%*d", u"    42", (UINTN)6, 42),
      CASE("%.*d", u"0042", (UINTN)4, 42),
      CASE("%.0d", u"", 0),
      CASE("[%5.0d]", u"[     ]", 0),
      CASE("%.d", u"0", 0),
      CASE("%d", u"-2147483648", (INT32)0x80000000),
      CASE("%ld", u"-9223372036854775808", (INT64)0x8000000000000000LL),
      CASE("%lld", u"18446744073", (INT64)18446744073LL),
      // Decimal digits on both sides of the 32-bit boundary and at the 64-bit ends.
      CASE("%d", u"2147483647", 2147483647),
      CASE("%ld", u"4294967295", (INT64)4294967295LL),
      CASE("%ld", u"4294967296", (INT64)4294967296LL),
      CASE("%ld", u"9223372036854775807", (INT64)0x7FFFFFFFFFFFFFFFLL),
      CASE("%Ld", u"1", (INT64)1),
      // Grouping.
      CASE("%,d", u"1,234,567", 1234567),
      CASE("%,d", u"-1,234", -1234),
      CASE("%,d", u"123", 123),
      CASE("%,d", u"0", 0),
      CASE("%010,d", u" 1,234,567", 1234567),
      CASE("%8,d", u" 123,456", 123456),  // a digit count that is a multiple of three
      CASE("%,.8d", u"1,234", 1234),
      CASE("%,ld", u"-9,223,372,036,854,775,808", (INT64)0x8000000000000000LL),
      // Hexadecimal and pointers.
      CASE("%x", u"FF", 255),
      CASE("%8x", u"      FF", 255),
      CASE("%8X", u"000000FF", 255),
      CASE("%08x", u"000000FF", 255),
      CASE("%x", u"FFFFFFFF", -1),
      CASE("%lx", u"FFFFFFFFFFFFFFFF", (INT64)-1),
      CASE("% x", u" FF", 255),
      CASE("%,x", u"12345", 0x12345),
      CASE("%p", u"1234", (VOID *)0x1234),
      CASE("%16p", u"0000000000001234", (VOID *)0x1234),
      CASE("%+ p", u"1234", (VOID *)0x1234),
      // Strings and characters.
      CASE("%s", u"abc", kWide),
      CASE("%S", u"abc", kWide),
      CASE("%a", u"abc", kNarrow),
      CASE("%6s", u"   abc", kWide),
      CASE("%-6s|", u"abc   |", kWide),
      CASE("%.6s", u"   abc", kWide),
      CASE("%.2a", u"ab", kNarrow),
      CASE("%,s", u"abc", kWide),
      CASE("%s", u"<null string>", (const CHAR16 *)NULL),
      CASE("%a", u"<null string>", (const CHAR8 *)NULL),
      CASE("%c", u"A", (UINTN)'A'),
      CASE("%3c", u"  A", (UINTN)'A'),
      CASE("[%c]", u"[]", (UINTN)0),
      CASE("%c", u"B", (UINTN)0x10042),
      // GUIDs, times, status codes.
      CASE("%g", u"8BFFF2C1-0BB8-47FD-9F6A-AEC101ACBE6E", &kGuid),
      CASE("%g", u"<null guid>", (const EFI_GUID *)NULL),
      CASE("%40g|", u"    8BFFF2C1-0BB8-47FD-9F6A-AEC101ACBE6E|", &kGuid),
      CASE("%t", u"03/14/2026  09:26", &kTime),
      CASE("%t", u"<null time>", (const EFI_TIME *)NULL),
      CASE("%r", u"Success", EFI_SUCCESS),
      CASE("%r", u"Not Found", EFI_NOT_FOUND),
      CASE("%r", u"Load Error", EFI_LOAD_ERROR),
      CASE("%r", u"Compromised Data", EFI_COMPROMISED_DATA),
      CASE("%r", u"Reserved (29)", ENCODE_ERROR(29)),
      CASE("%r", u"Warning Stale Data", EFI_WARN_STALE_DATA),
      CASE("%r", u"00000006", (EFI_STATUS)6),
      CASE("%r", u"00000022", ENCODE_ERROR(34)),
      CASE("%r", u"00000000", (EFI_STATUS)MAX_BIT),
      CASE("%r", u"00000001", ENCODE_WARNING(0x100000001ULL)),
      CASE("%-10r|", u"Success   |", EFI_SUCCESS),
      // Line breaks.
      CASE("a\nb", u"a\r\nb"),
      CASE("a\n\rb", u"a\r\nb"),
      CASE("a\r\nb", u"a\r\nb"),
      CASE("a\rb", u"a\rb"),
      CASE("a\n\nb", u"a\r\n\r\nb"),
      CASE("%\n", u"\r\n"),
      CASE("%\r\n|", u"\r\n|"),
      // Unrecognised and incomplete directives.
      CASE("%%", u"%"),
      CASE("%5%", u"    %"),
      CASE("%q", u"q"),
      CASE("%i", u"i"),
      CASE("%#x", u"#x"),
      CASE("abc%", u"abc"),
      CASE("abc%5", u"abc     "),
      CASE("abc%-", u"abc"),
      // Out-of-range widths only pad up to the bound.
      CASE("%99999999999999999999999d", std::u16string(255, u' '), 1),
      CASE("%*d", std::u16string(255, u' '), ~(UINTN)0, 42),
      CASE("%.*d", std::u16string(255, u'0'), ~(UINTN)0 >> 1, 42),
      // A mixed line.
      CASE("Item %3d: %-6a|%08X|%r\n", u"Item   7: abc   |0000BEEF|Not Ready\r\n", 7, kNarrow, 0xBEEF, EFI_NOT_READY),
      // Text outside ASCII: UCS-2 keeps it, 8-bit output keeps the low byte.
      CASE("%s", u"\u00E9\u4E2D", kNonAscii),
      CASE("%a", u"\u00E9z", kHighBytes),
  };
}

std::u16string Widen(const char *Text) {
  std::u16string Out;
  for (; *Text != 0; Text++) {
    // The cast keeps a byte above 0x7F from being sign-extended to 0xFFxx where char is signed.
    Out.push_back((unsigned char)*Text);
  }
  return Out;
}

// What the engine stores for Expected in the given output width.
std::u16string AsOutput(const std::u16string &Expected, bool Ucs2Out) {
  if (Ucs2Out) {
    return Expected;
  }
  std::u16string Narrow;
  for (char16_t C : Expected) {
    Narrow.push_back(C & 0xFF);
  }
  return Narrow;
}

// Counted in characters with the terminator included. The 255-character texts in the table depend
// on this value, so the two must change together.
constexpr UINTN kBigBuffer = 256;
// Not zero, so that a buffer the engine left untouched is not taken for a terminated empty text.
constexpr unsigned char kCanary = 0xA5;

struct Outcome {
  UINTN Returned;
  std::u16string Text;  // up to the terminator, or empty when none was stored
  // Tells an empty but terminated text from a buffer in which no zero was found.
  bool Terminated;
  bool StoredPastBound;
};

// Runs one entry in the given widths. BufferSize counts characters of the output width, so the
// number of bytes it stands for depends on Step.
Outcome Format(const FormatCase &Case, bool Ucs2Format, bool Ucs2Out, UINTN BufferSize) {
  const UINTN Step = Ucs2Out ? 2 : 1;
  // Eight spare characters behind the bound catch an overrun. They also give the engine a real
  // buffer when BufferSize is 0.
  std::vector<unsigned char> Bytes((BufferSize + 8) * Step, kCanary);
  std::u16string Wide = Widen(Case.Format);
  std::string Narrow(Case.Format);
  const VOID *Fmt = Ucs2Format ? (const VOID *)Wide.c_str() : (const VOID *)Narrow.c_str();
  UINTN Flags = (Ucs2Format ? FormatUcs2 : 0) | (Ucs2Out ? OutputUcs2 : 0);
  // The call is the first initialiser, so the buffer has been written before the loops below look
  // at it.
  Outcome R{Case.Run(Bytes.data(), BufferSize, Flags, Fmt), {}, false, false};
  for (UINTN I = 0; I < BufferSize; I++) {
    // Joins two bytes with the low one first, as CHAR16 lies in memory on a little-endian machine.
    // Working on bytes lets one buffer type serve both widths.
    char16_t C = Ucs2Out ? (char16_t)(Bytes[2 * I] | (Bytes[2 * I + 1] << 8)) : Bytes[I];
    if (C == 0) {
      R.Terminated = true;
      break;
    }
    R.Text.push_back(C);
  }
  for (UINTN I = BufferSize * Step; I < Bytes.size(); I++) {
    // One changed byte behind the bound is enough, and |= keeps the flag set while the rest is
    // checked.
    R.StoredPastBound |= Bytes[I] != kCanary;
  }
  return R;
}

std::string Describe(const FormatCase &Case, bool Ucs2Format, bool Ucs2Out, UINTN Size) {
  return std::string("format \"") + Case.Format + "\" " + (Ucs2Format ? "UCS-2" : "8-bit") + " -> " +
         (Ucs2Out ? "UCS-2" : "8-bit") + ", buffer " + std::to_string(Size);
}

TEST(FormatCore, EveryCaseInAllFourWidths) {
  for (const FormatCase &Case : Cases()) {
    for (int Combination = 0; Combination < 4; Combination++) {
      // Bit 0 selects the width of the format text and bit 1 that of the output, so 0 to 3 covers
      // the four pairs.
      bool Ucs2Format = Combination & 1, Ucs2Out = Combination & 2;
      Outcome R = Format(Case, Ucs2Format, Ucs2Out, kBigBuffer);
      std::u16string Want = AsOutput(Case.Expected, Ucs2Out);
      // Failures below carry this text, without which they would not tell which entry and widths
      // they belong to.
      SCOPED_TRACE(Describe(Case, Ucs2Format, Ucs2Out, kBigBuffer));
      EXPECT_TRUE(R.Terminated);
      EXPECT_EQ(R.Text, Want);
      // The returned count is in characters, not bytes, and leaves out the terminator.
      EXPECT_EQ(R.Returned, Want.size());
      EXPECT_FALSE(R.StoredPastBound);
    }
  }
}

TEST(FormatCore, CutAtEveryBufferSizeAndTerminated) {
  for (const FormatCase &Case : Cases()) {
    if (Case.Expected.size() >= kBigBuffer - 1) {
      continue;  // already cut at the bound above
    }
    for (int Combination = 0; Combination < 4; Combination++) {
      bool Ucs2Format = Combination & 1, Ucs2Out = Combination & 2;
      std::u16string Want = AsOutput(Case.Expected, Ucs2Out);
      // For the text 42 the sizes 0 to 3 are tried: 0 stores nothing, 1 leaves an empty text, 2
      // leaves 4, and 3 holds the whole text.
      for (UINTN Size = 0; Size <= Want.size() + 1; Size++) {
        SCOPED_TRACE(Describe(Case, Ucs2Format, Ucs2Out, Size));
        Outcome R = Format(Case, Ucs2Format, Ucs2Out, Size);
        EXPECT_FALSE(R.StoredPastBound);
        // Handled apart because Size is unsigned, so Size - 1 would wrap to a huge number. Without
        // room there is no terminator to expect either.
        if (Size == 0) {
          EXPECT_EQ(R.Returned, 0u);
          EXPECT_FALSE(R.Terminated);
          continue;
        }
        UINTN Kept = std::min<UINTN>(Want.size(), Size - 1);
        EXPECT_TRUE(R.Terminated);
        EXPECT_EQ(R.Text, Want.substr(0, Kept));
        EXPECT_EQ(R.Returned, Kept);
      }
    }
  }
}

TEST(FormatCore, Ucs2FormatCharactersStayWhole) {
  CHAR16 Out[16];
  // The outer characters come from the format text and the middle one from %c, so both paths are
  // seen to keep the high byte. The size of 16 is in characters.
  EXPECT_EQ(FormatWithFlags(Out, 16, FormatUcs2 | OutputUcs2, u"\u2500%c\u2502", (UINTN)0x250C), 3u);
  EXPECT_EQ(std::u16string(Out), u"\u2500\u250C\u2502");
  CHAR8 Narrow[16];
  // Without OutputUcs2 the low byte of U+2541 is stored, which is 0x41.
  EXPECT_EQ(FormatWithFlags(Narrow, 16, FormatUcs2, u"\u2541x"), 2u);
  EXPECT_EQ(std::string(Narrow), "\x41x");
}

TEST(FormatCore, NullFormatGivesEmptyText) {
  CHAR8 Out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(FormatWithFlags(Out, 4, 0, NULL), 0u);
  // The buffer was filled with x, so a zero here shows that the terminator is stored even without
  // a format.
  EXPECT_EQ(Out[0], 0);
}

}  // namespace
