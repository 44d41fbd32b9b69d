// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCD access routines pass a platform database only entries that its own
// enumeration lists: real databases answer an absent entry with an unrelated
// value or never return, so an absent entry must read as missing without
// being asked for.
#include <gtest/gtest.h>

#include "FirmwareServices/FirmwareServices.h"
#include "Pcd/PcdAccess.h"
#include "Pcd/PcdDatabase.h"
#include "PlatformTest.h"

namespace {

constexpr EFI_GUID kSpace = {0xA1AFF049, 0xFDEB, 0x442A, {0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC}};
constexpr EFI_GUID kOtherSpace = {0xCBDEF572, 0x719D, 0x426E, {0x8A, 0x43, 0x75, 0xAE, 0x91, 0x3C, 0xFF, 0xB2}};

struct PcdAccessTest : emu::PlatformTest {
  PcdAccessTest() {
    // Tokens a platform holds in the driver's space, none of them the driver's (as on OVMF).
    Pcd.SetNumber(kSpace, 0x30004, 7, 2);
    Pcd.SetNumber(kSpace, 0x30006, 0x1122334455667788ULL, 8);
    Pcd.SetNumber(emu::PcdDatabase::kDefaultSpace, 5, 0xABCD, 4);
    EXPECT_EQ(Pcd.Install(Machine), EFI_SUCCESS);
    ServiceTablesStartup(nullptr, Machine.SystemTable());
    PcdAccessStartup(nullptr, Machine.SystemTable());
  }
  size_t Reads() const {
    size_t Count = 0;
    for (const char *Member : {"Get32", "Set32", "Pi.Get64", "Pi.Set64", "Pi.GetPtr", "Pi.GetSize"}) {
      Count += Pcd.CallCount(Member);
    }
    return Count;
  }
  emu::PcdDatabase Pcd;
};

struct AbsentCase {
  const char *Name;
  const EFI_GUID *Space;  // null: default space
  UINTN Token;
};

TEST_F(PcdAccessTest, AbsentEntriesReadAsMissingWithoutAskingTheDatabase) {
  const AbsentCase Cases[] = {
      {"absent token in a present space", &kSpace, 0x30000},
      {"absent token space", &kOtherSpace, 1},
      {"token 0", &kSpace, 0},
  };
  for (const AbsentCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Pcd.ClearCalls();
    EXPECT_EQ(GetPcd64Ex(C.Space, C.Token), 0u);
    EXPECT_EQ(GetPcdSizeEx(C.Space, C.Token), 0u);
    EXPECT_EQ(GetPcdPtrEx(C.Space, C.Token), nullptr);
    EXPECT_EQ(SetPcd64Ex(C.Space, C.Token, 0x1000), 0x1000u);
    EXPECT_EQ(Reads(), 0u) << "the database was asked for an entry it does not list";
  }
  Pcd.ClearCalls();
  EXPECT_EQ(GetPcd32(171), 0u);
  EXPECT_EQ(SetPcd32(171, 9), 9u);
  EXPECT_EQ(Reads(), 0u);
  EXPECT_TRUE(Pcd.AbsentAccesses().empty());
  EXPECT_EQ(Pcd.Number(kSpace, 0x30006), 0x1122334455667788ULL) << "no write landed elsewhere";
}

TEST_F(PcdAccessTest, PresentEntriesAreReadAndWritten) {
  EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30006), 0x1122334455667788ULL);
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30004), 2u);
  SetPcd64Ex(&kSpace, 0x30006, 42);
  EXPECT_EQ(Pcd.Number(kSpace, 0x30006), 42u);
  EXPECT_EQ(GetPcd32(5), 0xABCDu);
  SetPcd32(5, 6);
  EXPECT_EQ(Pcd.Number(emu::PcdDatabase::kDefaultSpace, 5), 6u);
}

}  // namespace

namespace {

// A database that holds its entries but cannot list them: nothing is read or
// written, and the caller learns why.
TEST_F(PcdAccessTest, WithoutEnumerationEntriesAreNeitherReadNorWritten) {
  Pcd.SetEnumeration(emu::Enumeration::Fails);
  Pcd.ClearCalls();
  EXPECT_EQ(ConfirmPcdEntry(&kSpace, 0x30006), EFI_UNSUPPORTED);
  EXPECT_EQ(ConfirmPcdEntry(nullptr, 5), EFI_UNSUPPORTED);
  EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30006), 0u);
  EXPECT_EQ(SetPcd64Ex(&kSpace, 0x30006, 1), 1u);
  EXPECT_EQ(GetPcd32(5), 0u);
  EXPECT_EQ(Reads(), 0u);
  EXPECT_EQ(Pcd.Number(kSpace, 0x30006), 0x1122334455667788ULL);
}

TEST_F(PcdAccessTest, OneConfirmationServesTheSizeAndValueOfAnEntry) {
  Pcd.ClearCalls();
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30006), 8u);
  EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30006), 0x1122334455667788ULL);
  SetPcd64Ex(&kSpace, 0x30006, 3);
  EXPECT_EQ(Pcd.CallCount("Pi.GetNextToken"), 1u);
  // A walk confirms what it hands out.
  Pcd.ClearCalls();
  UINTN Token = 0;
  ASSERT_EQ(StepPcdTokenEx(&kSpace, &Token), EFI_SUCCESS);
  EXPECT_EQ(Token, 0x30004u);
  EXPECT_EQ(GetPcdSizeEx(&kSpace, Token), 2u);
  EXPECT_EQ(Pcd.CallCount("Pi.GetNextToken"), 1u);
}

}  // namespace
