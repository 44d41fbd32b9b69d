// SPDX-License-Identifier: BSD-2-Clause-Patent
// GetBvdtInfo against tables placed in the emulated flash: every item type,
// the size protocol, the date and range rules and the extension-area search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bvdt/BvdtReader.h"
#include "BvdtTableBuilder.h"

namespace {

// Calls GetBvdtInfo on table images placed in the flash window, with Read turning each call into a
// Reading that holds status, size, text and whether the buffer was written. The window is shared
// by the whole process, so a test resets it or installs a table before reading. Most rules are
// rows of ItemCases, run by a single loop; the size protocol and bad arguments have tests of their
// own. The date decoder and the range check are also called directly, without flash.
struct Reading {
  EFI_STATUS Status;
  UINTN Size;
  std::u16string Text;
  bool BufferTouched;
};

// Capacity is only what the reader is told; the real buffer stays at 64 characters, so Capacity
// should not exceed that. Size goes in as the capacity and comes back as whatever the reader left
// there.
Reading Read(INT32 Type, UINTN Capacity = 32) {
  std::vector<CHAR16> Buffer(64, u'#');
  Reading R{0, Capacity, {}, false};
  R.Status = GetBvdtInfo(Type, &R.Size, Buffer.data());
  // Text ends at a terminator or at the first untouched '#', so the tables' texts must not contain
  // '#'.
  for (UINTN I = 0; I < Buffer.size() && Buffer[I] != 0 && Buffer[I] != u'#'; I++) {
    R.Text.push_back(Buffer[I]);
  }
  for (CHAR16 C : Buffer) {
    // A lone terminator counts as a touch, so a successful read of an empty text sets this as
    // well.
    R.BufferTouched |= C != u'#';
  }
  return R;
}

// One character per byte; it serves only the ASCII texts of the default table, where the sign of
// char makes no difference.
std::u16string Widen(const std::string &S) { return std::u16string(S.begin(), S.end()); }

TEST(GetBvdtInfo, DefaultTableOfTheEmulatedFlash) {
  // Resetting brings back the default table, whatever an earlier test installed.
  emu::FlashWindow::Get().Reset();
  const std::pair<INT32, const char *> Expected[] = {
      {BvdtBuildDate, "03/14/2026"},
      {BvdtBuildTime, "09:26:53"},
      {BvdtBiosVersion, "11.16"},
      {BvdtProductName, "Tavro"},
      {BvdtCcbVersion, "05.04.07"},
      {BvdtBiosVersionEx, "11.16.0042"},
      {BvdtProductNameEx, "Tavro Workstation"},
      {BvdtCcbVersionEx, "05.04.07.3"},
      {BvdtReleaseDate, "04/02/2026"},
  };
  for (const auto &[Type, Text] : Expected) {
    SCOPED_TRACE(Type);
    Reading R = Read(Type);
    EXPECT_EQ(R.Status, EFI_SUCCESS);
    EXPECT_EQ(R.Text, Widen(Text));
    // The size counts characters including the terminator: "03/14/2026" gives 11.
    EXPECT_EQ(R.Size, std::string(Text).size() + 1);
  }
}

// One row: the table to install, the item to ask for and the expected answer. For a failing status
// Text is not looked at, since the loop then checks that size and buffer were left alone.
struct ItemCase {
  const char *What;
  BvdtTable Table;
  INT32 Type;
  EFI_STATUS Status;
  const char *Text;  // on success
  // Bytes placed directly behind the table, for rows where it matters what a read across the
  // table's end would find.
  std::string Tail = "";
};

// Extension strings may be absent, but those present must come in the order version, product, ccb:
// a ccb string alone is found, while a product string behind it is not. The release record follows
// no such order. It is found by its marker anywhere from offset 347, even inside another string or
// with just its '$' in the table, and the first marker decides even if its date is invalid.
// Literals with inner zeros carry an explicit length, because construction from a plain literal
// would stop at the first zero.
std::vector<ItemCase> ItemCases() {
  // Year, month and day as BCD, read as 04/02/2016. Each byte decodes as high nibble times ten
  // plus low nibble, with no check for decimal digits: 0x1A is day 20, and year 0xA0 is 100, hence
  // 2100, which is not a leap year. The year counts from 2000.
  const std::string Date16 = "\x16\x04\x02";
  // Near the end of the list, the unterminated rows fill the table to its last byte: the ccb text
  // starts at 65 and the version text at 353, which is 347 plus the six-character marker. Their
  // Tail holds the terminator just past the table, so a reader that ran over the end would wrongly
  // succeed. A release record, by contrast, may run on into Tail.
  return {
      {"build date", BvdtTable::Valid(), BvdtBuildDate, EFI_SUCCESS, "02/29/2016"},
      {"build time", BvdtTable::Valid(), BvdtBuildTime, EFI_SUCCESS, "10:20:30"},
      {"version", BvdtTable::Valid(), BvdtBiosVersion, EFI_SUCCESS, "5.03"},
      {"product", BvdtTable::Valid(), BvdtProductName, EFI_SUCCESS, "Tavro"},
      {"ccb", BvdtTable::Valid(), BvdtCcbVersion, EFI_SUCCESS, "05.04.07"},
      {"empty version", BvdtTable::Valid().Text(BvdtBiosVersionOffset, ""), BvdtBiosVersion, EFI_SUCCESS, ""},
      // Date and time are range-tested together.
      {"hour 24 spoils the date", BvdtTable::Valid().Time(0x24, 0, 0), BvdtBuildDate, EFI_NOT_FOUND, ""},
      {"hour 24", BvdtTable::Valid().Time(0x24, 0, 0), BvdtBuildTime, EFI_NOT_FOUND, ""},
      {"minute 60", BvdtTable::Valid().Time(0x23, 0x60, 0), BvdtBuildTime, EFI_NOT_FOUND, ""},
      {"second 60", BvdtTable::Valid().Time(0x23, 0x59, 0x60), BvdtBuildTime, EFI_NOT_FOUND, ""},
      {"last second", BvdtTable::Valid().Time(0x23, 0x59, 0x59), BvdtBuildTime, EFI_SUCCESS, "23:59:59"},
      {"29 Feb 2015", BvdtTable::Valid().Date(0x15, 0x02, 0x29), BvdtBuildTime, EFI_NOT_FOUND, ""},
      {"29 Feb 2000", BvdtTable::Valid().Date(0x00, 0x02, 0x29), BvdtBuildDate, EFI_SUCCESS, "02/29/2000"},
      {"29 Feb 2100 (nibble 0xA)", BvdtTable::Valid().Date(0xA0, 0x02, 0x29), BvdtBuildDate, EFI_NOT_FOUND, ""},
      {"28 Feb 2100", BvdtTable::Valid().Date(0xA0, 0x02, 0x28), BvdtBuildDate, EFI_SUCCESS, "02/28/2100"},
      {"day nibble 0x1A is 20", BvdtTable::Valid().Date(0x26, 0x03, 0x1A), BvdtBuildDate, EFI_SUCCESS, "03/20/2026"},
      {"31 April", BvdtTable::Valid().Date(0x26, 0x04, 0x31), BvdtBuildDate, EFI_NOT_FOUND, ""},
      {"month 13", BvdtTable::Valid().Date(0x26, 0x13, 0x01), BvdtBuildDate, EFI_NOT_FOUND, ""},
      {"month 0", BvdtTable::Valid().Date(0x26, 0x00, 0x01), BvdtBuildDate, EFI_NOT_FOUND, ""},
      {"day 0", BvdtTable::Valid().Date(0x26, 0x01, 0x00), BvdtBuildDate, EFI_NOT_FOUND, ""},
      // Bytes above 0x7F widen as signed.
      {"high byte", BvdtTable::Valid().Text(BvdtProductNameOffset, "T\xE9"), BvdtProductName, EFI_SUCCESS, "T\xE9"},
      // Extension strings.
      {"no extensions", BvdtTable::Valid(), BvdtBiosVersionEx, EFI_NOT_FOUND, ""},
      {"no extensions", BvdtTable::Valid(), BvdtProductNameEx, EFI_NOT_FOUND, ""},
      {"no extensions", BvdtTable::Valid(), BvdtCcbVersionEx, EFI_NOT_FOUND, ""},
      {"all three", BvdtTable::Valid().Extension(std::string("$VEREX5.03a\0$PRODEXTavro X\0$CCBVEX7", 36)),
       BvdtCcbVersionEx, EFI_SUCCESS, "7"},
      {"all three", BvdtTable::Valid().Extension(std::string("$VEREX5.03a\0$PRODEXTavro X\0$CCBVEX7", 36)),
       BvdtProductNameEx, EFI_SUCCESS, "Tavro X"},
      {"all three", BvdtTable::Valid().Extension(std::string("$VEREX5.03a\0$PRODEXTavro X\0$CCBVEX7", 36)),
       BvdtBiosVersionEx, EFI_SUCCESS, "5.03a"},
      {"product first", BvdtTable::Valid().Extension(std::string("$PRODEXTavro X\0", 15)), BvdtBiosVersionEx,
       EFI_NOT_FOUND, ""},
      {"product first", BvdtTable::Valid().Extension(std::string("$PRODEXTavro X\0", 15)), BvdtProductNameEx,
       EFI_SUCCESS, "Tavro X"},
      {"ccb alone", BvdtTable::Valid().Extension(std::string("$CCBVEX9.9\0", 11)), BvdtCcbVersionEx, EFI_SUCCESS,
       "9.9"},
      {"ccb alone", BvdtTable::Valid().Extension(std::string("$CCBVEX9.9\0", 11)), BvdtProductNameEx, EFI_NOT_FOUND,
       ""},
      {"out of order", BvdtTable::Valid().Extension(std::string("$CCBVEX9.9\0$PRODEXx\0", 20)), BvdtProductNameEx,
       EFI_NOT_FOUND, ""},
      {"marker alone", BvdtTable::Valid().Extension(std::string("$VEREX\0", 7)), BvdtBiosVersionEx, EFI_SUCCESS, ""},
      {"marker cut short", BvdtTable::Valid().Extension(std::string("$VERE\0", 6)), BvdtBiosVersionEx, EFI_NOT_FOUND,
       ""},
      // Release date: found by scanning from offset 347.
      {"release at 347", BvdtTable::Valid().Extension("$RDATE" + Date16), BvdtReleaseDate, EFI_SUCCESS, "04/02/2016"},
      {"release after strings",
       BvdtTable::Valid().Extension(std::string("$VEREX1\0$PRODEXp\0", 17) + "$RDATE" + Date16), BvdtReleaseDate,
       EFI_SUCCESS, "04/02/2016"},
      {"release inside a string", BvdtTable::Valid().Extension("$VEREX1$RDATE" + Date16), BvdtReleaseDate, EFI_SUCCESS,
       "04/02/2016"},
      {"release in the last eight bytes", BvdtTable::Valid().Raw(BvdtSize - 8, "$RDATE" + Date16.substr(0, 2)),
       BvdtReleaseDate, EFI_SUCCESS, "04/02/2016", Date16.substr(2)},
      {"release at the last byte", BvdtTable::Valid().Raw(BvdtSize - 1, "$"), BvdtReleaseDate, EFI_SUCCESS,
       "04/02/2016", "RDATE" + Date16},
      {"release before 347 is not seen", BvdtTable::Valid().Raw(300, "$RDATE" + Date16), BvdtReleaseDate, EFI_NOT_FOUND,
       ""},
      {"first release record wins even when invalid", BvdtTable::Valid().Extension("$RDATE\x16\x13\x01$RDATE" + Date16),
       BvdtReleaseDate, EFI_NOT_FOUND, ""},
      {"release on 29 Feb 2015", BvdtTable::Valid().Extension("$RDATE\x15\x02\x29"), BvdtReleaseDate, EFI_NOT_FOUND,
       ""},
      {"release date ignores the build time", BvdtTable::Valid().Time(0x99, 0x99, 0x99).Extension("$RDATE" + Date16),
       BvdtReleaseDate, EFI_SUCCESS, "04/02/2016"},
      // Text must end inside the table.
      {"unterminated ccb version", BvdtTable::Valid().Raw(BvdtCcbVersionOffset, std::string(BvdtSize - 65, 'A')),
       BvdtCcbVersion, EFI_NOT_FOUND, "", std::string("\0", 1)},
      {"unterminated extension", BvdtTable::Valid().Extension("$VEREX" + std::string(BvdtSize - 353, 'v')),
       BvdtBiosVersionEx, EFI_NOT_FOUND, "", std::string("\0", 1)},
      {"product after an unterminated version",
       BvdtTable::Valid().Extension("$VEREX" + std::string(BvdtSize - 353, 'v')), BvdtProductNameEx, EFI_NOT_FOUND, "",
       std::string("$PRODEXx\0", 9)},
  };
}

TEST(GetBvdtInfo, ItemsDatesAndExtensions) {
  for (const ItemCase &Case : ItemCases()) {
    // Several rows share a name, so the item type is added to tell them apart.
    SCOPED_TRACE(std::string(Case.What) + ", type " + std::to_string(Case.Type));
    // Resets the window first, so no row sees the table or tail of the row before.
    Case.Table.Install(Case.Tail);
    Reading R = Read(Case.Type);
    EXPECT_EQ(R.Status, Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      std::u16string Want;  // widened as the reader must: 0xE9 becomes 0xFFE9
      for (const char *P = Case.Text; *P != 0; P++) {
        // Going through INT8 forces the sign extension even where plain char is unsigned.
        Want.push_back((CHAR16)(INT16)(INT8)*P);
      }
      EXPECT_EQ(R.Text, Want);
      EXPECT_EQ(R.Size, Want.size() + 1);
    } else {
      // A failed lookup leaves the caller's size at the 32 that Read passed in and writes nothing,
      // not even a terminator.
      EXPECT_EQ(R.Size, 32u);
      EXPECT_FALSE(R.BufferTouched);
    }
  }
}

TEST(GetBvdtInfo, SizeProtocol) {
  BvdtTable T = BvdtTable::Valid();
  // The three lengths sit on either side of the 32-character capacity used below: 24 and 31 fit
  // with their terminator, 32 does not.
  T.Text(BvdtBiosVersionOffset, std::string(24, 'v'));
  T.Text(BvdtCcbVersionOffset, std::string(31, 'c'));
  // $PRODEX gets no terminator here; the zero-filled table supplies it, which makes an empty
  // product text with a needed size of 1. There is no release record, so that item is missing from
  // the list of sizes.
  T.Extension(std::string("$VEREX") + std::string(32, 'x') + std::string(1, '\0') + "$PRODEX");
  T.Install();
  // Capacity 0: every readable item reports its length plus one, buffer untouched.
  const std::pair<INT32, UINTN> Needed[] = {{BvdtBuildDate, 11},   {BvdtBuildTime, 9},   {BvdtBiosVersion, 25},
                                            {BvdtProductName, 6},  {BvdtCcbVersion, 32}, {BvdtBiosVersionEx, 33},
                                            {BvdtProductNameEx, 1}};
  for (const auto &[Type, Size] : Needed) {
    SCOPED_TRACE(Type);
    Reading R = Read(Type, 0);
    // Too small a capacity is an error that still reports the size, unlike the other failures,
    // which leave it alone.
    EXPECT_EQ(R.Status, EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(R.Size, Size);
    EXPECT_FALSE(R.BufferTouched);
  }
  // 31 characters fit 32; 32 need 33.
  Reading Fits = Read(BvdtCcbVersion, 32);
  EXPECT_EQ(Fits.Status, EFI_SUCCESS);
  EXPECT_EQ(Fits.Text, std::u16string(31, u'c'));
  Reading TooLong = Read(BvdtBiosVersionEx, 32);
  EXPECT_EQ(TooLong.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(TooLong.Size, 33u);
  EXPECT_FALSE(TooLong.BufferTouched);
  // Passing back the size reported by the failed call is enough for the second one to succeed.
  Reading Retry = Read(BvdtBiosVersionEx, 33);
  EXPECT_EQ(Retry.Status, EFI_SUCCESS);
  EXPECT_EQ(Retry.Text, std::u16string(32, u'x'));
}

TEST(GetBvdtInfo, InvalidParameters) {
  BvdtTable::Valid().Install();
  // Negative types must be refused as well as large ones, including both ends of the INT32 range,
  // so an upper bound tested on a signed value would not do alone.
  for (INT32 Type : {-1, 9, 0x7FFFFFFF, (INT32)0x80000000}) {
    SCOPED_TRACE(Type);
    Reading R = Read(Type);
    EXPECT_EQ(R.Status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(R.Size, 32u);
    EXPECT_FALSE(R.BufferTouched);
  }
  CHAR16 Buffer[32];
  UINTN Size = 32;
  EXPECT_EQ(GetBvdtInfo(BvdtBiosVersion, NULL, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetBvdtInfo(BvdtBiosVersion, &Size, NULL), EFI_INVALID_PARAMETER);
  // With no buffer the size is not filled in either; asking for the needed length takes a capacity
  // of 0 and a real buffer.
  EXPECT_EQ(Size, 32u);
}

TEST(DecodeBcdDate, DecodesAndRefusesNull) {
  // The last byte is not a decimal BCD value: 1 * 10 + 10 gives day 20.
  const UINT8 Bytes[3] = {0x26, 0x12, 0x1A};
  EFI_TIME Time = {};
  // A preset hour shows that decoding fills in the date and leaves the time fields as they were.
  Time.Hour = 7;
  EXPECT_EQ(DecodeBcdDate(Bytes, &Time), EFI_SUCCESS);
  EXPECT_EQ(Time.Year, 2026);
  EXPECT_EQ(Time.Month, 12);
  EXPECT_EQ(Time.Day, 20);
  EXPECT_EQ(Time.Hour, 7);
  EFI_TIME Untouched = {};
  EXPECT_EQ(DecodeBcdDate(NULL, &Untouched), EFI_INVALID_PARAMETER);
  // With a null source the output keeps its zero year.
  EXPECT_EQ(Untouched.Year, 0);
  EXPECT_EQ(DecodeBcdDate(Bytes, NULL), EFI_INVALID_PARAMETER);
}

TEST(IsValidBvdtTime, RangeRules) {
  // The rows step across each limit: years 1900 to 9999 are accepted, hours end at 23, minutes and
  // seconds at 59. February has 29 days in 2024 and 2000 but not in 1900, which is divisible by
  // 100 and not by 400.
  struct {
    UINT16 Year;
    UINT8 Month, Day, Hour, Minute, Second;
    bool Valid;
  } const Cases[] = {
      {1900, 1, 1, 0, 0, 0, true},   {1899, 12, 31, 0, 0, 0, false}, {9999, 12, 31, 23, 59, 59, true},
      {10000, 1, 1, 0, 0, 0, false}, {2024, 2, 29, 0, 0, 0, true},   {2023, 2, 29, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, true},   {2024, 2, 30, 0, 0, 0, false},
      {2024, 6, 31, 0, 0, 0, false}, {2024, 12, 31, 0, 0, 0, true},  {2024, 0, 1, 0, 0, 0, false},
      {2024, 13, 1, 0, 0, 0, false}, {2024, 1, 0, 0, 0, 0, false},   {2024, 1, 1, 24, 0, 0, false},
      {2024, 1, 1, 0, 60, 0, false}, {2024, 1, 1, 0, 0, 60, false},
  };
  for (const auto &C : Cases) {
    // Fields the table does not name stay zero, so a row can fail only through the values it
    // lists.
    EFI_TIME Time = {};
    Time.Year = C.Year;
    Time.Month = C.Month;
    Time.Day = C.Day;
    Time.Hour = C.Hour;
    Time.Minute = C.Minute;
    Time.Second = C.Second;
    // The unary plus makes the 8-bit fields print as numbers instead of characters.
    EXPECT_EQ(IsValidBvdtTime(&Time), C.Valid)
        << C.Year << "-" << +C.Month << "-" << +C.Day << " " << +C.Hour << ":" << +C.Minute << ":" << +C.Second;
  }
  // A null time counts as invalid and is not dereferenced.
  EXPECT_FALSE(IsValidBvdtTime(NULL));
}

}  // namespace
