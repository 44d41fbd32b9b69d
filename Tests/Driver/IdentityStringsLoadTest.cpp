// SPDX-License-Identifier: BSD-2-Clause-Patent
// The identity strings as the loaded driver publishes them: the two lists
// after start-up, strings 13-15 from the BVDT in flash, on a database that
// takes every package and on one that refuses skip blocks, and the
// awaited-protocol event closed exactly once whichever comes first, the
// protocol or the driver.
#include <cstring>

#include "Bvdt.h"
#include "Flash/FlashWindow.h"
#include "Guid/StringPackageLists.h"
#include "Hii/HiiDatabaseModel.h"
#include "PlatformTest.h"
#include "Platforms/DefaultPlatform.h"
#include "Platforms/PlatformVariants.h"

namespace emu {
namespace {

class IdentityStringsLoadTest : public PlatformTest {
 protected:
  void SetUp() override { SetUpDefaultPlatform(Machine); }

  EFI_HANDLE Load() {
    LoadResult R = Machine.Images().LoadDriver(DriverModule());
    EXPECT_EQ(R.Status, EFI_SUCCESS);
    return R.ImageHandle;
  }
  // Open events whose notify function lies in a loaded copy of the driver.
  size_t DriverEvents() {
    size_t Count = 0;
    for (const EventInfo &E : Machine.Events().OpenEvents()) {
      for (const LoadedImageInfo &Image : Machine.Images().Loaded()) {
        uint64_t F = (uint64_t)E.NotifyFunction;
        Count += F >= Image.Base && F < Image.Base + Image.Size && E.NotifyTpl == TPL_CALLBACK &&
                 E.Type == EVT_NOTIFY_SIGNAL;
      }
    }
    return Count;
  }
  std::u16string English(EFI_STRING_ID Id) {
    const HiiPackageList *List = Machine.Find<HiiDatabase>()->ListsWithGuid(gIdentityStringsPackageListGuid).at(0);
    return List->StringPackages.at(0).Strings.at(Id);
  }
  void ExpectNothingLeftOpen() {
    EXPECT_TRUE(Machine.Events().BadCloses().empty());
    for (const EventInfo &E : Machine.Events().OpenEvents()) {
      EXPECT_FALSE(Machine.Images().InUnloadedImage(reinterpret_cast<const void *>(E.NotifyFunction)));
    }
  }
  int Awaited = 0;
};

TEST_F(IdentityStringsLoadTest, PublishesBothListsWithTheBvdtIdentity) {
  uint8_t *Table = FlashWindow::Get().Bvdt();
  std::memset(Table + BvdtBiosVersionOffset, 0, BvdtExtensionOffset - BvdtBiosVersionOffset);
  std::strcpy((char *)Table + BvdtBiosVersionOffset, "5.03");
  std::strcpy((char *)Table + BvdtProductNameOffset, "Corvale");
  std::strcpy((char *)Table + BvdtCcbVersionOffset, "07.01.02");
  EFI_HANDLE Image = Load();
  ASSERT_EQ(Machine.Find<HiiDatabase>()->ListsWithGuid(gIdentityStringsPackageListGuid).size(), 1u);
  ASSERT_EQ(Machine.Find<HiiDatabase>()->ListsWithGuid(gBootMenuStringsPackageListGuid).size(), 1u);
  EXPECT_EQ(English(13), u"5.03");
  EXPECT_EQ(English(14), u"Corvale");
  EXPECT_EQ(English(15), u"07.01.02");
  EXPECT_EQ(Machine.Images().UnloadDriver(Image), EFI_SUCCESS);
  // The lists outlive the driver.
  EXPECT_EQ(Machine.Find<HiiDatabase>()->Lists().size(), 2u);
}

// On the databases of the firmwares the driver runs on: U-Boot's refuses whole
// lists for skip blocks and still gets both lists, with the packages it takes
// and the BVDT identity in English; the others get each list in one call,
// every language included, and every language reads the identity back
// through the string protocol as that database answers.
class IdentityStringsOnDatabase : public IdentityStringsLoadTest, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    std::string Unknown;
    ASSERT_TRUE(SetUpPlatformVariants(Machine, {GetParam()}, &Unknown)) << Unknown;
  }
};

TEST_P(IdentityStringsOnDatabase, PublishesTheIdentityInEveryLanguageItTakes) {
  bool Refuse = std::string(GetParam()) == "uboot";
  HiiDatabase *Database = Machine.Find<HiiDatabase>();
  std::strcpy((char *)FlashWindow::Get().Bvdt() + BvdtProductNameOffset, "Corvale");
  EFI_HANDLE Image = Load();
  ASSERT_EQ(Database->ListsWithGuid(gIdentityStringsPackageListGuid).size(), 1u);
  ASSERT_EQ(Database->ListsWithGuid(gBootMenuStringsPackageListGuid).size(), 1u);
  size_t WithSkipBlocks = 0;
  for (const HiiPackageList *List : Database->Lists()) {
    for (const HiiStringPackage &Package : List->StringPackages) {
      WithSkipBlocks += Package.SkipBlocks;
    }
  }
  EXPECT_EQ(English(14), u"Corvale");
  const HiiPackageList *Identity = Database->ListsWithGuid(gIdentityStringsPackageListGuid).at(0);
  EFI_HII_STRING_PROTOCOL *Strings = Database->StringProtocol();
  // Every string as its package carries it (SCSU blocks decoded as SCSU
  // defines them), whatever the database makes of the blocks.
  for (const HiiPackageList *List : Database->Lists()) {
    for (const HiiStringPackage &Package : List->StringPackages) {
      for (const auto &[Id, Carried] : Package.Strings) {
        CHAR16 Text[256] = {};
        UINTN Size = sizeof(Text);
        EXPECT_EQ(Strings->GetString(Strings, Package.Language.c_str(), List->Handle, Id, Text, &Size, nullptr),
                  EFI_SUCCESS);
        EXPECT_EQ(std::u16string(Text), Carried) << Package.Language << " " << Id;
      }
    }
  }
  CHAR16 Product[64] = {};
  UINTN Size = sizeof(Product);
  EXPECT_EQ(Strings->GetString(Strings, "en-US", Identity->Handle, 14, Product, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Product), u"Corvale");
  if (Refuse) {
    EXPECT_EQ(WithSkipBlocks, 0u);
    // The whole identity list refused, then the list without skip blocks taken.
    EXPECT_GE(Database->NewPackageListCalls(), 3u);
  } else {
    EXPECT_GT(WithSkipBlocks, 0u);
    EXPECT_EQ(Database->NewPackageListCalls(), 2u);
    EXPECT_EQ(Identity->StringPackages.size(), 4u);
  }
  EXPECT_EQ(Machine.Images().UnloadDriver(Image), EFI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Databases, IdentityStringsOnDatabase, ::testing::Values("default", "ovmf", "uboot"),
                         [](const ::testing::TestParamInfo<const char *> &Info) { return std::string(Info.param); });

TEST_F(IdentityStringsLoadTest, AwaitedProtocolNeverInstalled) {
  EFI_HANDLE Image = Load();
  EXPECT_GE(DriverEvents(), 1u);
  EXPECT_EQ(Machine.Images().UnloadDriver(Image), EFI_SUCCESS);
  ExpectNothingLeftOpen();
}

TEST_F(IdentityStringsLoadTest, AwaitedProtocolInstalledLater) {
  EFI_HANDLE Image = Load();
  size_t Waiting = DriverEvents();
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Machine.Protocols().Install(&Handle, &gAwaitedProtocolGuid, EFI_NATIVE_INTERFACE, &Awaited), EFI_SUCCESS);
  EXPECT_EQ(DriverEvents(), Waiting - 1);
  EXPECT_EQ(Machine.Images().UnloadDriver(Image), EFI_SUCCESS);
  ExpectNothingLeftOpen();
}

TEST_F(IdentityStringsLoadTest, AwaitedProtocolInstalledBeforeLoad) {
  // A first load leaves state for later loads to reuse (shared tables), so
  // compare two later loads, without and with the protocol.
  ASSERT_EQ(Machine.Images().UnloadDriver(Load()), EFI_SUCCESS);
  EFI_HANDLE Image = Load();
  size_t Waiting = DriverEvents();
  ASSERT_EQ(Machine.Images().UnloadDriver(Image), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Machine.Protocols().Install(&Handle, &gAwaitedProtocolGuid, EFI_NATIVE_INTERFACE, &Awaited), EFI_SUCCESS);
  // The first callback comes from inside the start-up and closes the event there.
  Image = Load();
  EXPECT_EQ(DriverEvents(), Waiting - 1);
  EXPECT_EQ(Machine.Images().UnloadDriver(Image), EFI_SUCCESS);
  ExpectNothingLeftOpen();
}

}  // namespace
}  // namespace emu
