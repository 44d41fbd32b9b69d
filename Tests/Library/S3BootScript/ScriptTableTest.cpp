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
#include "S3BootScript/ScriptTable.h"

namespace {

using namespace bootscripttest;
using platformtest::PlatformTestMachine;

// Tests on this fixture start with a published, zeroed record and no table: ScriptBase is 0 until
// the first entry is recorded. Tests that need other platform options, or a new machine for each
// case, use plain TEST instead.
struct ScriptTable : testing::Test {
  PlatformTestMachine T;
  void SetUp() override { ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS); }
};

// The usable part of the first table: four pages less the reserve kept for SMM.
constexpr UINT32 Usable = 2 * EFI_PAGE_SIZE;

// Records entries whose last one would leave exactly Left of the usable bytes.
void FillLeaving(PlatformTestMachine &T, UINT32 Left) {
  // This entry makes the table and brings ScriptLength to 36. Before it the length is 0 and leaves
  // out the 13 header bytes, so the sums below would be wrong.
  ASSERT_EQ(RecordRegister(0x1000, 0), EFI_SUCCESS);
  auto Remaining = [&] { return (UINTN)(Usable - Left - SharedRecord(T)->ScriptLength); };
  // Stops at 274 bytes or fewer, an amount that one or two entries of 19 to 255 bytes can fill
  // exactly. For Left = 3, 8189 - 36 = 8153 bytes remain; 31 entries of 255 take 7905, and one of
  // 248 ends the fill.
  while (Remaining() > 255 + 19) {
    ASSERT_EQ(RecordEntryOfLength(255), EFI_SUCCESS);
  }
  // For 256 to 274 bytes a single entry is too short, and a full 255 could leave less than the
  // 19-byte minimum. Halving gives two parts of at least 128.
  if (Remaining() > 255) {
    ASSERT_EQ(RecordEntryOfLength(Remaining() / 2), EFI_SUCCESS);
  }
  ASSERT_GE(Remaining(), 19u);
  ASSERT_EQ(RecordEntryOfLength(Remaining()), EFI_SUCCESS);
  // Holds even if the last entry moved the table, since growth changes the base and the page count
  // but not the bytes recorded.
  ASSERT_EQ(SharedRecord(T)->ScriptLength, Usable - Left);
}

TEST_F(ScriptTable, FirstEntryAllocatesFourPagesWithTheHeader) {
  uint64_t Before = T.Machine.Memory().LastSequence();
  ASSERT_EQ(RecordRegister(0x4E003890, 0xA5A5F00D), EFI_SUCCESS);
  auto Pages = T.Machine.Memory().Leaks(EfiACPIMemoryNVS, emu::AllocationKind::Pages, Before);
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_EQ(Pages[0].Size, 4 * EFI_PAGE_SIZE);
  EXPECT_LT(Pages[0].Address + Pages[0].Size, 0x100000000ULL);
  EXPECT_EQ(SharedRecord(T)->ScriptBase, Pages[0].Address);
  // Two usable pages plus the reserve, which is also two, make the four pages allocated.
  EXPECT_EQ(SharedRecord(T)->ScriptPages, BootScriptReservePages + 2);
  EXPECT_EQ(SharedRecord(T)->ScriptLength, 13u + 23u);

  // 0xAF is what fresh pages hold on this machine, so those header bytes were never written. The
  // entry is 2 bytes of opcode, 1 of length, 4 of width, 4 of count and 8 of address, 19 together,
  // and then the data.
  const uint8_t Expected[] = {0xAA, 0x00, 13,                                           // header: opcode, length
                              0xAF, 0xAF, 0,    0,    0, 0, 0xAF, 0xAF, 0xAF, 0xAF,     // total 0; rest untouched
                              0x02, 0x00, 23,   2,    0, 0, 0,    1,    0,    0,    0,  // mem write, width 2, count 1
                              0x90, 0x38, 0x00, 0x4E, 0, 0, 0,    0,                    // address
                              0x0D, 0xF0, 0xA5, 0xA5};                                  // data
  EXPECT_EQ(std::vector<uint8_t>(TableBytes(T), TableBytes(T) + sizeof(Expected)),
            std::vector<uint8_t>(Expected, Expected + sizeof(Expected)));
  EXPECT_EQ(TableBytes(T)[36], 0xAF) << "no terminator before the lock";
}

TEST_F(ScriptTable, EntryLengthFollowsWidthAndCount) {
  struct Case {
    UINT32 Width;
    UINTN Count;
    // Length is 19 plus the count times the unit size, and the low two bits of the width choose
    // the unit: width 6 writes 4-byte units like width 2. A count of 0 leaves the bare 19 bytes,
    // and 59 units of 4 reach the limit, 19 + 236 = 255.
    UINT8 Length;
  } Cases[] = {{0, 1, 20}, {1, 3, 25}, {2, 1, 23}, {3, 2, 35}, {6, 1, 23}, {2, 0, 19}, {0, 236, 255}, {2, 59, 255}};
  std::vector<UINT8> Data(236, 0x11);
  RecordRegister(0x1000, 0);  // past the header
  for (const Case &C : Cases) {
    UINT32 Before = SharedRecord(T)->ScriptLength;
    ASSERT_EQ(RecordMemWrite(C.Width, 0x1000, C.Count, Data.data()), EFI_SUCCESS);
    // The base is read after recording, because an entry that makes the table grow also moves it.
    const uint8_t *Entry = TableBytes(T) + Before;
    EXPECT_EQ(Entry[2], C.Length) << C.Width << "/" << C.Count;
    EXPECT_EQ(SharedRecord(T)->ScriptLength - Before, C.Length);
  }
}

TEST_F(ScriptTable, DataTheLengthByteCannotExpressIsRefused) {
  RecordRegister(0x1000, 1);
  UINT32 Length = SharedRecord(T)->ScriptLength;
  std::vector<UINT8> Data(2048, 0x22);
  // The first four just pass the limit: 237 bytes give 256, and 60 units of 4 give 259. The last
  // two would wrap in 64 bits: (UINTN)-1 units of 8 plus 19 comes to 11, and 2^62 units of 4 to
  // 19. Both look small enough, so the count must be bounded before it is multiplied.
  struct Case {
    UINT32 Width;
    UINTN Count;
  } Cases[] = {{0, 237}, {1, 119}, {2, 60}, {3, 30}, {3, (UINTN)-1}, {2, (UINTN)1 << 62}};
  for (const Case &C : Cases) {
    EXPECT_EQ(RecordMemWrite(C.Width, 0x1000, C.Count, Data.data()), EFI_INVALID_PARAMETER)
        << C.Width << "/" << C.Count;
  }
  EXPECT_EQ(RecordMemWrite(2, 0x1000, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SharedRecord(T)->ScriptLength, Length);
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
    // An ASSERT inside the helper leaves only the helper; this wrapper also ends the test. With 3
    // bytes left the terminator ends exactly at 8192, while with 2 it would need 8193, so the
    // table has to grow.
    ASSERT_NO_FATAL_FAILURE(FillLeaving(T, Case.Left));
    EXPECT_EQ(SharedRecord(T)->ScriptPages, Case.Pages) << Case.Left << " bytes left";
  }
}

TEST_F(ScriptTable, GrowthMovesToSixPagesCopyingExactlyTheRecordedBytes) {
  // The table is now as full as four pages allow, so the next entry of any size must move it.
  ASSERT_NO_FATAL_FAILURE(FillLeaving(T, 3));
  EXPECT_EQ(SharedRecord(T)->ScriptPages, 4);

  UINT64 OldBase = SharedRecord(T)->ScriptBase;
  UINT32 Length = SharedRecord(T)->ScriptLength;
  // Taken before the tail is overwritten, to compare with the moved table.
  std::vector<uint8_t> Old(TableBytes(T), TableBytes(T) + 4 * EFI_PAGE_SIZE);
  std::memset(TableBytes(T) + Length, 0x5C, 4 * EFI_PAGE_SIZE - Length);  // bytes past ScriptLength must not travel

  uint64_t Before = T.Machine.Memory().LastSequence();
  ASSERT_EQ(RecordRegister(0x2000, 0x01020304), EFI_SUCCESS);
  EXPECT_NE(SharedRecord(T)->ScriptBase, OldBase);
  EXPECT_EQ(SharedRecord(T)->ScriptPages, 6);
  auto Pages = T.Machine.Memory().Leaks(EfiACPIMemoryNVS, emu::AllocationKind::Pages, Before);
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_EQ(Pages[0].Size, 6 * EFI_PAGE_SIZE);
  EXPECT_FALSE(T.Machine.Memory().Find((const VOID *)(uintptr_t)OldBase).has_value()) << "old table freed";

  EXPECT_EQ(std::memcmp(TableBytes(T), Old.data(), Length), 0);
  // Starts behind the new 23-byte entry. A copy of whole pages would have brought the 0x5C filler
  // along, whereas 0xAF shows memory nobody wrote.
  for (UINT32 I = Length + 23; I < 6 * EFI_PAGE_SIZE; I++) {
    ASSERT_EQ(TableBytes(T)[I], 0xAF) << "byte " << I << " was copied";
  }
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(T), SharedRecord(T)->ScriptLength);
  ASSERT_FALSE(Decoded.Entries.empty());
  EXPECT_EQ(Decoded.Entries.back().Address, 0x2000u);
}

TEST_F(ScriptTable, GrowthWithoutPagesLeavesTheTableAsItWas) {
  // Goes on while a 255-byte entry and the terminator still fit. The lengths run 268, 523 and so
  // on up to 8173, where 258 more would pass 8192, so the next entry needs a larger table.
  while (SharedRecord(T)->ScriptLength + 255 + 3 <= 2 * EFI_PAGE_SIZE) {
    ASSERT_EQ(RecordEntryOfLength(255), EFI_SUCCESS);
  }
  BOOT_SCRIPT_STATE Before = *SharedRecord(T);
  std::vector<uint8_t> Bytes(TableBytes(T), TableBytes(T) + Before.ScriptLength);
  // The next page request is the one that fails, wherever the count stands after the fill.
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pages,
                                    T.Machine.Memory().Attempts(emu::AllocationCounter::Pages) + 1);
  EXPECT_EQ(RecordEntryOfLength(255), EFI_OUT_OF_RESOURCES);
  // The new pages must be in hand before the record changes. Otherwise a failed growth would lose
  // the entries already taken.
  EXPECT_EQ(std::memcmp(SharedRecord(T), &Before, sizeof(Before)), 0);
  EXPECT_EQ(std::memcmp(TableBytes(T), Bytes.data(), Bytes.size()), 0);
}

TEST_F(ScriptTable, FirstEntryWithoutPagesIsRefused) {
  T.Machine.Memory().FailAllocation(emu::AllocationCounter::Pages,
                                    T.Machine.Memory().Attempts(emu::AllocationCounter::Pages) + 1);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SharedRecord(T)->ScriptBase, 0u);
  // Only the one numbered request fails, and the refusal left the record as it was, so the same
  // call now creates the table.
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_SUCCESS);
}

TEST_F(ScriptTable, ClosingWritesTheTerminatorBehindTheLastEntry) {
  EXPECT_EQ(CloseScriptTable(SharedRecord(T)), nullptr) << "no table yet";
  RecordRegister(0x4E0038C4, 0x2005);
  EXPECT_EQ(CloseScriptTable(SharedRecord(T)), TableBytes(T));
  EXPECT_EQ(TableBytes(T)[36], 0xFF);
  EXPECT_EQ(TableBytes(T)[37], 0x00);
  EXPECT_EQ(TableBytes(T)[38], 3);
  EXPECT_EQ(HeaderTotal(T), 39u);
  // The terminator is not counted as recorded, so ScriptLength still marks its position while the
  // header total includes it.
  EXPECT_EQ(SharedRecord(T)->ScriptLength, 36u);
  emu::BootScriptTable Decoded = emu::DecodeBootScript(TableBytes(T), 39);
  EXPECT_TRUE(Decoded.Terminated);
  // The decoder counts the table header and the terminator as entries beside the one register
  // write.
  EXPECT_EQ(Decoded.Entries.size(), 3u);
}

TEST(ScriptTableWithoutRecord, RecordingIsRefused) {
  emu::PeerOptions O;
  O.Pcd = false;  // nowhere to publish a record: the start-up makes none
  PlatformTestMachine T(O);
  ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_NOT_FOUND);
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  // The table functions are also called directly with a null record, and answer with null instead
  // of reading through it.
  EXPECT_EQ(CloseScriptTable(nullptr), nullptr);
  EXPECT_EQ(ReserveScriptEntry(nullptr, 0, 23), nullptr);
}

TEST(ScriptTableWithoutRecord, InconsistentSharedRecordIsNotWrittenThrough) {
  PlatformTestMachine T;
  ASSERT_EQ(BootScriptStartup(nullptr, T.Machine.SystemTable()), EFI_SUCCESS);
  RecordRegister(0x1000, 1);
  // Another module's record claiming more bytes than its pages hold.
  SharedRecord(T)->ScriptLength = 5 * EFI_PAGE_SIZE;
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_OUT_OF_RESOURCES);
  // Puts back the true length, 13 + 23. The refused call left the table alone, so recording goes
  // on from there.
  SharedRecord(T)->ScriptLength = 36;
  EXPECT_EQ(RecordRegister(0x1000, 1), EFI_SUCCESS);
}

}  // namespace
