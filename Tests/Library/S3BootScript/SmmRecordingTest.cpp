// SPDX-License-Identifier: BSD-2-Clause-Patent
// The same code inside SMM: the SMM record, the take-over at the SMM
// ready-to-lock event, entries after the lock into the reserve with the saved
// lock box kept in step, the table put back from its copy, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BootScript/BootScriptReader.h"
#include "BootScriptTestSupport.h"
#include "Protocol/SmmReadyToLock.h"

namespace {

using namespace bootscripttest;
using platformtest::PlatformTestMachine;

// The boot: the DXE copy records two entries and sees the lock; then the SMM
// copy starts (its own start-up, in SMM) and the SMM ready-to-lock event comes.
struct SmmRecording : testing::Test {
  PlatformTestMachine T;
  BOOT_SCRIPT_STATE *BootRecord = nullptr;

  void SetUp() override {
    BootScriptStartup(nullptr, T.Machine.SystemTable());
    RecordRegister(0x4E003890, 0x11);
    RecordRegister(0x4E003894, 0x22);
    T.Peers->InstallDxeSmmReadyToLock(T.Machine);
    BootRecord = SharedRecord(T);
    T.Peers->Smm.SetInSmm(true);
    EFI_STATUS Status;
    ASSERT_EQ(StartupNotification(T, &Status), nullptr) << "inside SMM no DXE notification is armed";
    ASSERT_EQ(Status, EFI_SUCCESS);
  }
  void TearDown() override { BootScriptTeardown(); }
};

TEST_F(SmmRecording, StartupInSmmCreatesTheSmmRecordAndWaits) {
  EXPECT_EQ(Recording(T), BootRecord);
  ASSERT_NE(SmmRecord(T), nullptr);
  EXPECT_NE(SmmRecord(T), BootRecord);
  const BOOT_SCRIPT_STATE Zero{};
  EXPECT_EQ(std::memcmp(SmmRecord(T), &Zero, sizeof(Zero)), 0);
  EXPECT_EQ(T.Peers->Smm.PoolInUse(), 1u);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmReadyToLockProtocolGuid), 1u);
}

TEST_F(SmmRecording, ReadyToLockHandsRecordingToTheSmmCopy) {
  T.Peers->InstallSmmReadyToLock();
  BOOT_SCRIPT_STATE *Smm = SmmRecord(T);
  ASSERT_NE(Smm, nullptr);
  EXPECT_EQ(Smm->SmmCopy, 1);
  EXPECT_EQ(Smm->ScriptBase, BootRecord->ScriptBase);
  EXPECT_EQ(Smm->ScriptLength, BootRecord->ScriptLength);
  EXPECT_EQ(BootRecord->SmmCopy, 0) << "the boot-time record is left as it was";
  // Entries now go to the SMM record, and keep the lock box at the size saved at the lock.
  ASSERT_EQ(RecordRegister(0x4E003898, 0x33), EFI_SUCCESS);
  EXPECT_EQ(Smm->ScriptLength, BootRecord->ScriptLength + 23u);
  const size_t Saved = T.Peers->LockBoxes.Find(gScriptLockBoxGuid)->Bytes.size();
  EXPECT_EQ(Saved, BootRecord->ScriptLength + 3u);
  // A second event changes nothing.
  BOOT_SCRIPT_STATE Before = *Smm;
  T.Peers->InstallSmmReadyToLock();
  EXPECT_EQ(std::memcmp(Smm, &Before, sizeof(Before)), 0);
  ASSERT_EQ(RecordRegister(0x4E00389C, 0x44), EFI_SUCCESS);
  EXPECT_EQ(T.Peers->LockBoxes.Find(gScriptLockBoxGuid)->Bytes.size(), Saved);
}

TEST_F(SmmRecording, EntryAfterTheLockGoesBehindTheLastWithTheTerminatorAndTheLockBoxFollows) {
  T.Peers->InstallSmmReadyToLock();
  T.Peers->LockBoxes.ClearMessages();
  ASSERT_EQ(RecordRegister(0x4E003898, 0x33), EFI_SUCCESS);
  EXPECT_EQ(Recording(T)->ScriptLength, 13u + 3 * 23u);
  EXPECT_EQ(HeaderTotal(T), 13u + 3 * 23u + 3u);
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(T), HeaderTotal(T));
  ASSERT_TRUE(Decoded.Terminated);
  ASSERT_EQ(Decoded.Entries.size(), 5u);
  EXPECT_EQ(Decoded.Entries[3].Address, 0x4E003898u);

  // The saved lock box keeps its size: header total, then the part of the new entry below it.
  const emu::LockBox *Script = T.Peers->LockBoxes.Find(gScriptLockBoxGuid);
  ASSERT_EQ(Script->Bytes.size(), BootRecord->ScriptLength + 3u) << "the size saved at the lock";
  EXPECT_EQ(std::memcmp(Script->Bytes.data(), TableBytes(T), 5), 0);
  UINT32 Total;
  std::memcpy(&Total, Script->Bytes.data() + 5, 4);
  EXPECT_EQ(Total, HeaderTotal(T));
  EXPECT_EQ(std::memcmp(Script->Bytes.data() + 59, TableBytes(T) + 59, 3), 0);
  std::vector<std::pair<UINT64, UINT64>> Updates;  // offset, length
  for (const auto &M : T.Peers->LockBoxes.Messages()) {
    UINT64 Offset, Length;
    std::memcpy(&Offset, M.Message.data() + 56, 8);
    std::memcpy(&Length, M.Message.data() + 72, 8);
    Updates.push_back({Offset, Length});
  }
  EXPECT_EQ(Updates, (std::vector<std::pair<UINT64, UINT64>>{{5, 4}, {59, 3}}));
}

TEST_F(SmmRecording, NoRoomAfterTheLockRefusesWithTheTotalSentUnchanged) {
  T.Peers->InstallSmmReadyToLock();
  while (RecordEntryOfLength(255) == EFI_SUCCESS) {
  }
  EXPECT_LE((UINT64)Recording(T)->ScriptLength + 3, 4 * EFI_PAGE_SIZE);
  EXPECT_GT((UINT64)Recording(T)->ScriptLength + 255 + 3, 4 * EFI_PAGE_SIZE) << "the reserve was used";
  EXPECT_EQ(Recording(T)->ScriptPages, 4) << "the table never grows after the lock";
  UINT32 Total = HeaderTotal(T);
  T.Peers->LockBoxes.ClearMessages();
  EXPECT_EQ(RecordEntryOfLength(255), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(T.Peers->LockBoxes.Messages().size(), 1u);
  UINT64 Offset;
  std::memcpy(&Offset, T.Peers->LockBoxes.Messages()[0].Message.data() + 56, 8);
  EXPECT_EQ(Offset, 5u);
  EXPECT_EQ(HeaderTotal(T), Total);
}

TEST_F(SmmRecording, TableChangedInMemoryIsPutBackFromItsCopy) {
  struct Case {
    const char *Name;
    bool FilledToTheEnd;  // entries after the lock up to the last byte the terminator leaves
  } Cases[] = {{"the table as saved at the lock", false}, {"a table filled exactly to the terminator's room", true}};
  T.Peers->InstallSmmReadyToLock();
  std::vector<uint8_t> Saved = T.Peers->LockBoxes.Find(gScriptCopyLockBoxGuid)->Bytes;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.FilledToTheEnd) {
      const UINT64 Room = 4 * EFI_PAGE_SIZE - 3;
      while (Room - Recording(T)->ScriptLength > 2 * 255) {
        ASSERT_EQ(RecordEntryOfLength(255), EFI_SUCCESS);
      }
      UINTN Left = (UINTN)(Room - Recording(T)->ScriptLength);
      ASSERT_EQ(RecordEntryOfLength(Left / 2), EFI_SUCCESS);
      ASSERT_EQ(RecordEntryOfLength(Left - Left / 2), EFI_SUCCESS);
      ASSERT_EQ(Recording(T)->ScriptLength + 3u, 4 * EFI_PAGE_SIZE);
    }
    std::memset(TableBytes(T), 0x77, 40);  // someone overwrote the table
    ASSERT_EQ(RecordRegister(0x4E00389C, 0x44), EFI_SUCCESS);
    // Everything but the header's total (now counting the new entry) is the saved copy again.
    EXPECT_EQ(Recording(T)->ScriptLength, Saved.size() - 3 + 23);
    EXPECT_EQ(std::memcmp(TableBytes(T), Saved.data(), 5), 0);
    EXPECT_EQ(std::memcmp(TableBytes(T) + 9, Saved.data() + 9, Saved.size() - 3 - 9), 0);
    emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(T), HeaderTotal(T));
    EXPECT_TRUE(Decoded.Terminated);
    EXPECT_EQ(Decoded.Entries.size(), 5u);
  }
}

TEST_F(SmmRecording, BeforeTheSmmEventRecordingFollowsTheLockedBootRecord) {
  EXPECT_EQ(RecordRegister(0x4E003898, 0x33), EFI_OUT_OF_RESOURCES);
}

TEST_F(SmmRecording, TeardownUnhooksTheSmmNotification) {
  BootScriptTeardown();
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmReadyToLockProtocolGuid), 0u);
}

TEST(SmmRecordingWithoutBootRecord, NothingToTakeOverAndRecordingRefused) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(SharedRecord(T), nullptr);
  ASSERT_NE(SmmRecord(T), nullptr);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  T.Peers->InstallSmmReadyToLock();
  EXPECT_EQ(SmmRecord(T)->SmmCopy, 0) << "nothing taken over";
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  BootScriptTeardown();
}

TEST(SmmRecordingWithoutPool, SmmRecordThatCannotBeHad) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  T.Peers->Smm.SetPoolExhausted(true);
  EXPECT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SmmRecord(T), nullptr);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmReadyToLockProtocolGuid), 0u);
}

}  // namespace
