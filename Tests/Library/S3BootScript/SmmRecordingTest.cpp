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
// copy starts (fresh globals, in SMM) and the SMM ready-to-lock event comes.
struct SmmRecording : testing::Test {
  PlatformTestMachine T;
  BOOT_SCRIPT_STATE *BootRecord = nullptr;

  void SetUp() override {
    BootScriptStartup(nullptr, T.Machine.SystemTable());
    RecordRegister(0x4E003890, 0x11);
    RecordRegister(0x4E003894, 0x22);
    T.Peers->InstallDxeSmmReadyToLock(T.Machine);
    BootRecord = gBootScriptState;
    platformtest::ResetPlatformGlobals(T.Machine);
    T.Peers->Smm.SetInSmm(true);
    ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override { BootScriptTeardown(); }
};

TEST_F(SmmRecording, StartupInSmmCreatesTheSmmRecordAndWaits) {
  EXPECT_EQ(gBootScriptState, BootRecord);
  ASSERT_NE(gSmmBootScriptState, nullptr);
  EXPECT_NE(gSmmBootScriptState, BootRecord);
  EXPECT_EQ(T.Peers->Pcd.Number(gBootScriptTokenSpaceGuid, SmmBootScriptStateToken),
            (uint64_t)(uintptr_t)gSmmBootScriptState);
  const BOOT_SCRIPT_STATE Zero{};
  EXPECT_EQ(std::memcmp(gSmmBootScriptState, &Zero, sizeof(Zero)), 0);
  EXPECT_EQ(T.Peers->Smm.PoolInUse(), 1u);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmReadyToLockProtocolGuid), 1u);
  EXPECT_EQ(gDxeReadyToLockEvent, nullptr) << "inside SMM no DXE notification is armed";
}

TEST_F(SmmRecording, ReadyToLockHandsRecordingToTheSmmCopy) {
  T.Peers->InstallSmmReadyToLock();
  ASSERT_EQ(gBootScriptState, gSmmBootScriptState);
  EXPECT_EQ(gBootScriptState->SmmCopy, 1);
  EXPECT_EQ(gBootScriptState->ScriptBase, BootRecord->ScriptBase);
  EXPECT_EQ(gBootScriptState->ScriptLength, BootRecord->ScriptLength);
  EXPECT_EQ(gSavedScriptLength, BootRecord->ScriptLength + 3u);
  EXPECT_EQ(BootRecord->SmmCopy, 0) << "the boot-time record is left as it was";
  // A second event changes nothing.
  UINT64 Saved = gSavedScriptLength;
  T.Peers->InstallSmmReadyToLock();
  EXPECT_EQ(gSavedScriptLength, Saved);
}

TEST_F(SmmRecording, EntryAfterTheLockGoesBehindTheLastWithTheTerminatorAndTheLockBoxFollows) {
  T.Peers->InstallSmmReadyToLock();
  T.Peers->LockBoxes.ClearMessages();
  ASSERT_EQ(RecordRegister(0x4E003898, 0x33), EFI_SUCCESS);
  EXPECT_EQ(gBootScriptState->ScriptLength, 13u + 3 * 23u);
  EXPECT_EQ(HeaderTotal(), 13u + 3 * 23u + 3u);
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(), HeaderTotal());
  ASSERT_TRUE(Decoded.Terminated);
  ASSERT_EQ(Decoded.Entries.size(), 5u);
  EXPECT_EQ(Decoded.Entries[3].Address, 0x4E003898u);

  // The saved lock box keeps its size: header total, then the part of the new entry below it.
  const emu::LockBox *Script = T.Peers->LockBoxes.Find(gScriptLockBoxGuid);
  ASSERT_EQ(Script->Bytes.size(), gSavedScriptLength);
  EXPECT_EQ(std::memcmp(Script->Bytes.data(), TableBytes(), 5), 0);
  UINT32 Total;
  std::memcpy(&Total, Script->Bytes.data() + 5, 4);
  EXPECT_EQ(Total, HeaderTotal());
  EXPECT_EQ(std::memcmp(Script->Bytes.data() + 59, TableBytes() + 59, 3), 0);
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
  EXPECT_LE((UINT64)gBootScriptState->ScriptLength + 3, 4 * EFI_PAGE_SIZE);
  EXPECT_GT((UINT64)gBootScriptState->ScriptLength + 255 + 3, 4 * EFI_PAGE_SIZE) << "the reserve was used";
  EXPECT_EQ(gBootScriptState->ScriptPages, 4) << "the table never grows after the lock";
  UINT32 Total = HeaderTotal();
  T.Peers->LockBoxes.ClearMessages();
  EXPECT_EQ(RecordEntryOfLength(255), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(T.Peers->LockBoxes.Messages().size(), 1u);
  UINT64 Offset;
  std::memcpy(&Offset, T.Peers->LockBoxes.Messages()[0].Message.data() + 56, 8);
  EXPECT_EQ(Offset, 5u);
  EXPECT_EQ(HeaderTotal(), Total);
}

TEST_F(SmmRecording, TableChangedInMemoryIsPutBackFromItsCopy) {
  T.Peers->InstallSmmReadyToLock();
  std::vector<uint8_t> Saved = T.Peers->LockBoxes.Find(gScriptCopyLockBoxGuid)->Bytes;
  std::memset(TableBytes(), 0x77, 40);  // someone overwrote the table
  ASSERT_EQ(RecordRegister(0x4E00389C, 0x44), EFI_SUCCESS);
  // Everything but the header's total (now counting the new entry) is the saved copy again.
  EXPECT_EQ(std::memcmp(TableBytes(), Saved.data(), 5), 0);
  EXPECT_EQ(std::memcmp(TableBytes() + 9, Saved.data() + 9, Saved.size() - 3 - 9), 0);
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(), HeaderTotal());
  EXPECT_TRUE(Decoded.Terminated);
  EXPECT_EQ(Decoded.Entries.size(), 5u);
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
  EXPECT_EQ(gBootScriptState, nullptr);
  ASSERT_NE(gSmmBootScriptState, nullptr);
  T.Peers->InstallSmmReadyToLock();
  EXPECT_EQ(gBootScriptState, nullptr);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  BootScriptTeardown();
}

TEST(SmmRecordingWithoutPool, SmmRecordThatCannotBeHad) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  T.Peers->Smm.SetPoolExhausted(true);
  EXPECT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gSmmBootScriptState, nullptr);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmReadyToLockProtocolGuid), 0u);
}

}  // namespace
