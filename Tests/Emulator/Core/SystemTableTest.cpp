// SPDX-License-Identifier: BSD-2-Clause-Patent
// The system table and the service tables carry correct headers, and the
// configuration table follows InstallConfigurationTable's add, replace and
// delete rules.
#include "PlatformTest.h"

namespace emu {
namespace {

// Checks the tables a platform hands to its applications, reading them through the system table as
// an application would. ChecksumHolds recomputes a header's CRC in place and serves both tests:
// once for the tables as built, and once after the configuration table has changed. CountRun
// counts signals of an event group through an int that the test owns.
class SystemTableTest : public PlatformTest {};

bool ChecksumHolds(EFI_TABLE_HEADER *Header) {
  UINT32 Stored = Header->CRC32;
  // The checksum covers the whole table including its own field, which counts as zero. The stored
  // value is put back afterwards, so the table is left as it was found.
  Header->CRC32 = 0;
  UINT32 Computed = Crc32(Header, Header->HeaderSize);
  Header->CRC32 = Stored;
  return Stored == Computed;
}

VOID EFIAPI CountRun(EFI_EVENT, VOID *Context) { ++*(int *)Context; }

TEST_F(SystemTableTest, HeadersAreThoseOfARevision270Platform) {
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  const struct {
    EFI_TABLE_HEADER *Header;
    UINT64 Signature;
    UINT32 Size;
  } Tables[] = {
      {&St->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(EFI_SYSTEM_TABLE)},
      {&St->BootServices->Hdr, EFI_BOOT_SERVICES_SIGNATURE, sizeof(EFI_BOOT_SERVICES)},
      {&St->RuntimeServices->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, sizeof(EFI_RUNTIME_SERVICES)},
  };
  for (const auto &T : Tables) {
    EXPECT_EQ(T.Header->Signature, T.Signature);
    // Major version in the upper 16 bits, minor in the lower: 2 * 65536 + 70 = 131142.
    EXPECT_EQ(T.Header->Revision, (2u << 16) | 70u);
    // The size is that of the whole table, not of the header alone, and it sets the range of the
    // checksum.
    EXPECT_EQ(T.Header->HeaderSize, T.Size);
    EXPECT_TRUE(ChecksumHolds(T.Header));
  }
  EXPECT_EQ(St->ConOut, Machine.Console().Protocol());
  EXPECT_EQ(St->ConIn, Machine.Keys().Protocol());
  UINT32 Crc = 0;
  char Text[] = "123456789";
  // Nine bytes leave out the terminating null, which would change the result.
  EXPECT_EQ(St->BootServices->CalculateCrc32(Text, 9, &Crc), EFI_SUCCESS);
  EXPECT_EQ(Crc, 0xCBF43926u) << "the standard check value";
}

TEST_F(SystemTableTest, ConfigurationTableAddsReplacesAndDeletes) {
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  const EFI_GUID G1 = {0xDBA6A7E3, 0xBB57, 0x4BE7, {0x8A, 0xF8, 0xD5, 0x78, 0xDB, 0x7E, 0x56, 0x87}};
  const EFI_GUID G2 = {0x2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  int T1 = 1, T2 = 2, T3 = 3;
  int GroupRuns = 0;
  EFI_EVENT Event;
  // The event joins the group named G1, so installing G2 leaves the count alone.
  Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountRun, &GroupRuns, &G1, &Event);

  EXPECT_EQ(Bs->InstallConfigurationTable(&G1, &T1), EFI_SUCCESS);
  EXPECT_EQ(Bs->InstallConfigurationTable(&G2, &T2), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 2u);
  EXPECT_EQ(GroupRuns, 1) << "installing a table signals the group of its GUID";
  EXPECT_EQ(Bs->InstallConfigurationTable(&G1, &T3), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 2u) << "replaced, not added";
  EXPECT_TRUE(SameGuid(St->ConfigurationTable[0].VendorGuid, G1));
  // The replaced entry stays at index 0 and just points to T3 now.
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &T3);
  EXPECT_EQ(Bs->InstallConfigurationTable(&G1, nullptr), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 1u);
  // Deleting index 0 closes the gap: G2 moves down from index 1.
  EXPECT_TRUE(SameGuid(St->ConfigurationTable[0].VendorGuid, G2));
  EXPECT_EQ(Bs->InstallConfigurationTable(&G1, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->InstallConfigurationTable(nullptr, &T1), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(ChecksumHolds(&St->Hdr)) << "kept current after each change";
}

}  // namespace
}  // namespace emu
