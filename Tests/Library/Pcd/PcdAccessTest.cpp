// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCD access routines pass a platform database only entries that its own
// enumeration lists: real databases answer an absent entry with an unrelated
// value or never return, so an absent entry must read as missing without
// being asked for, while the last token of a space, which GetNextToken
// answers as it answers an absent one, is read and written.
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
    // Tokens a platform holds in the driver's space, none of them the
    // driver's, listed in OVMF's order: 0x30006 is the last.
    Pcd.SetNumber(kSpace, 0x30005, 1, 1);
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
  size_t Steps() const { return Pcd.CallCount("GetNextToken") + Pcd.CallCount("Pi.GetNextToken"); }
  emu::PcdDatabase Pcd;
};

struct AbsentCase {
  const char *Name;
  const EFI_GUID *Space;  // null: default space
  UINTN Token;
  UINTN ConfirmedBefore;  // a token of the same space read first, 0: none
};

TEST_F(PcdAccessTest, AbsentEntriesReadAsMissingWithoutAskingTheDatabase) {
  const AbsentCase Cases[] = {
      {"absent token in a present space", &kSpace, 0x30000, 0},
      {"absent token space", &kOtherSpace, 1, 0},
      {"token 0", &kSpace, 0, 0},
      {"absent token after another of its space was confirmed", &kSpace, 0x30001, 0x30004},
      {"absent token after the last of its space was confirmed", &kSpace, 0x30002, 0x30006},
  };
  for (const AbsentCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    PcdAccessStartup(nullptr, Machine.SystemTable());
    if (C.ConfirmedBefore != 0) {
      EXPECT_NE(GetPcdSizeEx(C.Space, C.ConfirmedBefore), 0u);
    }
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

// The last token of a space, whichever way the database ends its list, and
// the first and a middle one.
TEST_F(PcdAccessTest, PresentEntriesAreReadAndWritten) {
  for (emu::Enumeration Kind : {emu::Enumeration::Lists, emu::Enumeration::EndsWithZero}) {
    SCOPED_TRACE(Kind == emu::Enumeration::Lists ? "EFI_NOT_FOUND after the last" : "0 after the last");
    Pcd.SetEnumeration(Kind);
    PcdAccessStartup(nullptr, Machine.SystemTable());
    EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30006), 0x1122334455667788ULL);
    EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30004), 2u);
    EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30005), 1u);
    SetPcd64Ex(&kSpace, 0x30006, 42);
    EXPECT_EQ(Pcd.Number(kSpace, 0x30006), 42u);
    EXPECT_EQ(GetPcd32(5), 0xABCDu);
    SetPcd32(5, 6);
    EXPECT_EQ(Pcd.Number(emu::PcdDatabase::kDefaultSpace, 5), 6u);
    Pcd.SetNumber(kSpace, 0x30006, 0x1122334455667788ULL, 8);
    Pcd.SetNumber(emu::PcdDatabase::kDefaultSpace, 5, 0xABCD, 4);
  }
}

// Telling the last token from an absent one walks a space once; the walk's
// answer serves every later question about that space.
TEST_F(PcdAccessTest, ASpaceIsWalkedOnceToTellItsLastToken) {
  Pcd.ClearCalls();
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30006), 8u);
  EXPECT_EQ(Steps(), 5u) << "from 0x30006, then 0, 0x30005, 0x30004, 0x30006";
  Pcd.ClearCalls();
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30000), 0u);
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30003), 0u);
  EXPECT_EQ(Steps(), 2u) << "one question each";
  EXPECT_EQ(Reads(), 0u);
}

}  // namespace

namespace {

// A database that holds its entries but cannot list any of them gives no
// answer to go by: the entries are read and written as they are.
TEST_F(PcdAccessTest, ADatabaseThatCannotListHasNoSay) {
  Pcd.SetEnumeration(emu::Enumeration::Fails);
  EXPECT_EQ(ConfirmPcdEntry(&kSpace, 0x30006), EFI_SUCCESS);
  EXPECT_EQ(ConfirmPcdEntry(nullptr, 5), EFI_SUCCESS);
  EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30004), 7u);
  EXPECT_EQ(SetPcd64Ex(&kSpace, 0x30006, 1), 1u);
  EXPECT_EQ(Pcd.Number(kSpace, 0x30006), 1u);
  EXPECT_EQ(GetPcd32(5), 0xABCDu);
}

// One that fails for one entry but lists from its first token is a listing
// database: the entry stays unconfirmed.
TEST_F(PcdAccessTest, ASingleFailedQuestionConfirmsNothing) {
  Machine.Faults().Fail("Pcd.Pi.GetNextToken", EFI_DEVICE_ERROR);
  Pcd.ClearCalls();
  EXPECT_EQ(ConfirmPcdEntry(&kSpace, 0x30004), EFI_NOT_FOUND);
  EXPECT_EQ(ConfirmPcdEntry(&kSpace, 0x30004), EFI_SUCCESS) << "asked again, the database answers";
  EXPECT_EQ(Reads(), 0u);
}

TEST_F(PcdAccessTest, OneConfirmationServesTheSizeAndValueOfAnEntry) {
  Pcd.ClearCalls();
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 0x30004), 2u);
  EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30004), 7u);
  SetPcd64Ex(&kSpace, 0x30004, 3);
  EXPECT_EQ(Pcd.CallCount("Pi.GetNextToken"), 1u);
  // A walk confirms what it hands out.
  Pcd.ClearCalls();
  PCD_TOKEN_WALK Walk = {};
  ASSERT_EQ(StepPcdWalk(&kSpace, &Walk), EFI_SUCCESS);
  EXPECT_EQ(Walk.Token, 0x30005u);
  EXPECT_EQ(GetPcdSizeEx(&kSpace, Walk.Token), 1u);
  EXPECT_EQ(Pcd.CallCount("Pi.GetNextToken"), 1u);
}

}  // namespace
