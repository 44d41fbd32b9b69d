// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock-box client: argument checks before anything is sent, the message
// layout of each command, the restore's length round trip, and the answers
// without a handler.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Core/Guid.h"
#include "PlatformTestMachine.h"
#include "S3BootScript/LockBoxClient.h"

namespace {

using platformtest::PlatformTestMachine;

// All tests here use this one box name, and each builds its own PlatformTestMachine, so a box
// saved in one test has to be saved again in the next.
const EFI_GUID kBox = {0x10B0C5E5, 0xAAAA, 0xBBBB, {1, 2, 3, 4, 5, 6, 7, 8}};

// Copies the value out instead of casting, because an offset into a byte vector promises no
// alignment for T. There is no bounds check: Offset + sizeof(T) must lie within the message.
template <typename T>
T At(const std::vector<uint8_t> &Message, size_t Offset) {
  T Value;
  std::memcpy(&Value, Message.data() + Offset, sizeof(T));
  return Value;
}

TEST(LockBoxClient, ArgumentChecksSendNothing) {
  PlatformTestMachine T;
  UINT8 Buffer[8] = {};
  UINTN Length = sizeof(Buffer);
  // The calls are wrapped so that they run one by one in the loop. Each spoils a single rule and
  // keeps the other arguments valid. For the restore, a buffer without a length and a length
  // without a buffer are both refused, while both null is the in-place form tested below. The last
  // value pairs the accepted bit 0 with bit 63, so a check of the low half alone would let it
  // through.
  const std::function<EFI_STATUS()> Calls[] = {
      [&] { return LockBoxSave(nullptr, Buffer, 8); },
      [&] { return LockBoxSave(&kBox, nullptr, 8); },
      [&] { return LockBoxSave(&kBox, Buffer, 0); },
      [&] { return LockBoxUpdate(nullptr, 0, Buffer, 8); },
      [&] { return LockBoxUpdate(&kBox, 0, nullptr, 8); },
      [&] { return LockBoxUpdate(&kBox, 4, Buffer, 0); },
      [&] { return LockBoxRestore(nullptr, Buffer, &Length); },
      [&] { return LockBoxRestore(&kBox, Buffer, nullptr); },
      [&] { return LockBoxRestore(&kBox, nullptr, &Length); },
      [&] { return LockBoxSetAttributes(nullptr, 1); },
      [&] { return LockBoxSetAttributes(&kBox, 2); },
      [&] { return LockBoxSetAttributes(&kBox, 0x8000000000000001ULL); },
  };
  for (size_t I = 0; I < sizeof(Calls) / sizeof(Calls[0]); I++) {
    EXPECT_EQ(Calls[I](), EFI_INVALID_PARAMETER) << "call " << I;
  }
  EXPECT_TRUE(T.Peers->LockBoxes.Messages().empty());
  // A refused restore must not touch the caller's length.
  EXPECT_EQ(Length, sizeof(Buffer));
}

TEST(LockBoxClient, MessageLayoutOfEachCommand) {
  PlatformTestMachine T;
  UINT8 Data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  UINT8 Out[16] = {};
  UINTN OutLength = sizeof(Out);
  // The order matters: the box has to exist before it can be updated, and the restore has to
  // follow the update for Out to show the changed bytes.
  ASSERT_EQ(LockBoxSave(&kBox, Data, sizeof(Data)), EFI_SUCCESS);
  ASSERT_EQ(LockBoxUpdate(&kBox, 4, Data + 8, 2), EFI_SUCCESS);
  ASSERT_EQ(LockBoxRestore(&kBox, Out, &OutLength), EFI_SUCCESS);
  ASSERT_EQ(LockBoxSetAttributes(&kBox, LockBoxRestoreInPlace), EFI_SUCCESS);

  // N is the payload length behind the 24-byte communicate header: 16 bytes of command, length and
  // status, 16 of GUID, then 8 for each field. A save has two fields, so 32 + 16 = 48; an update
  // has three, so 56.
  struct Expected {
    UINT32 Command;
    UINT64 N;
    std::vector<UINT64> Fields;
  } Table[] = {
      {1, 48, {(UINT64)(uintptr_t)Data, 16}},
      {2, 56, {4, (UINT64)(uintptr_t)(Data + 8), 2}},
      {3, 48, {(UINT64)(uintptr_t)Out, 16}},
      {4, 40, {1}},
  };
  const auto &Messages = T.Peers->LockBoxes.Messages();
  ASSERT_EQ(Messages.size(), 4u);
  for (size_t I = 0; I < 4; I++) {
    SCOPED_TRACE(Table[I].Command);
    const std::vector<uint8_t> &M = Messages[I].Message;
    EXPECT_EQ(Messages[I].Size, 24 + Table[I].N);
    EXPECT_TRUE(emu::SameGuid(At<EFI_GUID>(M, 0), gLockBoxCommunicationGuid));
    EXPECT_EQ(At<UINT64>(M, 16), Table[I].N);
    EXPECT_EQ(At<UINT32>(M, 24), Table[I].Command);
    EXPECT_EQ(At<UINT32>(M, 28), Table[I].N);
    EXPECT_EQ(At<UINT64>(M, 32), 0xFFFFFFFFFFFFFFFFULL) << "ReturnStatus as sent";
    EXPECT_TRUE(emu::SameGuid(At<EFI_GUID>(M, 40), kBox));
    // Fields start at 56, which is 24 + 32. The update's third field sits at 56 + 16 = 72 and ends
    // at 80, the whole size of that message.
    for (size_t F = 0; F < Table[I].Fields.size(); F++) {
      EXPECT_EQ(At<UINT64>(M, 56 + 8 * F), Table[I].Fields[F]) << "field " << F;
    }
  }
  // The handler kept the update within the saved copy and restored it.
  const UINT8 Updated[16] = {1, 2, 3, 4, 9, 10, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(std::memcmp(Out, Updated, sizeof(Out)), 0);
  EXPECT_EQ(OutLength, 16u);
  EXPECT_EQ(T.Peers->LockBoxes.Find(kBox)->Attributes, 1u);
}

TEST(LockBoxClient, RestoreReportsTheHandlersLength) {
  PlatformTestMachine T;
  UINT8 Data[32] = {};
  LockBoxSave(&kBox, Data, sizeof(Data));
  UINT8 Small[8];
  UINTN Length = sizeof(Small);
  // The box holds 32 bytes and the buffer 8, so the call fails but still writes the needed size
  // back, which lets a caller retry with enough room.
  EXPECT_EQ(LockBoxRestore(&kBox, Small, &Length), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 32u);
}

TEST(LockBoxClient, RestoreInPlaceSendsLengthZero) {
  PlatformTestMachine T;
  UINT8 Data[4] = {1, 2, 3, 4};
  LockBoxSave(&kBox, Data, sizeof(Data));
  LockBoxSetAttributes(&kBox, LockBoxRestoreInPlace);
  // Wiping the source makes the last check meaningful: Data[3] can be 4 again only if the handler
  // wrote to the address given at the save.
  std::memset(Data, 0, sizeof(Data));
  // Drops the save and attribute messages so that message 0 is the restore.
  T.Peers->LockBoxes.ClearMessages();
  EXPECT_EQ(LockBoxRestore(&kBox, nullptr, nullptr), EFI_SUCCESS);
  const std::vector<uint8_t> &M = T.Peers->LockBoxes.Messages().at(0).Message;
  EXPECT_EQ(At<UINT64>(M, 56), 0u);
  EXPECT_EQ(At<UINT64>(M, 64), 0u);
  EXPECT_EQ(Data[3], 4);
}

TEST(LockBoxClient, WithoutSmmCommunicationNothingStarts) {
  emu::PeerOptions O;
  // The options are read when the machine is built, so they must be set first. The arguments below
  // are all valid, which leaves the absent communication as the reason for the status.
  O.Smm = false;
  PlatformTestMachine T(O);
  UINT8 Data[4] = {};
  UINTN Length = 4;
  EXPECT_EQ(LockBoxSave(&kBox, Data, 4), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxUpdate(&kBox, 0, Data, 4), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxRestore(&kBox, Data, &Length), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxSetAttributes(&kBox, 0), EFI_NOT_STARTED);
}

// Once the platform has locked SMM, OVMF's Communicate refuses a message on
// the stack or in boot-services pool; the client's message still reaches the
// handler, which answers a restore into a buffer and refuses a save.
TEST(LockBoxClient, MessagesStillReachTheHandlerAfterTheLock) {
  PlatformTestMachine T;
  UINT8 Data[4] = {1, 2, 3, 4};
  ASSERT_EQ(LockBoxSave(&kBox, Data, 4), EFI_SUCCESS);
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  ASSERT_TRUE(T.Peers->LockBoxes.Locked());
  UINT8 Out[4] = {};
  UINTN Length = sizeof(Out);
  EXPECT_EQ(LockBoxRestore(&kBox, Out, &Length), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Out, Data, 4), 0);
  EXPECT_EQ(LockBoxSave(&kBox, Data, 4), EFI_ACCESS_DENIED);
  for (const auto &A : T.Machine.Memory().Leaks(EfiRuntimeServicesData)) {
    ADD_FAILURE() << "message pool left: " << A.Size << " bytes";
  }
}

TEST(LockBoxClient, NoPoolForTheMessageSendsNothing) {
  PlatformTestMachine T;
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pool, 1);
  UINT8 Data[4] = {};
  UINTN Length = 4;
  EXPECT_EQ(LockBoxRestore(&kBox, Data, &Length), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Length, 4u) << "unchanged when nothing was sent";
  EXPECT_TRUE(T.Peers->LockBoxes.Messages().empty());
}

TEST(LockBoxClient, HandlerThatDoesNotAnswerGivesAllOnes) {
  PlatformTestMachine T;
  T.Peers->LockBoxes.SetAnswering(false);
  UINT8 Data[4] = {};
  // The status field goes out as all ones, and without an answer it comes back unchanged. The
  // client hands it on, so silence is never taken for success.
  EXPECT_EQ(LockBoxSave(&kBox, Data, 4), (EFI_STATUS)0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(T.Peers->LockBoxes.Count(), 0u);
}

}  // namespace
