// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared record at start-up, the lock at the DXE SMM ready-to-lock event
// with its three lock boxes, nothing recorded after it outside SMM, a second
// module sharing the table, and the notification gone at unload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BootScriptTestSupport.h"
#include "Core/Guid.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "StatusCodeReport/StatusCodeReport.h"

namespace {

using namespace bootscripttest;
using platformtest::PlatformTestMachine;

TEST(BootScriptStartup, FirstModuleAllocatesAndPublishesAZeroedRecord) {
  PlatformTestMachine T;
  uint64_t Before = T.Machine.Memory().LastSequence();
  EFI_STATUS Status;
  EFI_EVENT Armed = StartupNotification(T, &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
  auto Pages = T.Machine.Memory().Leaks(EfiACPIMemoryNVS, emu::AllocationKind::Pages, Before);
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_EQ(Pages[0].Size, EFI_PAGE_SIZE);
  EXPECT_LT(Pages[0].Address, 0x100000000ULL);
  EXPECT_EQ((uint64_t)(uintptr_t)SharedRecord(T), Pages[0].Address);
  const BOOT_SCRIPT_STATE Zero{};
  EXPECT_EQ(std::memcmp(SharedRecord(T), &Zero, sizeof(Zero)), 0);
  ASSERT_NE(Armed, nullptr);
  EXPECT_EQ(ModuleNotifications(T), 1u);
  EXPECT_EQ(SharedRecord(T)->Locked, 0) << "the arming signal found no protocol";
  EXPECT_EQ(SmmRecord(T), nullptr);
  // Entries go to the published record.
  ASSERT_EQ(RecordRegister(0x4E003890, 0x11), EFI_SUCCESS);
  EXPECT_EQ(SharedRecord(T)->ScriptLength, 13u + 23u);
}

TEST(BootScriptStartup, NoPageForTheRecordPublishesNothing) {
  PlatformTestMachine T;
  // The number counts page allocations from the creation of the machine, so 1 hits the record's
  // page, the first one requested.
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pages, 1);
  EFI_STATUS Status;
  EXPECT_EQ(StartupNotification(T, &Status), nullptr);
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SharedRecord(T), nullptr);
  EXPECT_EQ(RecordRegister(0x4E003890, 0x11), EFI_OUT_OF_RESOURCES) << "no record to record into";
}

TEST(BootScriptReadyToLock, TableClosedLockedAndSavedInThreeLockBoxes) {
  PlatformTestMachine T;
  BootScriptStartup(nullptr, T.Machine.SystemTable());
  RecordRegister(0x4E003890, 0x11);
  RecordRegister(0x4E003894, 0x22);
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);

  ASSERT_EQ(SharedRecord(T)->Locked, 1);
  // ScriptLength stops at the last entry, 13 + 46 = 59, while the total in the header also counts
  // the 3-byte terminator and reaches 62. Closing changes the second and leaves the first alone.
  EXPECT_EQ(SharedRecord(T)->ScriptLength, 13u + 2 * 23u);
  EXPECT_EQ(HeaderTotal(T), 13u + 2 * 23u + 3u);
  UINT32 Saved = HeaderTotal(T);
  // Taken from the closed table. Equality with the box contents below therefore shows that the
  // header total and terminator were written before the save; a save made earlier would hold a
  // stale header.
  std::vector<uint8_t> Table(TableBytes(T), TableBytes(T) + Saved);

  auto &Boxes = T.Peers->LockBoxes;
  const emu::LockBox *Script = Boxes.Find(gScriptLockBoxGuid);
  const emu::LockBox *Copy = Boxes.Find(gScriptCopyLockBoxGuid);
  const emu::LockBox *Address = Boxes.Find(gScriptAddressLockBoxGuid);
  ASSERT_TRUE(Script && Copy && Address);
  EXPECT_EQ(Script->Bytes, Table);
  EXPECT_EQ(Script->Address, SharedRecord(T)->ScriptBase);
  EXPECT_EQ(Script->Attributes, LockBoxRestoreInPlace);
  EXPECT_EQ(Copy->Bytes, Table);
  // The copy holds the same bytes but is not marked for restore in place, unlike the other two
  // boxes.
  EXPECT_EQ(Copy->Attributes, 0u);
  ASSERT_EQ(Address->Bytes.size(), 8u);
  UINT64 Saved64;
  std::memcpy(&Saved64, Address->Bytes.data(), 8);
  EXPECT_EQ(Saved64, SharedRecord(T)->ScriptBase);
  // This box covers the ScriptBase field inside the shared record, not the table it points to.
  // Restoring it in place brings back the pointer itself.
  EXPECT_EQ(Address->Address, (uint64_t)(uintptr_t)&SharedRecord(T)->ScriptBase);
  EXPECT_EQ(Address->Attributes, LockBoxRestoreInPlace);

  // Save, attributes, save, save, attributes.
  std::vector<UINT32> Commands;
  for (const auto &M : Boxes.Messages()) {
    UINT32 Command;
    // The command is the first payload field, right behind the 24-byte communicate header.
    std::memcpy(&Command, M.Message.data() + 24, 4);
    Commands.push_back(Command);
  }
  // Three saves but two attribute commands, because the copy box keeps its attributes at 0.
  EXPECT_EQ(Commands, (std::vector<UINT32>{1, 4, 1, 1, 4}));
}

TEST(BootScriptReadyToLock, NothingIsRecordedAfterTheLockOutsideSmm) {
  PlatformTestMachine T;
  BootScriptStartup(nullptr, T.Machine.SystemTable());
  RecordRegister(0x4E003890, 0x11);
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  BOOT_SCRIPT_STATE Before = *SharedRecord(T);
  // Snapshots all four pages and not just the recorded bytes, so that a stray write behind the
  // terminator would show too.
  std::vector<uint8_t> Table(TableBytes(T), TableBytes(T) + 4 * EFI_PAGE_SIZE);
  size_t Messages = T.Peers->LockBoxes.Messages().size();
  EXPECT_EQ(RecordRegister(0x4E003894, 0x22), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(std::memcmp(SharedRecord(T), &Before, sizeof(Before)), 0);
  EXPECT_EQ(std::memcmp(TableBytes(T), Table.data(), Table.size()), 0);
  EXPECT_EQ(T.Peers->LockBoxes.Messages().size(), Messages);
  // A second installation finds the table locked and does nothing.
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  // The count would grow by another five if the second signal closed and saved the table again.
  EXPECT_EQ(T.Peers->LockBoxes.Messages().size(), Messages);
}

// A copy loaded after the platform's ready-to-lock finds SMM locked already:
// the table is closed at arming, and every save is refused as OVMF refuses it.
TEST(BootScriptReadyToLock, ProtocolAlreadyThereClosesAnEmptyTableAtArmingAndTheLockedSmmRefusesTheSaves) {
  PlatformTestMachine T;
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  ASSERT_TRUE(T.Peers->LockBoxes.Locked());
  BootScriptStartup(nullptr, T.Machine.SystemTable());
  EXPECT_EQ(SharedRecord(T)->Locked, 1);
  ASSERT_NE(SharedRecord(T)->ScriptBase, 0u);
  EXPECT_EQ(HeaderTotal(T), 13u + 3u);
  EXPECT_EQ(T.Peers->LockBoxes.Count(), 0u);
  ASSERT_EQ(T.Peers->LockBoxes.Messages().size(), 5u);
  for (const auto &M : T.Peers->LockBoxes.Messages()) {
    EXPECT_EQ(M.Answer, EFI_ACCESS_DENIED);
  }
  EXPECT_EQ(RecordRegister(0x4E003890, 0x11), EFI_OUT_OF_RESOURCES);
}

TEST(BootScriptReadyToLock, FailedSavesLeaveTheTableClosedAndLocked) {
  emu::PeerOptions O;
  O.Smm = false;
  PlatformTestMachine T(O);
  BootScriptStartup(nullptr, T.Machine.SystemTable());
  RecordRegister(0x4E003890, 0x11);
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  // Without SMM communication the lock-box calls fail, yet the table is still closed, 13 + 23 + 3
  // = 39 bytes, and locked. The lock does not depend on the saves.
  EXPECT_EQ(SharedRecord(T)->Locked, 1);
  EXPECT_EQ(HeaderTotal(T), 39u);
}

TEST(BootScriptSharing, SecondModuleAppendsToTheSameTableAndArmsItsOwnNotification) {
  PlatformTestMachine T;
  BootScriptStartup(nullptr, T.Machine.SystemTable());
  RecordRegister(0x4E003890, 0x11);
  BOOT_SCRIPT_STATE *First = SharedRecord(T);
  UINT64 Table = First->ScriptBase;

  // The next module of the boot: its own start-up, the same platform.
  uint64_t Pages = T.Machine.Memory().Attempts(emu::AllocationCounter::Pages);
  EFI_STATUS Status;
  // Its own notification, so that the table is still closed when the module
  // that made the record is unloaded first.
  EXPECT_NE(StartupNotification(T, &Status), nullptr);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(SharedRecord(T), First);
  EXPECT_EQ(T.Machine.Memory().Attempts(emu::AllocationCounter::Pages), Pages);
  EXPECT_EQ(ModuleNotifications(T), 2u);

  ASSERT_EQ(RecordRegister(0x4E003894, 0x22), EFI_SUCCESS);
  EXPECT_EQ(First->ScriptBase, Table);
  EXPECT_EQ(First->ScriptLength, 13u + 2 * 23u);

  // Both notifications fire; the table is closed and saved once.
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  EXPECT_EQ(First->Locked, 1);
  EXPECT_EQ(T.Peers->LockBoxes.Find(gScriptLockBoxGuid)->Bytes.size(), 13u + 2 * 23u + 3u);
  EXPECT_EQ(T.Peers->LockBoxes.Messages().size(), 5u);
  EXPECT_EQ(BootScriptTeardown(), EFI_SUCCESS);
  EXPECT_EQ(ModuleNotifications(T), 1u) << "the first module's notification stays";
}

TEST(BootScriptSharing, ALockedTableArmsNoNotification) {
  PlatformTestMachine T;
  BootScriptStartup(nullptr, T.Machine.SystemTable());
  RecordRegister(0x4E003890, 0x11);
  T.Peers->InstallDxeSmmReadyToLock(T.Machine);
  BootScriptTeardown();
  EFI_STATUS Status;
  EXPECT_EQ(StartupNotification(T, &Status), nullptr);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(ModuleNotifications(T), 0u);
}

TEST(BootScriptStartup, AnUnconfirmedRecordEntryMakesNoTableAndIsReported) {
  // Two ways for the published address not to be readable afterwards: no PCD service at all, or a
  // service without an entry for the token. Both must end alike.
  struct Case {
    const char *Name;
    bool Pcd;
    bool RemoveEntry;
  } Cases[] = {{"no PCD protocols", false, false}, {"no record entry in the database", true, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    emu::PeerOptions O;
    O.Pcd = C.Pcd;
    PlatformTestMachine T(O);
    if (C.RemoveEntry) {
      T.Peers->Pcd.Remove(gBootScriptTokenSpaceGuid, BootScriptStateToken);
    }
    uint64_t Before = T.Machine.Memory().LastSequence();
    EFI_STATUS Status;
    EXPECT_EQ(StartupNotification(T, &Status), nullptr);
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    // The start-up must not keep a page whose address could not be published.
    EXPECT_TRUE(T.Machine.Memory().Leaks(EfiACPIMemoryNVS, emu::AllocationKind::Pages, Before).empty())
        << "a page no other module could find";
    EXPECT_EQ(RecordRegister(0x4E003890, 0x11), EFI_OUT_OF_RESOURCES) << "no entry is taken and then lost";
    bool Reported = false;
    for (const auto &Report : T.Peers->StatusCodes.Reports()) {
      // Other reports may be present, so one match is enough. The mask compares the type alone and
      // ignores the severity bits.
      Reported |= Report.Value == BootScriptUnsharedCode && (Report.Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE;
    }
    EXPECT_TRUE(Reported);
  }
}

TEST(BootScriptTeardown, ClosesTheNotificationThisModuleArmed) {
  PlatformTestMachine T;
  EFI_EVENT Event = StartupNotification(T);
  ASSERT_NE(Event, nullptr);
  RecordRegister(0x4E003890, 0x11);
  EXPECT_EQ(BootScriptTeardown(), EFI_SUCCESS);
  EXPECT_FALSE(T.Machine.Events().IsOpen(Event));
  EXPECT_EQ(ModuleNotifications(T), 0u);
  BootScriptTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
  // The record and its table stay published.
  ASSERT_NE(SharedRecord(T), nullptr);
  EXPECT_TRUE(T.Machine.Memory().Find((const VOID *)(uintptr_t)SharedRecord(T)->ScriptBase).has_value());
}

}  // namespace
