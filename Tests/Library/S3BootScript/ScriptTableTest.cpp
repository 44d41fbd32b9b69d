// SPDX-License-Identifier: BSD-2-Clause-Patent
// Recording into the table before the lock: the first entry and its header,
// the memory-write entry, growth by two pages with the reserve kept, closing,
// and the entries and states that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BootScript/BootScriptReader.h"
#include "BootScriptTestSupport.h"
#include "BuildSettings.h"

namespace {

using namespace bootscripttest;
using platformtest::PlatformTestMachine;

struct ScriptTable : testing::Test {
  PlatformTestMachine T;
  void SetUp() override { ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS); }
};

// The usable part of the first table: four pages less the reserve kept for SMM.
constexpr UINT32 Usable = 2 * EFI_PAGE_SIZE;

// Records entries whose last one would leave exactly Left of the usable bytes.
void FillLeaving(UINT32 Left) {
  ASSERT_EQ(RecordRegister(0x1000, 0), EFI_SUCCESS);
  auto Remaining = [&] { return (UINTN)(Usable - Left - gBootScriptState->ScriptLength); };
  while (Remaining() > 255 + 19) {
    ASSERT_EQ(RecordEntryOfLength(255), EFI_SUCCESS);
  }
  if (Remaining() > 255) {
    ASSERT_EQ(RecordEntryOfLength(Remaining() / 2), EFI_SUCCESS);
  }
  ASSERT_GE(Remaining(), 19u);
  ASSERT_EQ(RecordEntryOfLength(Remaining()), EFI_SUCCESS);
  ASSERT_EQ(gBootScriptState->ScriptLength, Usable - Left);
}

TEST_F(ScriptTable, FirstEntryAllocatesFourPagesWithTheHeader) {
  uint64_t Before = T.Machine.Memory().LastSequence();
  ASSERT_EQ(RecordRegister(0x4E003890, 0xA5A5F00D), EFI_SUCCESS);
  auto Pages = T.Machine.Memory().Leaks(EfiACPIMemoryNVS, emu::AllocationKind::Pages, Before);
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_EQ(Pages[0].Size, 4 * EFI_PAGE_SIZE);
  EXPECT_LT(Pages[0].Address + Pages[0].Size, 0x100000000ULL);
  EXPECT_EQ(gBootScriptState->ScriptBase, Pages[0].Address);
  EXPECT_EQ(gBootScriptState->ScriptPages, BootScriptReservePages + 2);
  EXPECT_EQ(gBootScriptState->ScriptLength, 13u + 23u);

  const uint8_t Expected[] = {0xAA, 0x00, 13,                                           // header: opcode, length
                              0xAF, 0xAF, 0,    0,    0, 0, 0xAF, 0xAF, 0xAF, 0xAF,     // total 0; rest untouched
                              0x02, 0x00, 23,   2,    0, 0, 0,    1,    0,    0,    0,  // mem write, width 2, count 1
                              0x90, 0x38, 0x00, 0x4E, 0, 0, 0,    0,                    // address
                              0x0D, 0xF0, 0xA5, 0xA5};                                  // data
  EXPECT_EQ(std::vector<uint8_t>(TableBytes(), TableBytes() + sizeof(Expected)),
            std::vector<uint8_t>(Expected, Expected + sizeof(Expected)));
  EXPECT_EQ(TableBytes()[36], 0xAF) << "no terminator before the lock";
}

TEST_F(ScriptTable, EntryLengthFollowsWidthAndCount) {
  struct Case {
    UINT32 Width;
    UINTN Count;
    UINT8 Length;
  } Cases[] = {{0, 1, 20}, {1, 3, 25}, {2, 1, 23}, {3, 2, 35}, {6, 1, 23}, {2, 0, 19}, {0, 236, 255}, {2, 59, 255}};
  std::vector<UINT8> Data(236, 0x11);
  RecordRegister(0x1000, 0);  // past the header
  for (const Case &C : Cases) {
    UINT32 Before = gBootScriptState->ScriptLength;
    ASSERT_EQ(RecordMemWrite(C.Width, 0x1000, C.Count, Data.data()), EFI_SUCCESS);
    const uint8_t *Entry = TableBytes() + Before;
    EXPECT_EQ(Entry[2], C.Length) << C.Width << "/" << C.Count;
    EXPECT_EQ(gBootScriptState->ScriptLength - Before, C.Length);
  }
}

TEST_F(ScriptTable, DataTheLengthByteCannotExpressIsRefused) {
  RecordRegister(0x1000, 1);
  UINT32 Length = gBootScriptState->ScriptLength;
  std::vector<UINT8> Data(2048, 0x22);
  struct Case {
    UINT32 Width;
    UINTN Count;
  } Cases[] = {{0, 237}, {1, 119}, {2, 60}, {3, 30}, {3, (UINTN)-1}, {2, (UINTN)1 << 62}};
  for (const Case &C : Cases) {
    EXPECT_EQ(RecordMemWrite(C.Width, 0x1000, C.Count, Data.data()), EFI_INVALID_PARAMETER)
        << C.Width << "/" << C.Count;
  }
  EXPECT_EQ(RecordMemWrite(2, 0x1000, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBootScriptState->ScriptLength, Length);
}

TEST(ScriptTableFilling, EntryMustLeaveTheTerminatorsRoom) {
  // Left: usable bytes the last entry leaves; fewer than the terminator's
  // three must move the table to six pages before that entry is written.
  const struct {
    UINT32 Left;
    UINT16 Pages;
  } Cases[] = {{4, 4}, {3, 4}, {2, 6}, {1, 6}, {0, 6}};
  for (const auto &Case : Cases) {
    PlatformTestMachine T;
    ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(FillLeaving(Case.Left));
    EXPECT_EQ(gBootScriptState->ScriptPages, Case.Pages) << Case.Left << " bytes left";
  }
}

TEST_F(ScriptTable, GrowthMovesToSixPagesCopyingExactlyTheRecordedBytes) {
  ASSERT_NO_FATAL_FAILURE(FillLeaving(3));
  EXPECT_EQ(gBootScriptState->ScriptPages, 4);

  UINT64 OldBase = gBootScriptState->ScriptBase;
  UINT32 Length = gBootScriptState->ScriptLength;
  std::vector<uint8_t> Old(TableBytes(), TableBytes() + 4 * EFI_PAGE_SIZE);
  std::memset(TableBytes() + Length, 0x5C, 4 * EFI_PAGE_SIZE - Length);  // bytes past ScriptLength must not travel

  uint64_t Before = T.Machine.Memory().LastSequence();
  ASSERT_EQ(RecordRegister(0x2000, 0x01020304), EFI_SUCCESS);
  EXPECT_NE(gBootScriptState->ScriptBase, OldBase);
  EXPECT_EQ(gBootScriptState->ScriptPages, 6);
  auto Pages = T.Machine.Memory().Leaks(EfiACPIMemoryNVS, emu::AllocationKind::Pages, Before);
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_EQ(Pages[0].Size, 6 * EFI_PAGE_SIZE);
  EXPECT_FALSE(T.Machine.Memory().Find((const VOID *)(uintptr_t)OldBase).has_value()) << "old table freed";

  EXPECT_EQ(std::memcmp(TableBytes(), Old.data(), Length), 0);
  for (UINT32 I = Length + 23; I < 6 * EFI_PAGE_SIZE; I++) {
    ASSERT_EQ(TableBytes()[I], 0xAF) << "byte " << I << " was copied";
  }
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(), gBootScriptState->ScriptLength);
  ASSERT_FALSE(Decoded.Entries.empty());
  EXPECT_EQ(Decoded.Entries.back().Address, 0x2000u);
}

TEST_F(ScriptTable, GrowthWithoutPagesLeavesTheTableAsItWas) {
  while (gBootScriptState->ScriptLength + 255 + 3 <= 2 * EFI_PAGE_SIZE) {
    ASSERT_EQ(RecordEntryOfLength(255), EFI_SUCCESS);
  }
  BOOT_SCRIPT_STATE Before = *gBootScriptState;
  std::vector<uint8_t> Bytes(TableBytes(), TableBytes() + Before.ScriptLength);
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pages,
                                    T.Machine.Memory().Attempts(emu::AllocationCounter::Pages) + 1);
  EXPECT_EQ(RecordEntryOfLength(255), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(std::memcmp(gBootScriptState, &Before, sizeof(Before)), 0);
  EXPECT_EQ(std::memcmp(TableBytes(), Bytes.data(), Bytes.size()), 0);
}

TEST_F(ScriptTable, FirstEntryWithoutPagesIsRefused) {
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pages,
                                    T.Machine.Memory().Attempts(emu::AllocationCounter::Pages) + 1);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gBootScriptState->ScriptBase, 0u);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_SUCCESS);
}

TEST_F(ScriptTable, ClosingWritesTheTerminatorBehindTheLastEntry) {
  EXPECT_EQ(CloseScriptTable(), nullptr) << "no table yet";
  RecordRegister(0x4E0038C4, 0x2005);
  EXPECT_EQ(CloseScriptTable(), TableBytes());
  EXPECT_EQ(TableBytes()[36], 0xFF);
  EXPECT_EQ(TableBytes()[37], 0x00);
  EXPECT_EQ(TableBytes()[38], 3);
  EXPECT_EQ(HeaderTotal(), 39u);
  EXPECT_EQ(gBootScriptState->ScriptLength, 36u);
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(), 39);
  EXPECT_TRUE(Decoded.Terminated);
  EXPECT_EQ(Decoded.Entries.size(), 3u);
}

TEST(ScriptTableWithoutRecord, RecordingIsRefused) {
  PlatformTestMachine T;
  ASSERT_EQ(gBootScriptState, nullptr);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CloseScriptTable(), nullptr);
  EXPECT_EQ(ReserveScriptEntry(23), nullptr);
}

TEST(ScriptTableWithoutRecord, InconsistentSharedRecordIsNotWrittenThrough) {
  PlatformTestMachine T;
  ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  RecordRegister(0x1000, 1);
  // Another module's record claiming more bytes than its pages hold.
  gBootScriptState->ScriptLength = 5 * EFI_PAGE_SIZE;
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  gBootScriptState->ScriptLength = 36;
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_SUCCESS);
}

}  // namespace
