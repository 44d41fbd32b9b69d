// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated HII database as a peer: what NewPackageList refuses, and how
// GetString, SetString and GetLanguages answer from the string blocks.
#include <gtest/gtest.h>

#include "Core/Platform.h"
#include "Hii/HiiDatabaseModel.h"
#include "HiiPackageBuilder.h"
#include "Protocol/HiiConfigRouting.h"
#include "Protocol/HiiFont.h"
#include "Protocol/HiiImage.h"

namespace {

// Feeds package lists built byte by byte to the emulated HII database and reads strings back
// through the HII string protocol. SetUp installs the database and locates both protocols; Add
// submits a list, AddValid submits the two-language list that most string tests start from, and
// Get wraps the buffer handling of GetString. String IDs are not stored in a package but follow
// from the order of its blocks, starting at 1, so expected IDs come from counting blocks. Db gives
// the tests a look behind the protocols, at kept lists, refusal reasons and recorded calls.
const EFI_GUID kListGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class HiiDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A problem reported by the platform fails the test even when the returned statuses are as
    // expected.
    Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
    // Has to come before the lookups below, which find the protocols this call installs.
    Db = &emu::InstallHiiDatabase(Machine);
    VOID *Interface = nullptr;
    ASSERT_EQ(Machine.Protocols().LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Database = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
    ASSERT_EQ(Machine.Protocols().LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Strings = static_cast<EFI_HII_STRING_PROTOCOL *>(Interface);
  }

  // Passes no driver handle, so lists added here have none. Callers hand in temporaries and read
  // strings later, so the tests need the database to keep its own copy of the bytes.
  EFI_STATUS Add(const Bytes &List, EFI_HII_HANDLE *Handle) {
    return Database->NewPackageList(Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                    nullptr, Handle);
  }
  EFI_HII_HANDLE AddValid() {
    // en-US: 1, 2, skip 3-4, 5. fr-FR: 1 and 5.
    Bytes En = StringPackage(
        "en-US", Join({Ucs2Block(u"English"), Ucs2Block(u"Two"), Skip2Block(2), Ucs2Block(u"Five"), EndBlock()}));
    // The French package has ID 1, skips 2 to 4, and then has 5, so both languages end at the same
    // ID but have different gaps.
    Bytes Fr =
        StringPackage("fr-FR", Join({Ucs2Block(u"Fran\u00E7ais"), Skip2Block(3), Ucs2Block(u"Cinq"), EndBlock()}));
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Add(PackageList(kListGuid, {En, Fr, EndPackage()}), &Handle), EFI_SUCCESS);
    return Handle;
  }
  // Text is written only on success, so callers can check that a failure left it alone. Size is in
  // bytes, and the default of 256 is exactly the 128 characters of Buffer; a larger value would
  // overstate the room.
  EFI_STATUS Get(EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id, std::u16string *Text,
                 UINTN Size = 256) {
    CHAR16 Buffer[128] = {};
    EFI_STATUS Status = Strings->GetString(Strings, Language, Handle, Id, Buffer, &Size, nullptr);
    if (Status == EFI_SUCCESS) {
      *Text = Buffer;
    }
    return Status;
  }

  emu::Platform Machine;
  emu::HiiDatabase *Db = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
};

// Checks only that the protocols are present with a non-null interface; their functions are not
// called.
TEST_F(HiiDatabaseTest, OtherHiiProtocolsCanBeLocated) {
  for (const EFI_GUID *Guid :
       {&gEfiHiiConfigRoutingProtocolGuid, &gEfiHiiFontProtocolGuid, &gEfiHiiImageProtocolGuid}) {
    VOID *Interface = nullptr;
    EXPECT_EQ(Machine.Protocols().LocateProtocol(Guid, nullptr, &Interface), EFI_SUCCESS);
    EXPECT_NE(Interface, nullptr);
  }
}

TEST_F(HiiDatabaseTest, RefusesMalformedLists) {
  // The well-formed package from which many cases are made by changing one field. It is accepted
  // unchanged at the end of the test, so those refusals come from the change.
  const Bytes Good = StringPackage("en-US", Join({Ucs2Block(u"English"), EndBlock()}));
  auto WithLength = [](Bytes P, uint32_t Length) {
    // A package header packs the length into the low 24 bits and the type into the top byte. The
    // type in byte 3 is kept, so that only the length is wrong.
    Set32(P, 0, (Length & 0xFFFFFF) | ((uint32_t)P[3] << 24));
    return P;
  };
  auto WithField = [](Bytes P, size_t Offset, uint32_t Value) {
    Set32(P, Offset, Value);
    return P;
  };
  Bytes ShortHeader = PackageList(kListGuid, {Good, EndPackage()});
  // Offset 16 is PackageLength, right after the GUID. The list header alone takes 20 bytes, which
  // leaves no room for the 4-byte end package.
  Set32(ShortHeader, 16, 20);
  Bytes LongerThanSaid = PackageList(kListGuid, {Good, EndPackage()});
  // The stated length stops 4 bytes early, just before the end package, so within that length the
  // list has no end.
  Set32(LongerThanSaid, 16, (uint32_t)LongerThanSaid.size() - 4);
  // An end package is a bare 4-byte header, so one that states 8 is malformed even though its
  // bytes are there.
  Bytes EndOfEight = Bytes{8, 0, 0, EFI_HII_PACKAGE_END, 0, 0, 0, 0};
  Bytes UnknownBlock = StringPackage("en-US", Join({Bytes{0x50, 1, 2}, EndBlock()}));
  // One character and no terminator, so reading the string would run on past its data.
  Bytes Unterminated = StringPackage("en-US", Bytes{EFI_HII_SIBT_STRING_UCS2, 'a', 0});
  Bytes NoEndBlock = StringPackage("en-US", Ucs2Block(u"English"));
  Bytes EmptyLanguage = StringPackage("", Join({Ucs2Block(u"x"), EndBlock()}));
  // ID 7 does not exist in this package, so the block has nothing to copy.
  Bytes DuplicateOfNothing = StringPackage("en-US", Join({Bytes{EFI_HII_SIBT_DUPLICATE, 7, 0}, EndBlock()}));
  // Numbering starts at 1, so skipping 0xFFFF IDs leads to 0x10000, which no longer fits a 16-bit
  // string ID.
  Bytes PastLastId = StringPackage("en-US", Join({Skip2Block(0xFFFF), Ucs2Block(u"x"), EndBlock()}));

  // In a string package, offset 4 holds HdrSize and offset 8 StringInfoOffset. The language starts
  // at byte 46 and en-US with its terminator ends at 52. A HdrSize of 50 thus cuts the name after
  // four characters, and a StringInfoOffset of 20 points into the header itself.
  const struct {
    const char *What;
    Bytes List;
  } Cases[] = {
      {"PackageLength too small for an end package", ShortHeader},
      {"no end package", PackageList(kListGuid, {Good})},
      {"end package not last", PackageList(kListGuid, {EndPackage(), Good})},
      {"end package of 8 bytes", PackageList(kListGuid, {Good, EndOfEight})},
      {"package length 0", PackageList(kListGuid, {WithLength(Good, 0), EndPackage()})},
      {"package length past the list", PackageList(kListGuid, {WithLength(Good, 0x1000), EndPackage()})},
      {"unknown package type", PackageList(kListGuid, {Bytes{4, 0, 0, 0x0B}, EndPackage()})},
      {"package type 0", PackageList(kListGuid, {Bytes{4, 0, 0, 0x00}, EndPackage()})},
      {"HdrSize past the package", PackageList(kListGuid, {WithField(Good, 4, 0x400), EndPackage()})},
      {"StringInfoOffset before the header end", PackageList(kListGuid, {WithField(Good, 8, 20), EndPackage()})},
      {"StringInfoOffset past the package", PackageList(kListGuid, {WithField(Good, 8, 0x400), EndPackage()})},
      {"language not terminated in the header", PackageList(kListGuid, {WithField(Good, 4, 50), EndPackage()})},
      {"empty language", PackageList(kListGuid, {EmptyLanguage, EndPackage()})},
      {"unknown string block", PackageList(kListGuid, {UnknownBlock, EndPackage()})},
      {"unterminated string", PackageList(kListGuid, {Unterminated, EndPackage()})},
      {"no end block", PackageList(kListGuid, {NoEndBlock, EndPackage()})},
      {"duplicate of a missing string", PackageList(kListGuid, {DuplicateOfNothing, EndPackage()})},
      {"string ID past 0xFFFF", PackageList(kListGuid, {PastLastId, EndPackage()})},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // An arbitrary non-null value, to show that a refused list leaves the caller's handle
    // untouched.
    EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(0x1234);
    EXPECT_EQ(Add(Case.List, &Handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Handle, reinterpret_cast<EFI_HII_HANDLE>(0x1234));
    // Each refusal must also leave a reason, which other tests print when an expected success
    // fails.
    EXPECT_FALSE(Db->LastRefusal().empty());
  }
  // Bytes beyond PackageLength are not part of the list.
  EXPECT_EQ(Add(LongerThanSaid, nullptr), EFI_INVALID_PARAMETER);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Add(LongerThanSaid, &Handle), EFI_INVALID_PARAMETER);
  // None of the refused lists may be kept, not even in part.
  EXPECT_TRUE(Db->Lists().empty());
  EXPECT_EQ(Add(PackageList(kListGuid, {Good, EndPackage()}), &Handle), EFI_SUCCESS);
  EXPECT_EQ(Db->Lists().size(), 1u);
}

TEST_F(HiiDatabaseTest, GetStringFollowsTheBlocks) {
  EFI_HII_HANDLE Handle = AddValid();
  const struct {
    const char *Language;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
    std::u16string Text;
  } Cases[] = {
      {"en-US", 1, EFI_SUCCESS, u"English"},
      {"en-US", 2, EFI_SUCCESS, u"Two"},
      {"en-US", 3, EFI_NOT_FOUND, u""},
      {"en-US", 4, EFI_NOT_FOUND, u""},
      {"en-US", 5, EFI_SUCCESS, u"Five"},
      {"en-US", 6, EFI_NOT_FOUND, u""},
      {"fr-FR", 1, EFI_SUCCESS, u"Fran\u00E7ais"},
      {"fr-FR", 2, EFI_INVALID_LANGUAGE, u""},  // en-US has it
      {"fr-FR", 3, EFI_NOT_FOUND, u""},         // no language has it
      {"fr-FR", 5, EFI_SUCCESS, u"Cinq"},
      {"de-DE", 1, EFI_INVALID_LANGUAGE, u""},
      {"EN-us", 2, EFI_SUCCESS, u"Two"},
      {"en-US", 0, EFI_INVALID_PARAMETER, u""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(C.Language) + " " + std::to_string(C.Id));
    std::u16string Text;
    EXPECT_EQ(Get(Handle, C.Language, C.Id, &Text), C.Status);
    EXPECT_EQ(Text, C.Text);
  }
  std::u16string Unused;
  EXPECT_EQ(Get(reinterpret_cast<EFI_HII_HANDLE>(0x99), "en-US", 1, &Unused), EFI_NOT_FOUND);
  // Size protocol in bytes, terminator included.
  UINTN Size = 0;
  EXPECT_EQ(Strings->GetString(Strings, "en-US", Handle, 1, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 16u);
  Size = 15;
  CHAR16 Small[8];
  EXPECT_EQ(Strings->GetString(Strings, "en-US", Handle, 1, Small, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 16u);
}

TEST_F(HiiDatabaseTest, OtherBlockTypesNumberStringsAsTheyShould) {
  // SKIP1, a font string, a two-string block, an extended font block and a duplicate.
  Bytes Blocks =
      Join({Ucs2Block(u"Name"), Bytes{EFI_HII_SIBT_SKIP1, 2}, Bytes{EFI_HII_SIBT_STRING_UCS2_FONT, 1, 'F', 0, 0, 0},
            Bytes{EFI_HII_SIBT_STRINGS_UCS2, 2, 0, 'a', 0, 0, 0, 'b', 0, 0, 0},
            Bytes{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 7, 0, 1, 2, 3}, Bytes{EFI_HII_SIBT_STRING_SCSU, 'n', 'a', 0},
            Bytes{EFI_HII_SIBT_DUPLICATE, 4, 0}, EndBlock()});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(PackageList(kListGuid, {StringPackage("en-US", Blocks), EndPackage()}), &Handle), EFI_SUCCESS)
      << Db->LastRefusal();
  // Name is 1, the skip passes over 2 and 3, F is 4, and the two-string block gives 5 and 6. The
  // extended font block takes no ID; its length of 7 covers the whole block, so the reader can
  // step over it. The next string is then 7, and the duplicate of 4 becomes 8.
  const std::pair<EFI_STRING_ID, std::u16string> Expected[] = {{1, u"Name"}, {4, u"F"},  {5, u"a"},
                                                               {6, u"b"},    {7, u"na"}, {8, u"F"}};
  for (const auto &[Id, Text] : Expected) {
    std::u16string Got;
    EXPECT_EQ(Get(Handle, "en-US", Id, &Got), EFI_SUCCESS) << Id;
    EXPECT_EQ(Got, Text) << Id;
  }
  std::u16string Got;
  // A skipped ID stays without a string even though later ones exist.
  EXPECT_EQ(Get(Handle, "en-US", 2, &Got), EFI_NOT_FOUND);
}

// As OVMF's database answers: an ID the language's package skips is filled
// in, an ID past the package's end and a language the list lacks are not found.
TEST_F(HiiDatabaseTest, SetStringChangesOneLanguageAndFillsSkippedIds) {
  EFI_HII_HANDLE Handle = AddValid();
  EXPECT_EQ(Strings->SetString(Strings, Handle, 5, "fr-FR", u"V", nullptr), EFI_SUCCESS);
  // ID 2 lies in the French gap from 2 to 4, so it can be filled. ID 6 in the next call lies past
  // the last ID, 5.
  EXPECT_EQ(Strings->SetString(Strings, Handle, 2, "fr-FR", u"Deux", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Strings->SetString(Strings, Handle, 6, "fr-FR", u"Six", nullptr), EFI_NOT_FOUND);
  // SetString answers EFI_NOT_FOUND for a missing language, where GetString answers
  // EFI_INVALID_LANGUAGE.
  EXPECT_EQ(Strings->SetString(Strings, Handle, 2, "de-DE", u"Zwei", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Strings->SetString(Strings, Handle, 2, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings->SetString(Strings, reinterpret_cast<EFI_HII_HANDLE>(0x99), 2, "en-US", u"x", nullptr),
            EFI_NOT_FOUND);
  std::u16string Text;
  EXPECT_EQ(Get(Handle, "fr-FR", 5, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"V");
  // The same ID in English must keep its text after the French change.
  EXPECT_EQ(Get(Handle, "en-US", 5, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Five");
  EXPECT_EQ(Get(Handle, "fr-FR", 2, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Deux");
  EXPECT_EQ(Get(Handle, "en-US", 3, &Text), EFI_NOT_FOUND) << "other languages keep their gaps";
  EXPECT_EQ(Get(Handle, "fr-FR", 6, &Text), EFI_NOT_FOUND);
  // Two calls succeeded and four were refused; the record holds all six.
  EXPECT_EQ(Db->SetStringCalls().size(), 6u);
}

// As OVMF exports: the size a list needs, then the list as it now reads,
// skips as skip blocks; the size left as given when the buffer holds it.
TEST_F(HiiDatabaseTest, ExportPackageListsWritesTheListAsItNowReads) {
  Bytes En = StringPackage(
      "en-US", Join({Ucs2Block(u"English"), Ucs2Block(u"Two"), Skip2Block(2), Ucs2Block(u"Five"), EndBlock()}));
  Bytes Added = PackageList(kListGuid, {En, EndPackage()});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(Added, &Handle), EFI_SUCCESS);
  UINTN Size = 0;
  EXPECT_EQ(Database->ExportPackageLists(Database, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Added.size());
  Bytes Exported(512, 0xEE);
  Size = Exported.size();
  ASSERT_EQ(Database->ExportPackageLists(Database, Handle, &Size,
                                         reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data())),
            EFI_SUCCESS);
  EXPECT_EQ(Size, 512u);
  EXPECT_EQ(Bytes(Exported.begin(), Exported.begin() + Added.size()), Added);
  ASSERT_EQ(Strings->SetString(Strings, Handle, 2, "en-US", u"Twelve", nullptr), EFI_SUCCESS);
  Size = 0;
  EXPECT_EQ(Database->ExportPackageLists(Database, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Added.size() + 6);
  Size = 0;
  EXPECT_EQ(Database->ExportPackageLists(Database, reinterpret_cast<EFI_HII_HANDLE>(0x99), &Size, nullptr),
            EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, AnswersAsOvmfAndUBootAnswer) {
  Bytes Scsu = PackageList(
      kListGuid,
      {StringPackage("en-US", Join({Ucs2Block(u"English"), Bytes{EFI_HII_SIBT_STRING_SCSU, 'c', 0xE9, 0}, EndBlock()})),
       EndPackage()});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(Scsu, &Handle), EFI_SUCCESS);
  std::u16string Text;
  EXPECT_EQ(Get(Handle, "en-US", 2, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"c\u00E9") << "SCSU's Latin-1 window";
  Db->SetAnswers(emu::HiiAnswers::Ovmf());
  CHAR16 Buffer[16] = {};
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(Strings->GetString(Strings, "en-US", Handle, 2, Buffer, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"c\uFFE9");
  EXPECT_EQ(Size, sizeof(Buffer)) << "left as given";

  Db->SetAnswers(emu::HiiAnswers::UBoot());
  EFI_HII_HANDLE Refused = nullptr;
  EXPECT_EQ(Add(Scsu, &Refused), EFI_INVALID_PARAMETER);
  Bytes Skipping = PackageList(
      kListGuid, {StringPackage("en-US", Join({Ucs2Block(u"English"), Skip2Block(1), Ucs2Block(u"Three"), EndBlock()})),
                  EndPackage()});
  EFI_HII_HANDLE Both = nullptr;
  EXPECT_EQ(Add(Skipping, &Both), EFI_INVALID_PARAMETER);
  Bytes Plain =
      PackageList(kListGuid, {StringPackage("en-US", Join({Ucs2Block(u"English"), EndBlock()})),
                              StringPackage("fr-FR", Join({Ucs2Block(u"Fran\u00E7ais"), EndBlock()})), EndPackage()});
  ASSERT_EQ(Add(Plain, &Both), EFI_SUCCESS);
  EXPECT_EQ(Get(Both, "de-DE", 1, &Text), EFI_NOT_FOUND);
  CHAR8 Languages[32] = {};
  Size = sizeof(Languages);
  EXPECT_EQ(Strings->GetLanguages(Strings, Both, Languages, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages, "fr-FR;en-US");
  Size = 0;
  EXPECT_EQ(Database->ExportPackageLists(Database, Both, &Size, nullptr), EFI_INVALID_PARAMETER);
  Size = sizeof(Languages);
  EXPECT_EQ(Database->ExportPackageLists(Database, Both, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Languages),
            EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, GetLanguagesInPackageOrder) {
  EFI_HII_HANDLE Handle = AddValid();
  UINTN Size = 0;
  EXPECT_EQ(Strings->GetLanguages(Strings, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // Two names of 5 characters, a semicolon and the terminator make 12 bytes, the exact size of
  // Buffer below.
  EXPECT_EQ(Size, 12u);
  CHAR8 Buffer[12];
  // A null buffer is accepted only together with size 0; claiming even one byte makes it an
  // invalid parameter.
  Size = 1;
  EXPECT_EQ(Strings->GetLanguages(Strings, Handle, nullptr, &Size), EFI_INVALID_PARAMETER);
  Size = sizeof(Buffer);
  EXPECT_EQ(Strings->GetLanguages(Strings, Handle, Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "en-US;fr-FR");
  EXPECT_EQ(Strings->GetLanguages(Strings, Handle, Buffer, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings->GetLanguages(Strings, reinterpret_cast<EFI_HII_HANDLE>(0x99), Buffer, &Size), EFI_NOT_FOUND);
  // A list without string packages has an empty language list.
  EFI_HII_HANDLE Bare = nullptr;
  ASSERT_EQ(Add(PackageList(kListGuid, {Bytes{8, 0, 0, EFI_HII_PACKAGE_FORMS, 0, 0, 0, 0}, EndPackage()}), &Bare),
            EFI_SUCCESS);
  Size = 0;
  EXPECT_EQ(Strings->GetLanguages(Strings, Bare, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // The one byte is the terminator of the empty list.
  EXPECT_EQ(Size, 1u);
}

TEST_F(HiiDatabaseTest, ListsAreKeptWithTheirGuidAndDriverHandle) {
  EFI_HII_HANDLE First = AddValid();
  // The same GUID twice is allowed: each addition gets its own handle, and ListsWithGuid returns
  // both.
  EFI_HII_HANDLE Second = AddValid();
  EXPECT_NE(First, Second);
  EXPECT_EQ(Db->ListsWithGuid(kListGuid).size(), 2u);
  // Starts out non-null, so the null below must come from the call. It reflects the missing driver
  // handle in Add.
  EFI_HANDLE Driver = reinterpret_cast<EFI_HANDLE>(0x1);
  EXPECT_EQ(Database->GetPackageListHandle(Database, First, &Driver), EFI_SUCCESS);
  EXPECT_EQ(Driver, nullptr);
  EXPECT_EQ(Database->RemovePackageList(Database, First), EFI_SUCCESS);
  // The handle is dead after the first removal, while the second list with the same GUID remains.
  EXPECT_EQ(Database->RemovePackageList(Database, First), EFI_NOT_FOUND);
  EXPECT_EQ(Db->Lists().size(), 1u);
}

}  // namespace

namespace {

// Ties the database to one platform object. The first platform finds the very object it installed,
// and it is destroyed before the second is created, so state left outside the platform would show
// up as a non-null result.
TEST(PlatformHiiDatabase, OnlyThePlatformThatInstalledIt) {
  {
    emu::Platform First;
    emu::HiiDatabase &Db = emu::InstallHiiDatabase(First);
    EXPECT_EQ(First.Find<emu::HiiDatabase>(), &Db);
  }
  emu::Platform Second;
  EXPECT_EQ(Second.Find<emu::HiiDatabase>(), nullptr);
}

}  // namespace
