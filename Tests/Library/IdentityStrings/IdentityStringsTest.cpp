// SPDX-License-Identifier: BSD-2-Clause-Patent
// Publication of the two string package lists against the emulated HII
// database: the round trip from the string sources, the BVDT strings, the
// package-list layout (byte for byte the all-UCS-2 encoding of the sources,
// whatever the image stores), malformed arrays, the second try on a database
// that refuses skip blocks, failures of the peers, and the awaited-protocol
// notification in both orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "Bvdt.h"
#include "Core/Platform.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Flash/FlashWindow.h"
#include "Hii/HiiDatabaseModel.h"
#include "HiiPackageBuilder.h"
#include "IdentityStringIds.h"
#include "IdentityStrings/IdentityStrings.h"
#include "IdentityStrings/IdentityStringsInternal.h"
#include "ServiceSteps.h"
#include "UniSource.h"

#ifndef FUS_STRING_SOURCES_DIR
#error "FUS_STRING_SOURCES_DIR names the folder of the string sources"
#endif

namespace {

// Tests publish string package lists through the library and read them back through the emulated
// HII database. SetUp gives the image a handle and starts the service tables but installs no
// database; WithHii adds one and lets the library locate it, so it has to come before anything
// that uses Db. ReplaceProtocol then swaps a peer for a capturing, misreporting or absent one.
// Machine's records of open events, bad closes and pool leaks show whether the wait for the
// awaited protocol and the temporary buffers were released. This GUID merely gives a handle
// something to carry.
const EFI_GUID kDummyProtocolGuid = {0x5D6F1C3A, 0x1E2B, 0x4C5D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

UniSource ReadSource(const char *Name) { return ReadUniSource(std::string(FUS_STRING_SOURCES_DIR) + "/" + Name); }

// The packages of a source with every string UCS-2, one per language in order
// of first appearance, IDs a language lacks as 2-byte skips.
Bytes Ucs2Packages(const UniSource &Source) {
  Bytes Packages;
  for (const std::string &Language : Source.Languages) {
    const std::map<unsigned, std::u16string> &Strings = Source.Strings.at(Language);
    Bytes Blocks;
    unsigned Next = 1;
    for (const auto &[Id, Text] : Strings) {
      Bytes Skip = Id > Next ? Skip2Block((uint16_t)(Id - Next)) : Bytes{};
      Blocks = Join({Blocks, Skip, Ucs2Block(Text)});
      Next = Id + 1;
    }
    Packages = Join({Packages, StringPackage(Language, Join({Blocks, EndBlock()}))});
  }
  return Packages;
}

// A package array (length word, then the packages).
Bytes PackageArray(std::initializer_list<Bytes> Packages) {
  Bytes Array = Join({Bytes(4), Join(Packages)});
  Set32(Array, 0, (uint32_t)Array.size());
  return Array;
}

class IdentityStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
    emu::FlashWindow::Get().Reset();
    ASSERT_EQ(Machine.Protocols().Install(&ImageHandle, &kDummyProtocolGuid, EFI_NATIVE_INTERFACE, &Dummy),
              EFI_SUCCESS);
    StartServiceSteps(Machine.SystemTable(), ImageHandle);
    OpenBefore = Machine.Events().OpenEvents().size();
  }
  void WithHii() {
    Db = &emu::InstallHiiDatabase(Machine);
    LocateHiiProtocols(ImageHandle, Machine.SystemTable());
  }
  // Puts Replacement (null: nothing) where the platform's instance of the
  // protocol is, and lets the library locate it as at start-up.
  void ReplaceProtocol(const EFI_GUID &Guid, VOID *Replacement) {
    auto Instances = Machine.Protocols().Instances(Guid);
    VOID *Previous = Instances.empty() ? nullptr : Instances[0].Interface;
    if (Instances.empty()) {
      EFI_HANDLE Handle = nullptr;
      EXPECT_EQ(Machine.Protocols().Install(&Handle, &Guid, EFI_NATIVE_INTERFACE, Replacement), EFI_SUCCESS);
    } else if (Replacement == nullptr) {
      EXPECT_EQ(Machine.Protocols().Uninstall(Instances[0].Handle, &Guid, Previous), EFI_SUCCESS);
    } else {
      EXPECT_EQ(Machine.Protocols().Reinstall(Instances[0].Handle, &Guid, Previous, Replacement), EFI_SUCCESS);
    }
    LocateHiiProtocols(ImageHandle, Machine.SystemTable());
  }
  // The handle the database gave the list of that GUID, or null.
  EFI_HII_HANDLE Published(const EFI_GUID &ListGuid) {
    auto Lists = Db->ListsWithGuid(ListGuid);
    return Lists.size() == 1 ? Lists[0]->Handle : nullptr;
  }
  // IdentityStringsInit; the event it left open (the wait), or null.
  EFI_EVENT InitWaiting(EFI_STATUS Expected = EFI_SUCCESS) {
    size_t Before = Machine.Events().OpenEvents().size();
    EXPECT_EQ(IdentityStringsInit(ImageHandle, Machine.SystemTable()), Expected);
    std::vector<emu::EventInfo> After = Machine.Events().OpenEvents();
    EXPECT_LE(After.size(), Before + 1);
    return After.size() > Before ? After.back().Event : nullptr;
  }
  std::u16string Get(EFI_HII_HANDLE Handle, const std::string &Language, EFI_STRING_ID Id, EFI_STATUS *Status) {
    CHAR16 Buffer[512];
    UINTN Size = sizeof(Buffer);
    EFI_HII_STRING_PROTOCOL *String = Db->StringProtocol();
    *Status = String->GetString(String, Language.c_str(), Handle, Id, Buffer, &Size, nullptr);
    return *Status == EFI_SUCCESS ? std::u16string(Buffer) : std::u16string();
  }
  void SetBvdtTexts(const char *Version, const char *Product, const char *Ccb) {
    uint8_t *Table = emu::FlashWindow::Get().Bvdt();
    std::memset(Table + BvdtBiosVersionOffset, 0, BvdtExtensionOffset - BvdtBiosVersionOffset);
    std::strcpy((char *)Table + BvdtBiosVersionOffset, Version);
    std::strcpy((char *)Table + BvdtProductNameOffset, Product);
    std::strcpy((char *)Table + BvdtCcbVersionOffset, Ccb);
  }

  emu::Platform Machine;
  emu::HiiDatabase *Db = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  int Dummy = 0;
  size_t OpenBefore = 0;
};

TEST_F(IdentityStringsTest, RoundTripFromTheSourcesInEveryLanguage) {
  WithHii();
  // The BVDT texts below are set through a language list without terminator.
  Db->SetLanguagesUnterminated(true);
  SetBvdtTexts("5.03", "Corvale", "07.01.02");
  ASSERT_EQ(IdentityStringsInit(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  ASSERT_EQ(BootMenuStringsInit(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  const EFI_HII_HANDLE IdentityHandle = Published(gIdentityStringsPackageListGuid);
  const EFI_HII_HANDLE BootMenuHandle = Published(gBootMenuStringsPackageListGuid);
  ASSERT_NE(IdentityHandle, nullptr);
  ASSERT_NE(BootMenuHandle, nullptr);

  const std::map<EFI_STRING_ID, std::u16string> FromBvdt = {
      {STR_BIOS_VERSION, u"5.03"}, {STR_PRODUCT_NAME, u"Corvale"}, {STR_CCB_VERSION, u"07.01.02"}};
  const struct {
    const char *Source;
    EFI_HII_HANDLE Handle;
    bool Identity;
  } Lists[] = {{"IdentityStrings.uni", IdentityHandle, true}, {"BootMenuStrings.uni", BootMenuHandle, false}};
  for (const auto &List : Lists) {
    SCOPED_TRACE(List.Source);
    UniSource Source = ReadSource(List.Source);
    ASSERT_FALSE(Source.Languages.empty());
    std::string Joined;
    for (const std::string &L : Source.Languages) {
      Joined += (Joined.empty() ? "" : ";") + L;
    }
    for (const bool Unterminated : {false, true}) {
      Db->SetLanguagesUnterminated(Unterminated);
      CHAR8 *Languages = GetPackageLanguages(List.Handle);
      ASSERT_NE(Languages, nullptr);
      std::optional<emu::Allocation> Copy = Machine.Memory().Find(Languages);
      ASSERT_TRUE(Copy.has_value());
      const size_t Room = (size_t)(Copy->Address + Copy->Size - (uintptr_t)Languages);
      ASSERT_LT(strnlen(Languages, Room), Room) << "terminated inside its own pool block";
      EXPECT_EQ(std::string(Languages), Joined);
      PoolFree(Languages);
    }
    for (const std::string &Language : Source.Languages) {
      const auto &Strings = Source.Strings[Language];
      for (unsigned Id = 1; Id <= Source.MaxId + 1; Id++) {
        SCOPED_TRACE(Language + " " + std::to_string(Id));
        EFI_STATUS Status;
        std::u16string Text = Get(List.Handle, Language, (EFI_STRING_ID)Id, &Status);
        auto It = Strings.find(Id);
        bool Replaced = List.Identity && FromBvdt.count((EFI_STRING_ID)Id) != 0;
        if (It == Strings.end() && !Replaced) {
          bool Elsewhere = false;
          for (const auto &Other : Source.Strings) {
            Elsewhere |= Other.second.count(Id) != 0;
          }
          EXPECT_EQ(Status, Elsewhere ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND);
          continue;
        }
        EXPECT_EQ(Status, EFI_SUCCESS);
        EXPECT_EQ(Text, Replaced ? FromBvdt.at((EFI_STRING_ID)Id) : It->second);
      }
    }
  }
  // Only English has strings 13-15; the database fills the IDs the other
  // languages skip (as OVMF's does), so every language carries the BVDT texts.
  const std::vector<std::string> Languages = ReadSource("IdentityStrings.uni").Languages;
  for (EFI_STRING_ID Id : {STR_BIOS_VERSION, STR_PRODUCT_NAME, STR_CCB_VERSION}) {
    std::vector<std::string> Tried;
    for (const auto &Call : Db->SetStringCalls()) {
      if (Call.StringId == Id) {
        Tried.push_back(Call.Language + (Call.Status == EFI_SUCCESS ? "" : "!"));
      }
    }
    EXPECT_EQ(Tried, Languages) << Id;
  }
}

TEST_F(IdentityStringsTest, ItemThatDoesNotFitKeepsThePackageText) {
  WithHii();
  // The last text has 32 characters and is the one that does not fit. The version beside it is
  // still replaced, so one rejected item doesn't stop the others.
  SetBvdtTexts("5.03", "", std::string(32, 'C').c_str());
  ASSERT_EQ(IdentityStringsInit(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  const EFI_HII_HANDLE Handle = Published(gIdentityStringsPackageListGuid);
  EFI_STATUS Status;
  EXPECT_EQ(Get(Handle, "en-US", STR_BIOS_VERSION, &Status), u"5.03");
  EXPECT_EQ(Get(Handle, "en-US", STR_PRODUCT_NAME, &Status), u"");
  EXPECT_EQ(Get(Handle, "en-US", STR_CCB_VERSION, &Status), u"05.04.07");
  EXPECT_EQ(Status, EFI_SUCCESS);
}

// Captures what the driver hands to NewPackageList, then lets the emulated database judge it.
std::vector<uint8_t> gCaptured;
// The replaced function receives no context of its own, so the test leaves the real database here
// before installing the wrapper.
EFI_HII_DATABASE_PROTOCOL *gRealDatabase;
EFI_STATUS EFIAPI CapturingNewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                          const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle,
                                          EFI_HII_HANDLE *Handle) {
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(List);
  // The bytes are copied because the library frees its list buffer after the call.
  gCaptured.assign(Bytes, Bytes + List->PackageLength);
  // Passes the real protocol and not This, which points at the test's modified copy.
  return gRealDatabase->NewPackageList(gRealDatabase, List, DriverHandle, Handle);
}

// Whatever the image stores, the database receives every string as UCS-2:
// the list is byte for byte the all-UCS-2 encoding of the sources.
TEST_F(IdentityStringsTest, PackageListLayout) {
  WithHii();
  gRealDatabase = Db->DatabaseProtocol();
  EFI_HII_DATABASE_PROTOCOL Capturing = *gRealDatabase;
  Capturing.NewPackageList = CapturingNewPackageList;
  ReplaceProtocol(gEfiHiiDatabaseProtocolGuid, &Capturing);

  const Bytes Identity = Ucs2Packages(ReadSource("IdentityStrings.uni"));
  const Bytes BootMenu = Ucs2Packages(ReadSource("BootMenuStrings.uni"));
  EFI_HII_HANDLE Handle =
      AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, gIdentityStringsPackages, (const UINT8 *)NULL);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(gCaptured, PackageList(gIdentityStringsPackageListGuid, {Identity, EndPackage()}));
  EXPECT_EQ(std::vector<uint8_t>(gCaptured.end() - 4, gCaptured.end()), (std::vector<uint8_t>{4, 0, 0, 0xDF}));
  // Several arrays: concatenated in argument order.
  Handle = AddPackageList(&gBootMenuStringsPackageListGuid, ImageHandle, gBootMenuStringsPackages,
                          gIdentityStringsPackages, (const UINT8 *)NULL);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(gCaptured, PackageList(gBootMenuStringsPackageListGuid, {BootMenu, Identity, EndPackage()}));
  // A package of another type, or with blocks it does not widen, goes as it is.
  const Bytes Other = {8, 0, 0, EFI_HII_PACKAGE_FORMS, 1, 2, 3, 4};
  const Bytes Duplicate = StringPackage(
      "de-DE", Join({Bytes{EFI_HII_SIBT_STRING_SCSU, 'd', 0}, Bytes{EFI_HII_SIBT_DUPLICATE, 1, 0}, EndBlock()}));
  const Bytes Widened = StringPackage("en-US", Join({Ucs2Block(u"\u00e9t\u00e9"), EndBlock()}));
  const Bytes Array =
      PackageArray({Other, Duplicate, StringPackage("en-US", Bytes{EFI_HII_SIBT_STRING_SCSU, 0xE9, 't', 0xE9, 0, 0})});
  AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, Array.data(), (const UINT8 *)NULL);
  EXPECT_EQ(gCaptured, PackageList(gIdentityStringsPackageListGuid, {Other, Duplicate, Widened, EndPackage()}));

  // Nothing to add, or an array too short to hold its own length word.
  gCaptured.clear();
  const uint8_t Empty[4] = {4, 0, 0, 0};
  const uint8_t Broken[4] = {2, 0, 0, 0};
  EXPECT_EQ(AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, (const UINT8 *)NULL), nullptr);
  EXPECT_EQ(AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, Empty, (const UINT8 *)NULL), nullptr);
  EXPECT_EQ(AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, gIdentityStringsPackages, Broken,
                           (const UINT8 *)NULL),
            nullptr);
  EXPECT_TRUE(gCaptured.empty());
  ReplaceProtocol(gEfiHiiDatabaseProtocolGuid, gRealDatabase);
  // The list buffer went back to pool.
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

// On a database that refuses skip blocks, the one retry keeps exactly the
// string packages made of strings alone; nothing to keep means no retry. A
// malformed array reaches no database.
TEST_F(IdentityStringsTest, RetryWithoutSkipBlocks) {
  const Bytes Plain = StringPackage("en-US", Join({Ucs2Block(u"en-US"), Ucs2Block(u"one"), EndBlock()}));
  const Bytes Skipping =
      StringPackage("fr-FR", Join({Ucs2Block(u"fr-FR"), Skip2Block(1), Ucs2Block(u"deux"), EndBlock()}));
  const Bytes Duplicate =
      StringPackage("de-DE", Join({Ucs2Block(u"de-DE"), Bytes{EFI_HII_SIBT_DUPLICATE, 1, 0}, EndBlock()}));
  // No end block: the blocks run to the package's end.
  const Bytes Unended = StringPackage("es-ES", Ucs2Block(u"es-ES"));
  // The driver widens no SCSU string that ends outside its package.
  const Bytes UnterminatedScsu = StringPackage("it-IT", Bytes{EFI_HII_SIBT_STRING_SCSU, 'i', 't'});
  const Bytes ShortHeader = {2, 0, 0, EFI_HII_PACKAGE_STRINGS};
  const Bytes PastTheArray = {0x40, 0, 0, EFI_HII_PACKAGE_STRINGS};
  struct Case {
    const char *Name;
    std::vector<Bytes> Packages;
    std::vector<std::string> Published;  // languages, empty when the list is refused
    size_t Calls;
  };
  const Case Cases[] = {
      {"plain packages only", {Plain}, {"en-US"}, 1},
      {"skip blocks after a plain package", {Plain, Skipping}, {"en-US"}, 2},
      {"skip blocks before a plain package", {Skipping, Plain}, {"en-US"}, 2},
      {"a block other than strings", {Duplicate, Skipping, Plain}, {"en-US"}, 2},
      {"a block other than strings, taken at once", {Duplicate, Plain}, {"de-DE", "en-US"}, 1},
      {"blocks without an end", {Plain, Unended}, {"en-US"}, 2},
      {"an SCSU string without its terminator", {Plain, UnterminatedScsu}, {"en-US"}, 2},
      {"a package header claiming fewer bytes than a header", {Plain, ShortHeader}, {}, 0},
      {"a package running past its array", {Plain, PastTheArray}, {}, 0},
      {"nothing left without skip blocks", {Skipping}, {}, 1},
  };
  WithHii();
  Db->RefuseSkipBlocks(true);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes Array(4);
    for (const Bytes &Package : C.Packages) {
      Array.insert(Array.end(), Package.begin(), Package.end());
    }
    Set32(Array, 0, (uint32_t)Array.size());
    size_t CallsBefore = Db->NewPackageListCalls();
    EFI_HII_HANDLE Handle =
        AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, Array.data(), (const UINT8 *)NULL);
    EXPECT_EQ(Db->NewPackageListCalls() - CallsBefore, C.Calls);
    std::vector<std::string> Published;
    if (const emu::HiiPackageList *List = Db->Find(Handle)) {
      for (const emu::HiiStringPackage &Package : List->StringPackages) {
        Published.push_back(Package.Language);
      }
    }
    EXPECT_EQ(Published, C.Published);
    EXPECT_EQ(Handle == nullptr, C.Published.empty());
  }
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

TEST_F(IdentityStringsTest, WithoutHiiNothingIsPublished) {
  // Runs with no database installed, so the library ends up without either HII protocol.
  LocateHiiProtocols(ImageHandle, Machine.SystemTable());
  EXPECT_EQ(
      AddPackageList(&gIdentityStringsPackageListGuid, ImageHandle, gIdentityStringsPackages, (const UINT8 *)NULL),
      nullptr)
      << "no database";
  // The handle is made up, which does no harm because no protocol exists to receive it.
  EXPECT_EQ(GetPackageLanguages(reinterpret_cast<EFI_HII_HANDLE>(0x77)), nullptr) << "no string protocol";
  // The failed initialisation must not leave a wait behind, so no event may have been added.
  EXPECT_EQ(InitWaiting(EFI_ABORTED), nullptr) << "nothing awaited";
  // Unlike the identity strings, the boot menu strings report success even when there is no
  // database.
  EXPECT_EQ(BootMenuStringsInit(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(Machine.Events().OpenEvents().size(), OpenBefore);
  EXPECT_EQ(IdentityStringsTeardown(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  // Tear-down after a failed start has no event to close, and trying to close one would be
  // recorded here.
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
}

TEST_F(IdentityStringsTest, SetHiiStringFailures) {
  WithHii();
  ASSERT_EQ(IdentityStringsInit(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  const EFI_HII_HANDLE Handle = Published(gIdentityStringsPackageListGuid);
  // Present in every language: set everywhere.
  EXPECT_EQ(SetHiiString(Handle, STR_MEMORY_TESTED, u"x"), STR_MEMORY_TESTED);
  EFI_STATUS Status;
  EXPECT_EQ(Get(Handle, "ja-JP", STR_MEMORY_TESTED, &Status), u"x");
  // Unknown list, and no pool for the language copy.
  EXPECT_EQ(SetHiiString(reinterpret_cast<EFI_HII_HANDLE>(0x77), STR_MEMORY_TESTED, u"x"), 0);
  // Fails the very next pool allocation, whatever number of attempts came before.
  Machine.Memory().FailAllocation(emu::AllocationCounter::Pool,
                                  Machine.Memory().Attempts(emu::AllocationCounter::Pool) + 1);
  EXPECT_EQ(SetHiiString(Handle, STR_MEMORY_TESTED, u"y"), 0);
  // The earlier text shows that the failed call changed nothing.
  EXPECT_EQ(Get(Handle, "en-US", STR_MEMORY_TESTED, &Status), u"x");
  Machine.Memory().ClearFaults();
  // No string protocol at all.
  ReplaceProtocol(gEfiHiiStringProtocolGuid, nullptr);
  EXPECT_EQ(GetPackageLanguages(Handle), nullptr);
  EXPECT_EQ(SetHiiString(Handle, STR_MEMORY_TESTED, u"z"), 0);
  // Reads through the database itself, so the text can still be checked with the installed
  // protocol gone.
  EXPECT_EQ(Get(Handle, "en-US", STR_MEMORY_TESTED, &Status), u"x");
  IdentityStringsTeardown(ImageHandle, Machine.SystemTable());
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

// A string protocol that reports a language-list size of its own choosing,
// then writes its list within the room it is given.
UINTN gReportedLanguagesSize = 0;
EFI_STATUS EFIAPI ReportingGetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, CHAR8 *Languages,
                                        UINTN *LanguagesSize) {
  static const char List[] = "en-US;fr-FR";
  // Follows the usual two calls: a null buffer asks for the size, and the second call fills the
  // buffer.
  if (Languages == nullptr) {
    *LanguagesSize = gReportedLanguagesSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, List, std::min<UINTN>(sizeof(List), *LanguagesSize));
  return EFI_SUCCESS;
}

TEST_F(IdentityStringsTest, LanguageListSizeFromTheDatabaseIsBounded) {
  struct {
    UINTN Reported;
    bool Copied;
  } const Cases[] = {
      {12, true}, {0, false}, {~(UINTN)0, false},  // no room for the terminator: the copy's size would wrap to 0
  };
  // GetLanguages is the one member filled in, so a call to any other would go through a null
  // pointer.
  EFI_HII_STRING_PROTOCOL Reporting = {nullptr, nullptr, nullptr, ReportingGetLanguages, nullptr};
  ReplaceProtocol(gEfiHiiStringProtocolGuid, &Reporting);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Reported);
    gReportedLanguagesSize = Case.Reported;
    CHAR8 *Languages = GetPackageLanguages(reinterpret_cast<EFI_HII_HANDLE>(0x77));
    EXPECT_EQ(Languages != nullptr, Case.Copied);
    if (Languages != nullptr) {
      EXPECT_STREQ(reinterpret_cast<char *>(Languages), "en-US;fr-FR");
      PoolFree(Languages);
    }
  }
  EXPECT_TRUE(Machine.Memory().Leaks(EfiBootServicesData).empty());
}

// Just its address matters, as the interface pointer that AwaitedProtocol should return.
int gAwaited = 0;

TEST_F(IdentityStringsTest, AwaitedProtocolInstalledBeforeLoad) {
  WithHii();
  EFI_HANDLE Handle = nullptr;
  // Installed before the initialisation, so the library has to find an instance that no later
  // installation will announce.
  ASSERT_EQ(Machine.Protocols().Install(&Handle, &gAwaitedProtocolGuid, EFI_NATIVE_INTERFACE, &gAwaited), EFI_SUCCESS);
  // The callback ran inside NotifyOnProtocol and closed the event it was given.
  EXPECT_EQ(InitWaiting(), nullptr);
  EXPECT_EQ(AwaitedProtocol(), &gAwaited);
  EXPECT_EQ(Machine.Events().OpenEvents().size(), OpenBefore);
  // Another instance later wakes nobody; tear-down closes nothing.
  EFI_HANDLE Other = nullptr;
  int Second = 0;
  ASSERT_EQ(Machine.Protocols().Install(&Other, &gAwaitedProtocolGuid, EFI_NATIVE_INTERFACE, &Second), EFI_SUCCESS);
  // The first instance is kept, not replaced by the later one.
  EXPECT_EQ(AwaitedProtocol(), &gAwaited);
  EXPECT_EQ(IdentityStringsTeardown(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
}

TEST_F(IdentityStringsTest, AwaitedProtocolInstalledLater) {
  WithHii();
  const EFI_EVENT Waiting = InitWaiting();
  EXPECT_EQ(AwaitedProtocol(), nullptr);
  // Fatal, because the event is queried below and a null one would make those checks meaningless.
  ASSERT_NE(Waiting, nullptr);
  // An unrelated installation signals nothing that matters.
  EFI_HANDLE Unrelated = nullptr;
  int Other = 0;
  ASSERT_EQ(Machine.Protocols().Install(&Unrelated, &kDummyProtocolGuid, EFI_NATIVE_INTERFACE, &Other), EFI_SUCCESS);
  // The event belongs to the awaited GUID, so another protocol's installation must leave the wait
  // in place.
  EXPECT_TRUE(Machine.Events().IsOpen(Waiting));
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Machine.Protocols().Install(&Handle, &gAwaitedProtocolGuid, EFI_NATIVE_INTERFACE, &gAwaited), EFI_SUCCESS);
  // Can be checked straight away because the notification has run by the time Install returns.
  EXPECT_EQ(AwaitedProtocol(), &gAwaited);
  // The callback closes its own event, so the tear-down below has to know that and not close it a
  // second time.
  EXPECT_FALSE(Machine.Events().IsOpen(Waiting));
  EXPECT_EQ(IdentityStringsTeardown(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
}

TEST_F(IdentityStringsTest, AwaitedProtocolNeverInstalled) {
  WithHii();
  const EFI_EVENT Event = InitWaiting();
  ASSERT_NE(Event, nullptr);
  EXPECT_EQ(IdentityStringsTeardown(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  // Here no callback ever ran, so closing the event falls to the tear-down.
  EXPECT_FALSE(Machine.Events().IsOpen(Event));
  // A second tear-down must not close it again.
  EXPECT_EQ(IdentityStringsTeardown(ImageHandle, Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
  EXPECT_EQ(AwaitedProtocol(), nullptr);
}

}  // namespace
