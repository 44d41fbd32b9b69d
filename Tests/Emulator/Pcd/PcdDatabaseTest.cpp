// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated PCD database answers as the real one where the driver can
// tell: an absent token space enumerates as EFI_NOT_FOUND, and so does the
// last token of a space; tokens list in the database's order; an access to an
// entry it does not hold (where real firmware answers garbage or hangs) ends
// the run, or with AnswerZero is recorded and answered as missing.
#include <gtest/gtest.h>

#include <vector>

#include "Pcd/PcdDatabase.h"

namespace {

constexpr EFI_GUID kSpace = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr EFI_GUID kAbsent = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};

// The protocol members serve the database their platform installed.
struct InstalledPcd {
  InstalledPcd() { Pcd.Install(Machine); }
  emu::Platform Machine;
  emu::PcdDatabase Pcd;
};

TEST(PcdDatabaseTest, EnumerationOfAnAbsentSpaceIsNotFound) {
  InstalledPcd Installed;
  emu::PcdDatabase &Pcd = Installed.Pcd;
  Pcd.SetNumber(kSpace, 3, 1, 4);
  UINTN Token = 0;
  EXPECT_EQ(Pcd.PiProtocol()->GetNextToken(&kAbsent, &Token), EFI_NOT_FOUND);
  EXPECT_EQ(Token, 0u);
  EXPECT_EQ(Pcd.PiProtocol()->GetNextToken(&kSpace, &Token), EFI_SUCCESS);
  EXPECT_EQ(Token, 3u);
}

// As measured on OVMF: a space lists its tokens in the database's order
// (0x30005, 0x30004, 0x30006), and GetNextToken from the last token answers
// EFI_NOT_FOUND, as from an absent one; the other kinds as they are named.
TEST(PcdDatabaseTest, EnumerationListsInOrderAndEndsAsChosen) {
  struct Case {
    const char *Name;
    emu::Enumeration Kind;
    EFI_STATUS AfterLast;
    UINTN TokenAfterLast;
  } Cases[] = {
      {"as OVMF", emu::Enumeration::Lists, EFI_NOT_FOUND, 0},
      {"0 after the last", emu::Enumeration::EndsWithZero, EFI_SUCCESS, 0},
      {"going round", emu::Enumeration::Cycles, EFI_SUCCESS, 0x30005},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InstalledPcd Installed;
    emu::PcdDatabase &Pcd = Installed.Pcd;
    for (UINTN Token : {0x30005, 0x30004, 0x30006}) {
      Pcd.SetNumber(kSpace, Token, Token, 4);
    }
    Pcd.SetNumber(emu::PcdDatabase::kDefaultSpace, 58, 1, 4);
    Pcd.SetEnumeration(C.Kind);
    UINTN Token = 0;
    std::vector<UINTN> Listed;
    while (Listed.size() < 3 && Pcd.PiProtocol()->GetNextToken(&kSpace, &Token) == EFI_SUCCESS) {
      Listed.push_back(Token);
    }
    EXPECT_EQ(Listed, (std::vector<UINTN>{0x30005, 0x30004, 0x30006}));
    EXPECT_EQ(Pcd.PiProtocol()->GetNextToken(&kSpace, &Token), C.AfterLast);
    EXPECT_EQ(Token, C.TokenAfterLast);
    Token = 58;
    EXPECT_EQ(Pcd.Protocol()->GetNextToken(nullptr, &Token), C.AfterLast) << "the default space";
    Token = 0x30001;
    EXPECT_EQ(Pcd.PiProtocol()->GetNextToken(&kSpace, &Token), EFI_NOT_FOUND) << "an absent token";
    EXPECT_EQ(Token, 0x30001u) << "left as it was, as OVMF leaves it";
  }
}

TEST(PcdDatabaseDeathTest, AccessToAnAbsentEntryEndsTheRun) {
  EXPECT_DEATH(
      {
        InstalledPcd Installed;
        emu::PcdDatabase &Pcd = Installed.Pcd;
        Pcd.SetNumber(kSpace, 3, 1, 4);
        Pcd.PiProtocol()->Get64(&kSpace, 0x30000);
      },
      "does not hold");
  EXPECT_DEATH(
      {
        InstalledPcd Installed;
        emu::PcdDatabase &Pcd = Installed.Pcd;
        Pcd.PiProtocol()->GetSize(&kAbsent, 1);
      },
      "does not hold");
}

TEST(PcdDatabaseTest, AnswerZeroRecordsAbsentAccesses) {
  InstalledPcd Installed;
  emu::PcdDatabase &Pcd = Installed.Pcd;
  Pcd.SetAbsentEntryPolicy(emu::AbsentEntryPolicy::AnswerZero);
  EXPECT_EQ(Pcd.PiProtocol()->Get64(&kSpace, 9), 0u);
  EXPECT_EQ(Pcd.Protocol()->Set32(171, 1), EFI_NOT_FOUND);
  ASSERT_EQ(Pcd.AbsentAccesses().size(), 2u);
  EXPECT_EQ(Pcd.AbsentAccesses()[0].Member, "Pi.Get64");
  EXPECT_EQ(Pcd.AbsentAccesses()[1].Token, 171u);
}

}  // namespace
