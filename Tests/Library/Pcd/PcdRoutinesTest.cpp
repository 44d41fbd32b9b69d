// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCD routines on the protocols: each protocol located once on first
// use, every routine on its own member with its arguments, token walks, and
// missing protocols answering as missing values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/Guid.h"
#include "Pcd/PcdAccess.h"
#include "PlatformTestMachine.h"

namespace {

using platformtest::PlatformTestMachine;

// Runs the PCD routines against an emulated database that records its calls, then compares the
// returned values, the recorded calls and the stored entries. Each test builds its own
// PlatformTestMachine, whose set-up makes the library forget the protocols it located before, so
// location counts and database contents start afresh. Most tests use a token space they fill
// themselves, and a second space stays empty for the walk that finds nothing.
const EFI_GUID kSpace = {0x5A5A0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kEmptySpace = {0x5A5A0002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(PcdRoutines, EachProtocolIsLocatedOnceOnFirstUse) {
  PlatformTestMachine T;
  auto &Faults = T.Machine.Faults();
  GetPcd32(1);
  EXPECT_EQ(Faults.Calls("LocateProtocol"), 1u);
  EXPECT_EQ(GetPcdProtocol(), T.Peers->Pcd.Protocol());
  SetPcd32(1, 2);
  GetPcd32(1);
  EXPECT_EQ(Faults.Calls("LocateProtocol"), 1u);
  // The routines ending in Ex use the PI protocol, which is a second one to locate. The count
  // therefore rises to two here and stays there for the other Ex calls.
  GetPcd64Ex(&kSpace, 1);
  EXPECT_EQ(Faults.Calls("LocateProtocol"), 2u);
  EXPECT_EQ(GetPiPcdProtocol(), T.Peers->Pcd.PiProtocol());
  GetPcdPtrEx(&kSpace, 1);
  GetPcdSizeEx(&kSpace, 1);
  GetNextPcdTokenEx(&kSpace, 0);
  SetPcd64Ex(&kSpace, 1, 3);
  EXPECT_EQ(Faults.Calls("LocateProtocol"), 2u);
}

TEST(PcdRoutines, EveryRoutineCallsItsMemberWithItsArguments) {
  PlatformTestMachine T;
  auto &Db = T.Peers->Pcd;
  Db.SetNumber(emu::PcdDatabase::kDefaultSpace, 171, 0x11223344, 4);
  Db.SetNumber(kSpace, 0x30000, 0x1122334455667788ULL, 8);
  Db.SetBytes(kSpace, 5, {1, 2, 3, 4, 5});
  struct Case {
    std::function<void()> Call;
    const char *Member;
    bool HasGuid;
    UINTN Token;
  } Cases[] = {
      {[] { EXPECT_EQ(GetPcd32(171), 0x11223344u); }, "Get32", false, 171},
      {[] { EXPECT_EQ(SetPcd32(171, 9), 9u); }, "Set32", false, 171},
      {[] { EXPECT_EQ(GetPcd64Ex(&kSpace, 0x30000), 0x1122334455667788ULL); }, "Pi.Get64", true, 0x30000},
      {[] { EXPECT_EQ(SetPcd64Ex(&kSpace, 0x30000, 7), 7u); }, "Pi.Set64", true, 0x30000},
      {[] { EXPECT_EQ(GetPcdSizeEx(&kSpace, 5), 5u); }, "Pi.GetSize", true, 5},
      {[] { EXPECT_EQ(((UINT8 *)GetPcdPtrEx(&kSpace, 5))[4], 5); }, "Pi.GetPtr", true, 5},
      {[] { EXPECT_EQ(GetNextPcdTokenEx(&kSpace, 0x30000), 5u); }, "Pi.GetNextToken", true, 0x30000},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Member);
    Db.ClearCalls();
    C.Call();
    // Presence walks aside, exactly one call of the routine's member.
    std::vector<emu::PcdCall> Own;
    for (const emu::PcdCall &Call : Db.Calls()) {
      if (Call.Member == C.Member && (Call.Token == C.Token || std::string(C.Member) != "Pi.GetNextToken")) {
        Own.push_back(Call);
      }
    }
    ASSERT_EQ(Own.size(), 1u);
    EXPECT_EQ(Own[0].HasGuid, C.HasGuid);
    EXPECT_EQ(Own[0].Token, C.Token);
    if (C.HasGuid) {
      EXPECT_TRUE(emu::SameGuid(Own[0].Guid, kSpace));
    }
  }
  EXPECT_EQ(Db.Number(emu::PcdDatabase::kDefaultSpace, 171), 9u);
  EXPECT_EQ(Db.Number(kSpace, 0x30000), 7u);
}

// In the order the database lists, which need not ascend.
TEST(PcdRoutines, TokenWalkInDatabaseOrderEndingWithZero) {
  PlatformTestMachine T;
  for (UINTN Token : {7, 3, 12}) {
    T.Peers->Pcd.SetNumber(kSpace, Token, Token, 4);
  }
  std::vector<UINTN> Walk;
  for (UINTN Token = GetNextPcdTokenEx(&kSpace, 0); Token != 0 && Walk.size() < 10;
       Token = GetNextPcdTokenEx(&kSpace, Token)) {
    Walk.push_back(Token);
  }
  EXPECT_EQ(Walk, (std::vector<UINTN>{7, 3, 12}));
}

TEST(PcdRoutines, WalksThatCannotGoOnEndWithZero) {
  PlatformTestMachine T;
  T.Peers->Pcd.SetNumber(kSpace, 3, 0, 4);
  EXPECT_EQ(GetNextPcdTokenEx(&kEmptySpace, 0), 0u);  // empty space
  EXPECT_EQ(GetNextPcdTokenEx(&kSpace, 99), 0u);      // a token the space does not hold
}

TEST(PcdRoutines, MissingProtocolsAnswerAsMissingValues) {
  emu::PeerOptions O;
  O.Pcd = false;
  PlatformTestMachine T(O);
  EXPECT_EQ(GetPcd32(171), 0u);
  // Without a protocol a read gives zero or null, while a write hands back the value it was given.
  EXPECT_EQ(SetPcd32(171, 5), 5u);
  EXPECT_EQ(GetPcdPtrEx(&kSpace, 1), nullptr);
  EXPECT_EQ(GetPcdSizeEx(&kSpace, 1), 0u);
  EXPECT_EQ(GetNextPcdTokenEx(&kSpace, 0), 0u);
  EXPECT_EQ(GetPcd64Ex(&kSpace, 1), 0u);
  EXPECT_EQ(SetPcd64Ex(&kSpace, 1, 6), 6u);
  EXPECT_EQ(GetPcdProtocol(), nullptr);
  EXPECT_EQ(GetPiPcdProtocol(), nullptr);
}

TEST(PcdRoutines, RefusedWriteStillReturnsTheValue) {
  PlatformTestMachine T;
  EXPECT_EQ(SetPcd32(4242, 77), 77u);  // no such token
  EXPECT_EQ(SetPcd64Ex(&kSpace, 4242, 78), 78u);
  // The refused write must not have created the entry either.
  EXPECT_FALSE(T.Peers->Pcd.Has(kSpace, 4242));
}

}  // namespace
