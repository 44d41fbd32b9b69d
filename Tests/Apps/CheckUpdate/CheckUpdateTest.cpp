// SPDX-License-Identifier: BSD-2-Clause-Patent
// check-update's findings on small crafted files: acceptance and the image's
// place as the screen decides them, the identity exactly as the screen shows
// it, and one case per warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PeScan.h"
#include "ReportOutput.h"
#include "Signature.h"
#include "UpdateCheck.h"

namespace {

// An image of 0x400 bytes leaves its zero-filled tail free for a table at 0x300. PutBvdt then
// grows the file to 0x300 + 0x200 = 0x500 bytes, which is the 1280 that the JSON test expects as
// the image's size.
constexpr size_t kImageSize = 0x400;
constexpr size_t kBvdtAt = 0x300;

// The defaults describe an image that passes without complaint; a case changes only the field it
// is about. SizeOfHeaders must stay within the file's size, or the image is reported as truncated.
struct PeLayout {
  uint16_t Magic = 0x20B;
  uint16_t Machine = 0x8664;
  uint16_t Subsystem = 10;
  uint32_t SizeOfHeaders = 0x200;
};

// Builds the smallest PE image the tests need, with its PE header at 0x40 and its optional header
// at 0x58. What is not written stays zero, so the image has no sections and a data directory count
// of 0, and therefore no signature table entry either.
std::vector<uint8_t> Image(const PeLayout &Entry = {}) {
  std::vector<uint8_t> Data(kImageSize, 0);
  auto Put16 = [&](size_t At, uint16_t V) {
    Data[At] = V & 0xFF;
    Data[At + 1] = V >> 8;
  };
  auto Put32 = [&](size_t At, uint32_t V) {
    Put16(At, V & 0xFFFF);
    Put16(At + 2, V >> 16);
  };
  Data[0] = 'M';
  Data[1] = 'Z';
  Put32(0x3C, 0x40);
  Put32(0x40, 0x00004550);
  Put16(0x44, Entry.Machine);
  // The optional header's size: 240 = 112 + 16 * 8, the PE32+ fields and sixteen directory
  // entries. It places the section table at 0x58 + 240 = 0x148, where the hostile-header test
  // writes its section.
  Put16(0x54, 240);
  Put16(0x58, Entry.Magic);
  Put32(0x58 + 60, Entry.SizeOfHeaders);
  Put16(0x40 + 0x5C, Entry.Subsystem);
  return Data;
}

// Writes a table at At and grows the file when needed, never shrinking it. The texts are copied
// without a terminator, so they end only where zeros already follow. The version field runs from
// 14 to 39, so a version of 25 characters leaves no zero before the product name.
void PutBvdt(std::vector<uint8_t> &Data, size_t At, const std::string &Version, const std::string &Product) {
  if (Data.size() < At + 0x200) {
    Data.resize(At + 0x200, 0);
  }
  std::memcpy(Data.data() + At, "$BVDT$", 6);
  std::memcpy(Data.data() + At + 14, Version.data(), Version.size());
  std::memcpy(Data.data() + At + 39, Product.data(), Product.size());
}

// Lays B directly after A, which arrives as a copy and so leaves the caller's file alone. Every
// offset inside B moves up by A's size.
std::vector<uint8_t> operator+(std::vector<uint8_t> A, const std::vector<uint8_t> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Keeps the report's order and its duplicates, so tests that compare the whole list also pin the
// order of the warnings and how often each is given.
std::vector<std::string> Codes(const UpdateReport &Report) {
  std::vector<std::string> Out;
  for (const UpdateWarning &Warning : Report.Warnings) {
    Out.push_back(Warning.Code);
  }
  return Out;
}

// Widens character by character and is meant for ASCII text only; a byte above 0x7F would depend
// on whether char is signed.
std::u16string U16(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

TEST(CheckUpdate, WellFormedApplicationIsAcceptedWithItsIdentityAndNoWarning) {
  std::vector<uint8_t> File = Image();
  PutBvdt(File, kBvdtAt, "11.17", "Tavro");
  UpdateReport Report = CheckUpdate(File);
  EXPECT_TRUE(Report.Accepted);
  EXPECT_EQ(Report.ImageOffset, 0u);
  EXPECT_EQ(Report.ImageSize, File.size());
  ASSERT_TRUE(Report.Identity.has_value());
  EXPECT_EQ(Report.Identity->ProductName, u"Tavro");
  EXPECT_EQ(Report.Identity->BiosVersion, u"11.17");
  EXPECT_EQ(Report.BvdtOffset, kBvdtAt);
  EXPECT_TRUE(Report.Warnings.empty()) << ReportText("f", Report);
}

TEST(CheckUpdate, IdentityIsShortenedAsTheScreenShortensIt) {
  const std::string Long40 = "Tavro Mainboard Family Edition 2026 Rev4";  // 40 characters
  std::vector<uint8_t> File = Image();
  PutBvdt(File, kBvdtAt, "11.17.0002.0003.0004.0005", Long40);
  UpdateReport Report = CheckUpdate(File);
  ASSERT_TRUE(Report.Identity.has_value());
  // The product runs on into the CCB field; the screen keeps 31 characters.
  EXPECT_EQ(Report.Identity->ProductName, U16(Long40.substr(0, 31)));
  // 25 characters: the version's terminator is the product name's first byte.
  EXPECT_EQ(Report.Identity->BiosVersion, U16("11.17.0002.0003.0004.0005" + Long40.substr(0, 6)));
  // Counted rather than compared as a list, so the order is left open. Each code is expected
  // twice, once for the version and once for the product name.
  std::vector<std::string> Codes_ = Codes(Report);
  EXPECT_EQ(std::count(Codes_.begin(), Codes_.end(), "bvdt-text-cut"), 2);
  EXPECT_EQ(std::count(Codes_.begin(), Codes_.end(), "bvdt-text-overflows-field"), 2);
}

TEST(CheckUpdate, TextRunningToTheEndOfTheFileIsShownUpToThere) {
  std::vector<uint8_t> File = Image();
  PutBvdt(File, kBvdtAt, "1.0", "");
  // Cuts the file exactly where the product name starts, at 0x300 + 39 = 807, which drops the
  // zeros PutBvdt had added. The five letters appended next are then the file's last bytes. The
  // version keeps its terminator, so only one text is reported as unterminated.
  File.resize(kBvdtAt + 39);
  const std::string Tail = "Tavro";
  File.insert(File.end(), Tail.begin(), Tail.end());
  UpdateReport Report = CheckUpdate(File);
  ASSERT_TRUE(Report.Identity.has_value());
  EXPECT_EQ(Report.Identity->ProductName, u"Tavro");
  EXPECT_EQ(Codes(Report), std::vector<std::string>{"bvdt-text-unterminated"});
}

TEST(CheckUpdate, BytesAboveAsciiAreShownWidenedAsSigned) {
  std::vector<uint8_t> File = Image();
  PutBvdt(File, kBvdtAt, "1.0", "Caf\xE9");
  UpdateReport Report = CheckUpdate(File);
  ASSERT_TRUE(Report.Identity.has_value());
  // 0xE9 read as a signed byte is -23, which becomes 0xFFE9 in 16 bits rather than 0x00E9. The
  // JSON report has to show that same widened value.
  EXPECT_EQ(Report.Identity->ProductName, (std::u16string{u'C', u'a', u'f', char16_t(0xFFE9)}));
  EXPECT_EQ(Codes(Report), std::vector<std::string>{"bvdt-text-not-ascii"});
  EXPECT_NE(ReportJson("f", Report).find("Caf\\uFFE9"), std::string::npos);
}

// One file and the complete list of warnings it must give. ImageOffset is compared only for
// accepted files, so its value in a refused case has no effect.
struct WarningCase {
  const char *Name;
  std::vector<uint8_t> File;
  bool Accepted;
  size_t ImageOffset;
  std::vector<std::string> Codes;
};

// Builds the files in steps, because several are variations of one image with a table. A case's
// list must name every warning the file gives, including those that merely follow from its main
// defect.
std::vector<WarningCase> WarningCases() {
  std::vector<uint8_t> WithBvdt = Image();
  PutBvdt(WithBvdt, kBvdtAt, "2.0", "Tavro");
  std::vector<uint8_t> Driver = Image({0x20B, 0x8664, 11, 0x200});
  std::vector<uint8_t> Table(0x200, 0);
  PutBvdt(Table, 0, "9.9", "Old");
  std::vector<uint8_t> TwoTables = WithBvdt;
  PutBvdt(TwoTables, TwoTables.size(), "1.0", "Older");
  std::vector<uint8_t> CutShort = Image();
  // The file ends 8 bytes after the table's start, at 0x308, while the texts would begin at 14 and
  // 39. Both therefore lie past the end, and the same warning is expected twice.
  CutShort.resize(kBvdtAt);
  CutShort.insert(CutShort.end(), {'$', 'B', 'V', 'D', 'T', '$', 0, 0});
  // Headers of 0x1000 bytes are claimed in a file that PutBvdt leaves at 0x500 bytes.
  std::vector<uint8_t> Truncated = Image({0x20B, 0x8664, 10, 0x1000});
  PutBvdt(Truncated, kBvdtAt, "2.0", "Tavro");
  std::vector<uint8_t> Ia32 = Image({0x10B, 0x014C, 10, 0x200});
  PutBvdt(Ia32, kBvdtAt, "2.0", "Tavro");
  return {
      {"no BVDT", Image(), true, 0, {"no-bvdt"}},
      {"driver only", Driver, false, 0, {"efi-driver"}},
      {"driver, then an application",
       Driver + WithBvdt,
       true,
       kImageSize,
       {"image-not-at-start", "efi-driver", "several-images"}},
      {"a table before the image",
       Table + Image(),
       true,
       0x200,
       {"image-not-at-start", "bvdt-before-image", "no-bvdt"}},
      {"two tables in the image", TwoTables, true, 0, {"several-bvdt"}},
      {"table cut short", CutShort, true, 0, {"bvdt-text-missing", "bvdt-text-missing"}},
      {"sections past the end", Truncated, true, 0, {"image-truncated"}},
      {"32-bit image", Ia32, true, 0, {"not-x86-64"}},
      {"empty file", {}, false, 0, {"empty-file"}},
      {"stray MZ only", {'M', 'Z', 0, 0}, false, 0, {}},
  };
}

TEST(CheckUpdate, EachWarningCase) {
  for (const WarningCase &Case : WarningCases()) {
    SCOPED_TRACE(Case.Name);
    UpdateReport Report = CheckUpdate(Case.File);
    EXPECT_EQ(Report.Accepted, Case.Accepted);
    if (Case.Accepted) {
      EXPECT_EQ(Report.ImageOffset, Case.ImageOffset);
      // The image is taken to run to the end of the file, whatever its headers say about its size.
      EXPECT_EQ(Report.ImageSize, Case.File.size() - Case.ImageOffset);
    }
    EXPECT_EQ(Codes(Report), Case.Codes) << ReportText("f", Report);
  }
}

TEST(CheckUpdate, JsonCarriesTheSameFacts) {
  std::vector<uint8_t> File = Image({0x20B, 0x8664, 11, 0x200}) + Image();
  // The table lands at 0x400 + 0x300 = 1792 and the file grows to 0x900 bytes, so the second image
  // is 2304 - 1024 = 1280 bytes long. The report gives the table's offset from the start of the
  // file, not of the image. The product name holds a quote and a backslash to exercise the
  // escaping.
  PutBvdt(File, kImageSize + kBvdtAt, "2.0", "Ta\"v\\ro");
  UpdateReport Report = CheckUpdate(File);
  std::string Json = ReportJson("dir/up\"date.bin", Report);
  EXPECT_NE(Json.find("\"file\": \"dir/up\\\"date.bin\""), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"accepted\": true, \"image\": {\"offset\": 1024, \"size\": 1280}"), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"productName\": \"Ta\\\"v\\\\ro\", \"biosVersion\": \"2.0\", \"bvdtOffset\": 1792"),
            std::string::npos)
      << Json;
  EXPECT_NE(Json.find("{\"offset\": 0, \"format\": \"PE32+\", \"subsystem\": 11"), std::string::npos) << Json;
  EXPECT_NE(Json.find("{\"code\": \"several-images\""), std::string::npos) << Json;
  EXPECT_EQ(Json.back(), '\n');
}

// Headers whose offsets and sizes lie: every one is reported, nothing outside
// the image is read (the sanitizers watch), and a table entry that does not
// fit its optional header counts as absent.
TEST(CheckUpdate, SignatureFactsOnHostileHeaders) {
  auto Put16 = [](std::vector<uint8_t> &D, size_t At, uint16_t V) {
    D[At] = V & 0xFF;
    D[At + 1] = V >> 8;
  };
  auto Put32 = [&](std::vector<uint8_t> &D, size_t At, uint32_t V) {
    Put16(D, At, V & 0xFFFF);
    Put16(D, At + 2, V >> 16);
  };
  constexpr size_t kDirectoryCount = 0x58 + 108;
  constexpr size_t kTableEntry = 0x58 + 112 + 4 * 8;
  auto WithTable = [&](uint32_t Offset, uint32_t Size) {
    std::vector<uint8_t> D = Image();
    Put32(D, kDirectoryCount, 16);
    Put32(D, kTableEntry, Offset);
    Put32(D, kTableEntry + 4, Size);
    return D;
  };
  auto Patched = [&](size_t At, uint32_t Value, bool Wide) {
    std::vector<uint8_t> D = Image();
    Wide ? Put32(D, At, Value) : Put16(D, At, static_cast<uint16_t>(Value));
    return D;
  };
  std::vector<uint8_t> Section = Image();
  Put16(Section, 0x46, 1);
  Put32(Section, 0x58 + 240 + 16, 0x100);  // raw size
  Put32(Section, 0x58 + 240 + 20, 0x380);  // raw pointer: 0x80 bytes past the end
  auto WithSections = [&](uint16_t Count, uint32_t RawPointer, uint32_t RawSize) {
    std::vector<uint8_t> D = Image();
    Put16(D, 0x46, Count);
    for (uint16_t Index = 0; Index < Count; Index++) {
      Put32(D, 0x58 + 240 + Index * 40 + 16, RawSize);
      Put32(D, 0x58 + 240 + Index * 40 + 20, RawPointer);
    }
    return D;
  };
  std::vector<uint8_t> ShortHeaders = WithSections(2, 0x200, 0x100);
  Put32(ShortHeaders, 0x58 + 60, 0x58 + 240 + 40);  // the second section's header lies past them
  std::vector<uint8_t> NoRoom = WithTable(0x300, 0x100);
  Put16(NoRoom, 0x54, 112 + 4 * 8 + 4);  // the entry's last bytes lie past the optional header
  struct Case {
    const char *What;
    std::vector<uint8_t> Data;
    SignatureState State;
    const char *Problem;
  } Cases[] = {
      {"no table entry", Image(), SignatureState::Unsigned, ""},
      {"entry outside its optional header", NoRoom, SignatureState::Unsigned, ""},
      {"zero table", WithTable(0, 0), SignatureState::Unsigned, ""},
      {"table past the end", WithTable(0x300, 0x200), SignatureState::Malformed, "reaches past the end"},
      {"table wraps 32 bits", WithTable(0xFFFFFF00, 0x200), SignatureState::Malformed, "reaches past the end"},
      {"table inside the headers", WithTable(0x100, 0x20), SignatureState::Malformed, "lies inside"},
      {"table too small", WithTable(0x300, 4), SignatureState::Malformed, "too few"},
      {"entry claims zero", WithTable(0x300, 0x100), SignatureState::Malformed, "claims 0 bytes"},
      {"headers' size past the end", Patched(0x58 + 60, 0x1000, true), SignatureState::Malformed, "headers' size"},
      {"headers' size inside the optional header", Patched(0x58 + 60, 0x60, true), SignatureState::Malformed,
       "headers' size"},
      {"optional header past the end", Patched(0x54, 0xFFFF, false), SignatureState::Malformed, "optional header"},
      {"PE header past the end", Patched(0x3C, 0xFFFFFFF0, true), SignatureState::Malformed, "PE header"},
      {"section table past the end", Patched(0x46, 0xFFFF, false), SignatureState::Malformed, "section table"},
      {"directories cut off", Patched(0x54, 100, false), SignatureState::Malformed, "data directories"},
      {"section data past the end", Section, SignatureState::Malformed, "section 1's data"},
      {"headers short of the section table", ShortHeaders, SignatureState::Malformed,
       "the headers' size 0x170 stops short of the section table's end at 0x198"},
      {"sections overlapping a little", WithSections(2, 0x200, 0x180), SignatureState::Unsigned, ""},
      {"sections overlapping past the image's size", WithSections(3, 0, 0x400), SignatureState::Malformed,
       "the sections' data overlap: the first 2 sections hold 2048 bytes, more than the image's 1024"},
  };
  for (const Case &C : Cases) {
    SignatureFacts Facts = ExamineSignature(C.Data.data(), C.Data.size());
    EXPECT_EQ(Facts.State, C.State) << C.What << ": " << Facts.Problem;
    EXPECT_NE(Facts.Problem.find(C.Problem), std::string::npos) << C.What << ": " << Facts.Problem;
    if (C.State == SignatureState::Unsigned) {
      EXPECT_EQ(Facts.ImageDigest.size(), 64u) << C.What;  // sha256, as a signer would sign it
    }
  }
}

// Images at 0x80-byte steps whose section tables the test places anywhere
// (the optional header's size moves a table), every byte outside the fields
// zero: a section header holds raw size and pointer at +16 and +20.
struct TableLayout {
  std::vector<uint8_t> File;
  void Put16(size_t At, uint16_t V) {
    File[At] = V & 0xFF;
    File[At + 1] = V >> 8;
  }
  void Put32(size_t At, uint32_t V) {
    Put16(At, V & 0xFFFF);
    Put16(At + 2, V >> 16);
  }
  void AddImage(size_t At, size_t Pe, size_t Table, uint16_t Sections) {
    File[At] = 'M';
    File[At + 1] = 'Z';
    Put32(At + 0x3C, static_cast<uint32_t>(Pe - At));
    Put32(Pe, 0x00004550);
    Put16(Pe + 6, Sections);
    Put16(Pe + 20, static_cast<uint16_t>(Table - Pe - 24));
    Put16(Pe + 24, 0x20B);
    Put32(Pe + 24 + 60, 0x200);
    Put16(Pe + 0x5C, 11);
  }
  void PutSectionEnd(size_t Header, uint32_t End) {
    Put32(Header + 16, 1);
    Put32(Header + 20, End - 1);
  }
};

// Tables that overlap: each image's reach is the furthest section end in its
// own table, not in a neighbour's.
TEST(CheckUpdate, OverlappingSectionTablesEachGiveTheirOwnReach) {
  constexpr size_t kSize = 0x10000;
  constexpr size_t kZone = 0x8000;  // where the tables lie
  constexpr uint32_t kPastTheEnd = 0x20000;
  TableLayout Layout{std::vector<uint8_t>(kSize, 0)};
  auto Slot = [&](size_t Residue, size_t Index) { return kZone + Residue + 40 * Index; };
  struct {
    size_t First;  // header index in the zone
    size_t Residue;
    uint16_t Sections;
    bool Truncated;
  } Images[] = {
      {0, 0, 200, true},     // holds the far end at index 10
      {50, 0, 200, true},    // holds the far end at index 240
      {100, 0, 50, false},   // inside both, holds neither
      {0, 20, 200, true},    // another residue: its last header reaches past the end
      {0, 20, 199, false},   // the same table one header shorter
      {150, 20, 10, false},  // a shorter table inside it
  };
  for (size_t Index = 0; Index < std::size(Images); Index++) {
    Layout.AddImage(0x80 * Index, 0x1000 + 0x100 * Index, Slot(Images[Index].Residue, Images[Index].First),
                    Images[Index].Sections);
  }
  Layout.PutSectionEnd(Slot(0, 10), kPastTheEnd);
  Layout.PutSectionEnd(Slot(0, 240), kPastTheEnd);
  Layout.PutSectionEnd(Slot(0, 120), 0x4000);
  Layout.PutSectionEnd(Slot(20, 199), kPastTheEnd);
  Layout.PutSectionEnd(Slot(20, 155), 0x6000);
  std::vector<PeImageInfo> Found = FindPeImages(Layout.File.data(), Layout.File.size());
  ASSERT_EQ(Found.size(), std::size(Images));
  for (size_t Index = 0; Index < std::size(Images); Index++) {
    EXPECT_EQ(Found[Index].Offset, 0x80 * Index);
    EXPECT_EQ(Found[Index].Truncated, Images[Index].Truncated) << "image " << Index;
  }
}

// A hostile file: an image every 128 bytes, each claiming 4,096 sections
// whose tables overlap. A walk per image would read 2,900 x 4,096 headers;
// the tables start at five offsets modulo 40 and each header at one of them
// is read once.
TEST(CheckUpdate, ImageListReadsEachSectionHeaderOnce) {
  constexpr size_t kSize = 512 << 10;
  TableLayout Layout{std::vector<uint8_t>(kSize, 0)};
  size_t Count = 0;
  for (size_t At = 0; At + 0x100 <= kSize; At += 128, Count++) {
    Layout.AddImage(At, At + 0x40, At + 0x40 + 24 + 4, 4096);
  }
  size_t HeadersRead = 0;
  std::vector<PeImageInfo> Found = FindPeImages(Layout.File.data(), Layout.File.size(), &HeadersRead);
  EXPECT_EQ(Found.size(), Count);
  EXPECT_LE(HeadersRead, 5 * (kSize / 40 + 1));
}

}  // namespace
