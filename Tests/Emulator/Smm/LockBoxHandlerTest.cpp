// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated lock-box handler and SMM environment: saved copies, updates
// only within the saved size, restores by buffer and in place, attributes,
// messages it has no handler for, and SMM notifications with their unhooking.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "Core/Platform.h"
#include "Guid/LockBox.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Smm/LockBoxHandler.h"
#include "Smm/SmmEnvironment.h"

namespace emu {
namespace {

// Exercises the lock-box handler through its Communicate member, with Send building each message
// around this one GUID and returning the status the handler wrote into it. Commands 1 to 4 save,
// update, restore and set attributes, and a box must be saved before the other three find it. Each
// test makes its own handler or environment, so no boxes carry over. The SMM environment is tested
// apart from the lock box, through the table it hands out.
const EFI_GUID kBox = {0x0B0C5E51, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// One message, built on the stack or, with Place, at Place; the handler's answer.
EFI_STATUS Send(LockBoxHandler &H, UINT32 Command, UINT64 A = 0, UINT64 B = 0, UINT64 C = 0,
                LOCK_BOX_MESSAGE *Out = nullptr, VOID *Place = nullptr, EFI_STATUS *Transport = nullptr) {
  static const UINT32 Sizes[] = {0, 48, 56, 48, 40};
  LOCK_BOX_MESSAGE M{};
  M.HeaderGuid = gLockBoxCommunicationGuid;
  M.MessageLength = Sizes[Command];
  M.Parameter.Header.Command = Command;
  M.Parameter.Header.DataLength = Sizes[Command];
  M.Parameter.Header.ReturnStatus = LOCK_BOX_NO_ANSWER;
  M.Parameter.Save.Guid = kBox;
  UINT64 *Fields = (UINT64 *)((UINT8 *)&M + 56);
  Fields[0] = A;
  if (Command != LOCK_BOX_COMMAND_SET_ATTRIBUTES) {
    Fields[1] = B;
  }
  if (Command == LOCK_BOX_COMMAND_UPDATE) {
    Fields[2] = C;
  }
  UINTN Size = 24 + Sizes[Command];
  LOCK_BOX_MESSAGE *Sent = Place != nullptr ? (LOCK_BOX_MESSAGE *)Place : &M;
  std::memcpy(Sent, &M, sizeof(M));
  EFI_STATUS Status = H.Protocol()->Communicate(H.Protocol(), Sent, &Size);
  if (Transport != nullptr) {
    *Transport = Status;
  } else {
    EXPECT_EQ(Status, EFI_SUCCESS);
  }
  std::memcpy(&M, Sent, sizeof(M));
  if (Out != nullptr) {
    *Out = M;
  }
  return (EFI_STATUS)M.Parameter.Header.ReturnStatus;
}

TEST(LockBoxHandler, KeepsCopiesAndUpdatesWithinTheSavedSize) {
  LockBoxHandler H;
  UINT8 Data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  UINT8 Patch[4] = {0xA, 0xB, 0xC, 0xD};
  EXPECT_EQ(Send(H, 1, (UINT64)(uintptr_t)Data, 8), EFI_SUCCESS);
  // A second save under the same GUID is refused, even with identical data.
  EXPECT_EQ(Send(H, 1, (UINT64)(uintptr_t)Data, 8), EFI_ALREADY_STARTED);
  Data[0] = 0x99;  // the saved copy does not follow the buffer
  EXPECT_EQ(H.Find(kBox)->Bytes[0], 1);
  // Offset 6 plus 2 bytes ends exactly at the saved size of 8; 3 bytes would end at 9, and offset
  // 9 already lies outside.
  EXPECT_EQ(Send(H, 2, 6, (UINT64)(uintptr_t)Patch, 2), EFI_SUCCESS);
  EXPECT_EQ(Send(H, 2, 6, (UINT64)(uintptr_t)Patch, 3), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Send(H, 2, 9, (UINT64)(uintptr_t)Patch, 1), EFI_BUFFER_TOO_SMALL);
  const UINT8 Expected[8] = {1, 2, 3, 4, 5, 6, 0xA, 0xB};
  EXPECT_EQ(std::memcmp(H.Find(kBox)->Bytes.data(), Expected, 8), 0);
}

TEST(LockBoxHandler, RestoresByBufferOrInPlaceWithTheAttribute) {
  LockBoxHandler H;
  UINT8 Data[4] = {1, 2, 3, 4};
  Send(H, 1, (UINT64)(uintptr_t)Data, 4);
  UINT8 Out[8] = {};
  LOCK_BOX_MESSAGE Answer;
  // A buffer that is too small still learns the needed length, 4.
  EXPECT_EQ(Send(H, 3, (UINT64)(uintptr_t)Out, 2, 0, &Answer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Answer.Parameter.Restore.Length, 4u);
  EXPECT_EQ(Send(H, 3, (UINT64)(uintptr_t)Out, 8, 0, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer.Parameter.Restore.Length, 4u);
  EXPECT_EQ(Out[3], 4);
  // Wiping the source makes the later in-place restore visible.
  std::memset(Data, 0, 4);
  // Buffer 0 with length 0 asks for a restore to the address the data was saved from.
  EXPECT_EQ(Send(H, 3, 0, 0), EFI_WRITE_PROTECTED) << "in place needs the attribute";
  EXPECT_EQ(Send(H, 4, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Send(H, 4, LockBoxRestoreInPlace), EFI_SUCCESS);
  EXPECT_EQ(Send(H, 3, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(Data[2], 3);
  std::memset(Data, 0, 4);
  H.RestoreAllInPlace();
  EXPECT_EQ(Data[0], 1);
}

TEST(LockBoxHandler, UnknownBoxesAndForeignMessages) {
  LockBoxHandler H;
  UINT8 Data[4] = {};
  EXPECT_EQ(Send(H, 2, 0, (UINT64)(uintptr_t)Data, 4), EFI_NOT_FOUND);
  EXPECT_EQ(Send(H, 3, (UINT64)(uintptr_t)Data, 4), EFI_NOT_FOUND);
  EXPECT_EQ(Send(H, 4, 1), EFI_NOT_FOUND);
  LOCK_BOX_MESSAGE M{};
  M.HeaderGuid = kBox;  // no handler for this GUID
  M.MessageLength = 48;
  UINTN Size = 72;
  // Here the failure comes from Communicate itself, since no handler ever sees the message.
  EXPECT_EQ(H.Protocol()->Communicate(H.Protocol(), &M, &Size), EFI_NOT_FOUND);
  // Three sends plus the foreign message: undelivered messages are recorded too.
  EXPECT_EQ(H.Messages().size(), 4u);
}

// The platform's lock as OVMF's SMM build has it (measured by the lock-box
// test driver, Tests/Qemu/SmmLockBox): at its own TPL_CALLBACK notification
// of the DXE SMM ready-to-lock protocol, so that a TPL_NOTIFY notification
// armed later still comes first and a TPL_CALLBACK one armed later comes after.
struct LockedPlatform : testing::Test {
  Platform Machine;
  SmmEnvironment Smm;
  LockBoxHandler H;
  UINT8 *Data = nullptr;  // runtime-services data

  void SetUp() override {
    Smm.Install(Machine);
    ASSERT_EQ(H.Install(Machine.BootServices()), EFI_SUCCESS);
    VOID *Pool = nullptr;
    ASSERT_EQ(Machine.BootServices()->AllocatePool(EfiRuntimeServicesData, 256, &Pool), EFI_SUCCESS);
    Data = (UINT8 *)Pool;
    std::memset(Data, 0x5C, 256);
    ASSERT_EQ(Send(H, 1, (UINT64)(uintptr_t)Data, 8), EFI_SUCCESS);
    ASSERT_EQ(Send(H, 4, LockBoxRestoreInPlace), EFI_SUCCESS);
  }
  void TearDown() override { Machine.BootServices()->FreePool(Data); }
  void InstallReadyToLock() {
    static UINT8 Interface;
    EFI_HANDLE Handle = nullptr;
    Machine.BootServices()->InstallProtocolInterface(&Handle, &gEfiDxeSmmReadyToLockProtocolGuid, EFI_NATIVE_INTERFACE,
                                                     &Interface);
  }
};

struct SeenLock {
  LockBoxHandler *H;
  int Seen = -1;  // -1: did not run; 0 unlocked; 1 locked
};

VOID EFIAPI NoteLock(EFI_EVENT, VOID *Context) {
  SeenLock *S = (SeenLock *)Context;
  S->Seen = S->H->Locked() ? 1 : 0;
}

TEST_F(LockedPlatform, LocksAtItsOwnCallbackNotification) {
  SeenLock AtNotify{&H}, AtCallback{&H};
  for (auto [Tpl, Seen] : {std::pair<EFI_TPL, SeenLock *>{TPL_CALLBACK, &AtCallback}, {TPL_NOTIFY, &AtNotify}}) {
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(Machine.BootServices()->CreateEvent(EVT_NOTIFY_SIGNAL, Tpl, NoteLock, Seen, &Event), EFI_SUCCESS);
    VOID *Registration = nullptr;
    Machine.BootServices()->RegisterProtocolNotify(&gEfiDxeSmmReadyToLockProtocolGuid, Event, &Registration);
  }
  EXPECT_FALSE(H.Locked());
  InstallReadyToLock();
  EXPECT_TRUE(H.Locked());
  EXPECT_EQ(AtNotify.Seen, 0) << "TPL_NOTIFY runs before the platform's lock";
  EXPECT_EQ(AtCallback.Seen, 1) << "the same TPL, armed later, runs after it";
}

TEST_F(LockedPlatform, AfterTheLockRefusesWhatOvmfRefuses) {
  InstallReadyToLock();
  UINT8 *Message = Data + 64;  // in the same runtime-services-data block
  struct Case {
    const char *Name;
    UINT32 Command;
    UINT64 A, B, C;
    EFI_STATUS Answer;
  } Cases[] = {
      {"save", 1, (UINT64)(uintptr_t)Data, 8, 0, EFI_ACCESS_DENIED},
      {"update", 2, 0, (UINT64)(uintptr_t)Data, 4, EFI_ACCESS_DENIED},
      {"set attributes", 4, 0, 0, 0, EFI_ACCESS_DENIED},
      {"restore in place", 3, 0, 0, 0, EFI_ACCESS_DENIED},
      {"restore into a buffer", 3, (UINT64)(uintptr_t)(Data + 16), 16, 0, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Send(H, C.Command, C.A, C.B, C.C, nullptr, Message), C.Answer);
  }
  // Inside SMM the lock does not apply.
  Smm.SetInSmm(true);
  EXPECT_EQ(Send(H, 2, 0, (UINT64)(uintptr_t)Data, 4), EFI_SUCCESS);
}

TEST_F(LockedPlatform, AfterTheLockCommunicateTakesOnlyMessagesInRuntimeMemory) {
  InstallReadyToLock();
  struct Case {
    const char *Name;
    EFI_MEMORY_TYPE Type;  // EfiMaxMemoryType: the stack
    EFI_STATUS Transport;
  } Cases[] = {{"stack", EfiMaxMemoryType, EFI_ACCESS_DENIED},
               {"boot-services data", EfiBootServicesData, EFI_ACCESS_DENIED},
               {"runtime-services data", EfiRuntimeServicesData, EFI_SUCCESS},
               {"ACPI NVS", EfiACPIMemoryNVS, EFI_SUCCESS},
               {"reserved", EfiReservedMemoryType, EFI_SUCCESS}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LOCK_BOX_MESSAGE OnStack;
    VOID *Place = &OnStack;
    if (C.Type != EfiMaxMemoryType) {
      ASSERT_EQ(Machine.BootServices()->AllocatePool(C.Type, sizeof(LOCK_BOX_MESSAGE), &Place), EFI_SUCCESS);
    }
    EFI_STATUS Transport;
    UINT8 Out[16];
    EFI_STATUS Answer = Send(H, 3, (UINT64)(uintptr_t)Out, sizeof(Out), 0, nullptr, Place, &Transport);
    EXPECT_EQ(Transport, C.Transport);
    EXPECT_EQ(Answer, C.Transport == EFI_SUCCESS ? EFI_SUCCESS : (EFI_STATUS)LOCK_BOX_NO_ANSWER);
    if (C.Type != EfiMaxMemoryType) {
      Machine.BootServices()->FreePool(Place);
    }
  }
}

EFI_STATUS EFIAPI CountingNotify(const EFI_GUID *, VOID *, EFI_HANDLE) {
  static int Count;
  return (EFI_STATUS)++Count;
}

TEST(SmmEnvironment, SwitchTableAndNotifications) {
  Platform Machine;  // the SMST members serve the environment it installed
  SmmEnvironment Smm;
  Smm.Install(Machine);
  // Starts as the opposite of the expected answer, so the check proves that InSmm wrote it.
  BOOLEAN InSmram = TRUE;
  EFI_SMM_SYSTEM_TABLE2 *Smst = nullptr;
  EXPECT_EQ(Smm.Base2()->InSmm(Smm.Base2(), &InSmram), EFI_SUCCESS);
  EXPECT_FALSE(InSmram);
  EXPECT_TRUE(EFI_ERROR(Smm.Base2()->GetSmstLocation(Smm.Base2(), &Smst)));
  Smm.SetInSmm(true);
  Smm.Base2()->InSmm(Smm.Base2(), &InSmram);
  EXPECT_TRUE(InSmram);
  ASSERT_EQ(Smm.Base2()->GetSmstLocation(Smm.Base2(), &Smst), EFI_SUCCESS);
  EXPECT_EQ(Smst->Hdr.Signature, SMM_SMST_SIGNATURE);

  const EFI_GUID Protocol = {0x5A, 0, 0, {0}};
  VOID *Registration = nullptr;
  ASSERT_EQ(Smst->SmmRegisterProtocolNotify(&Protocol, CountingNotify, &Registration), EFI_SUCCESS);
  EXPECT_EQ(Smm.Notifications(Protocol), 1u);
  static UINT8 Interface;
  Smm.InstallSmmProtocol(Protocol, &Interface);
  VOID *Found = nullptr;
  EXPECT_EQ(Smst->SmmLocateProtocol(&Protocol, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &Interface);
  // A null function with the earlier registration unhooks the notification, so repeating it finds
  // nothing.
  EXPECT_EQ(Smst->SmmRegisterProtocolNotify(&Protocol, nullptr, &Registration), EFI_SUCCESS);
  EXPECT_EQ(Smm.Notifications(Protocol), 0u);
  EXPECT_EQ(Smst->SmmRegisterProtocolNotify(&Protocol, nullptr, &Registration), EFI_NOT_FOUND);

  VOID *Pool = nullptr;
  ASSERT_EQ(Smst->SmmAllocatePool(EfiRuntimeServicesData, 16, &Pool), EFI_SUCCESS);
  // Counts allocations, not bytes: 16 bytes in one block read as 1.
  EXPECT_EQ(Smm.PoolInUse(), 1u);
  EXPECT_EQ(Smst->SmmFreePool(Pool), EFI_SUCCESS);
  EXPECT_EQ(Smm.PoolInUse(), 0u);
}

}  // namespace
}  // namespace emu
