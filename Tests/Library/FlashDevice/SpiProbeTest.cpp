// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI probe on the emulated controller: programming order and values, the
// read-ID comparison, MatchAnyId sizing from the descriptor, the BIOS control
// register, the flash ranges, and the six S3 boot-script entries.
#include <gtest/gtest.h>

#include <vector>

#include "BootScript/BootScriptReader.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashRecords.h"
#include "FlashTestPlatform.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/Spi.h"

namespace {

using flashtest::DeviceRecord;

// A test fits an emulated part to the board, builds a candidate record that may differ from it,
// probes, and compares what the probe left behind. The three query helpers reduce the controller
// trace, the PCI configuration log and the boot script to the writes that matter. Googletest
// builds a new fixture for each test, so Board starts fresh there. Inside a test's loop the same
// Board goes on, so rows must reset or allow for whatever earlier rows left.
struct SpiProbeTest : testing::Test {
  flashtest::FlashTestPlatform Board;
  void Fit(const char *Name, std::optional<emu::SpiDescriptor> Descriptor = std::nullopt) {
    Board.Flash->Fit(*emu::FindFlashPart(Name), Descriptor);
  }
  // Keeps trace order and repeated offsets, so a caller can compare the sequence of register
  // writes and not just the set.
  std::vector<uint32_t> WrittenOffsets() const {
    std::vector<uint32_t> Offsets;
    for (const emu::SpiAccess &Access : Board.Flash->Controller().Trace()) {
      if (Access.Write) {
        Offsets.push_back(Access.Offset);
      }
    }
    return Offsets;
  }
  // Looks through the whole log, so a test that probes twice has to clear the log in between to
  // judge the second probe alone.
  bool BiosControlWritten() const {
    for (const emu::PciConfigAccess &Access : Board.Lpc.Log()) {
      if (Access.Type == emu::PciConfigAccess::Write && Access.Register == 0xDC) {
        return true;
      }
    }
    return false;
  }
  std::vector<emu::BootScriptEntry> MemWrites() const {
    std::vector<emu::BootScriptEntry> Found;
    // The shared record, where other modules find it.
    const BOOT_SCRIPT_STATE *Record =
        (const BOOT_SCRIPT_STATE *)(uintptr_t)Board.Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
    // A token value of 0 becomes a null record here. That and a record without a script base both
    // count as no entries, which lets tests assert that nothing was saved.
    if (Record == nullptr || Record->ScriptBase == 0) {
      return Found;
    }
    emu::BootScriptTable Table =
        emu::DecodeBootScript((const uint8_t *)(uintptr_t)Record->ScriptBase, Record->ScriptLength);
    for (const emu::BootScriptEntry &Entry : Table.Entries) {
      // Other opcodes are dropped, so the sizes callers check count memory writes alone.
      if (Entry.OpCode == 0x0002) {
        Found.push_back(Entry);
      }
    }
    return Found;
  }
};

TEST_F(SpiProbeTest, PartFoundByItsReadId) {
  Fit("W25Q64FV");
  DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
  EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
  EXPECT_EQ(CurrentFlashDevice(), &Record.Device);

  // Menu, types and prefixes in that order, both capability registers, then the cycle.
  std::vector<uint32_t> Offsets = WrittenOffsets();
  // Must be fatal, because the next check forms begin() + 7, which is undefined on a shorter
  // vector.
  ASSERT_GE(Offsets.size(), 7u);
  EXPECT_EQ(std::vector<uint32_t>(Offsets.begin(), Offsets.begin() + 7),
            (std::vector<uint32_t>{0x98, 0x9C, 0x96, 0x94, 0xC4, 0xC8, 0x10}));
  // The menu is little-endian with entry 0 in the low byte: 0x0003209F holds 0x9F, 0x20, 0x03 and
  // 0 as entries 0 to 3.
  EXPECT_EQ(Board.Controller().Register32(0x98), 0x0003209Fu) << "entry 3 (0x05) written as 0";
  // Entries 4 to 7 by the same rule: 0x02, 0x01, 0xD8, 0xC7.
  EXPECT_EQ(Board.Controller().Register32(0x9C), 0xC7D80102u);
  EXPECT_EQ(Board.Controller().Register16(0x96), emu::FindFlashPart("W25Q64FV")->OpcodeTypes);
  EXPECT_EQ(Board.Controller().Register16(0x94), 0x0606);
  // Atomic read-ID: prefix 0 first, then menu entry 0.
  EXPECT_EQ(Board.Flash->SpiPart()->OpcodeLog(), (std::vector<uint8_t>{0x06, 0x9F}));
  // The count field holds the number of bytes less one, so three bytes read as 2.
  EXPECT_EQ(Board.Controller().Register8(0x92) & 0x3F, 2) << "three ID bytes";
}

TEST_F(SpiProbeTest, AnotherPartLeavesTheProgrammingAndNothingElse) {
  Fit("MX25L12835F");
  // The record names a part other than the fitted one, so the ID comparison fails after the menu
  // has been programmed. The checks below show that the later steps (BIOS control, size, boot
  // script) were not reached.
  DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
  EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED);
  EXPECT_EQ(Board.Controller().Register32(0x98), 0x0003209Fu);
  EXPECT_FALSE(BiosControlWritten());
  EXPECT_EQ(SpiFlashState()->Config.DeviceSize, 0u);
  EXPECT_TRUE(MemWrites().empty());
}

TEST_F(SpiProbeTest, ReadIdCycleErrorIsNotActedOnTheDataDecides) {
  Fit("W25Q64FV");
  DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
  // The cycle is made to end with an error status although the ID still arrives, so success here
  // means the data was compared regardless of the status.
  Board.Controller().ForceNextCycleEnd(0x04 | 0x08);
  EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
}

// FDATA0 is zeroed before the read-ID cycle; a cycle that never ran must not
// match a candidate whose ID is 0.
TEST_F(SpiProbeTest, ReadIdCycleThatNeverRanOrTimedOutIsNoMatch) {
  for (bool NeverStarted : {true, false}) {
    SCOPED_TRACE(NeverStarted ? "controller stays busy" : "cycle does not end");
    Fit("W25Q64FV");
    emu::FlashPartModel Part = *emu::FindFlashPart("W25Q64FV");
    // With an ID of 0 the cleared data register would equal the candidate, so nothing but the
    // failed cycle can prevent a match.
    Part.Id = 0;
    DeviceRecord Record(Part);
    if (NeverStarted) {
      Board.Controller().SetStuckBusy(true);
    } else {
      // Ten polls beyond the limit keep the cycle busy until the wait gives up.
      Board.Controller().SetBusyPolls(SpiStatusPollLimit + 10);
    }
    EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED);
    EXPECT_TRUE(MemWrites().empty());
    // Both faults are lifted before SpiStartup runs again, since the next pass uses the same
    // board.
    Board.Controller().SetStuckBusy(false);
    Board.Controller().SetBusyPolls(0);
    SpiStartup();
  }
}

TEST_F(SpiProbeTest, IdByteCountZeroNeverMatches) {
  Fit("W25Q64FV");
  DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
  // Clears the three-bit count and leaves the other flags alone. With no bytes to compare the
  // probe must refuse without starting a cycle, hence the count of 0 below.
  Record.Spi()->Flags &= ~(0x7u << SpiFlagIdByteCountShift);
  EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED);
  EXPECT_EQ(Board.Controller().SoftwareCycles(), 0u);
}

// One row of record settings and the capability value they should yield.
struct CapabilityCase {
  uint32_t EraseBlockSize;
  uint32_t Flags;  // besides the ID byte count
  uint8_t Prefix0, Prefix1;
  uint32_t Expected;  // without the erase opcode in bits 15:8
};

TEST_F(SpiProbeTest, ComponentCapabilityValue) {
  const CapabilityCase Cases[] = {
      {256, 0, 0x00, 0x00, 0x0},
      {4096, 0, 0x00, 0x00, 0x1},
      {65536, 0, 0x00, 0x00, 0x3},
      {8192, 0, 0x00, 0x00, 0x0},  // not a listed size: as 256
      {4096, SpiFlagWrite64Bytes, 0x00, 0x00, 0x1 | 0x4},
      {4096, SpiFlagWriteStatusRequired, 0x00, 0x00, 0x1 | 0x8},
      {256, 0, 0x06, 0x00, 0x10},
      {256, 0, 0x00, 0x50, 0x08},
      {256, 0, 0x50, 0x06, 0x10},  // write enable wins over the status prefix
      {256, SpiFlagNoWriteEnableDerivation, 0x50, 0x06, 0x00},
      {256, SpiFlagNoWriteEnableDerivation | SpiFlagWriteStatusRequired, 0x50, 0x06, 0x08},
  };
  Fit("W25Q64FV");
  for (const CapabilityCase &Case : Cases) {
    DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
    SPI_DEVICE_CONFIG *Config = Record.Spi();
    Config->EraseBlockSize = Case.EraseBlockSize;
    // Keeps the ID byte count from the part's record and replaces all other flags, so a row's
    // result doesn't depend on flags the part brought along.
    Config->Flags = (Config->Flags & (0x7u << SpiFlagIdByteCountShift)) | Case.Flags;
    Config->PrefixOpcodes[0] = Case.Prefix0;
    Config->PrefixOpcodes[1] = Case.Prefix1;
    // Menu entry 1 supplies the erase opcode, which lands in bits 15:8 and explains the 0xD800
    // added to the expected value.
    Config->OpcodeMenu[1] = 0xD8;
    Record.Probe();
    uint32_t Expected = Case.Expected | 0xD800;
    // For example, 4096-byte erase with 64-byte writes gives 0x1 | 0x4 | 0xD800 = 0xD805. Both
    // capability registers must hold the same value.
    EXPECT_EQ(Board.Controller().Register32(0xC4), Expected)
        << "erase " << Case.EraseBlockSize << " prefixes " << (int)Case.Prefix0 << "," << (int)Case.Prefix1;
    EXPECT_EQ(Board.Controller().Register32(0xC8), Expected);
  }
}

// One row: the descriptor's component densities and the candidate's block size, then the sizes the
// probe should derive.
struct AnyIdCase {
  unsigned Components;
  uint8_t Density1, Density2;
  uint16_t BlockSize;
  uint32_t TotalSize;  // in the SPI flash state
  uint8_t SizeCode;
  uint16_t BlockCount;
};

// A density d stands for 512 KiB << d, so 4 is 8 MiB. BlockSize is in units of 256 bytes: 0x100
// means 64 KiB, and 8 MiB / 64 KiB gives the 0x80 blocks of the first row.
TEST_F(SpiProbeTest, MatchAnyIdTakesItsSizeFromTheDescriptorWithoutACycle) {
  const AnyIdCase Cases[] = {
      {1, 4, 0, 0x100, 0x800000, 7, 0x80},
      {2, 4, 3, 0x100, 0xC00000, 7, 0x80},    // the sum, but the first component's geometry
      {1, 5, 0, 0x10, 0x1000000, 8, 0x1000},  // 16 MiB in 4 KiB blocks
      {1, 9, 0, 0x100, 0, 255, 0},            // density out of range counts as 0
      {1, 4, 0, 0, 0x800000, 7, 0x55},        // block size 0: the candidate's count stands
      {1, 7, 0, 0x1, 0x4000000, 255, 0x55},   // 64 MiB / 256 does not fit 16 bits: stands too
  };
  Fit("W25Q64FV");
  for (const AnyIdCase &Case : Cases) {
    emu::SpiDescriptor Descriptor;
    Descriptor.ComponentCount = Case.Components;
    Descriptor.Density1 = Case.Density1;
    Descriptor.Density2 = Case.Density2;
    Board.Controller().SetDescriptor(Descriptor);
    // The candidate starts with a block count of 0x55, so that value afterwards shows the probe
    // left the count alone.
    DeviceRecord Record(emu::AnySpiPart(Case.BlockSize, 0x55));
    // The cycle counter runs on through the loop, so it is compared with its value before the
    // probe and not with 0.
    unsigned CyclesBefore = Board.Controller().SoftwareCycles();

    EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
    EXPECT_EQ(Board.Controller().SoftwareCycles(), CyclesBefore);
    EXPECT_EQ(SpiFlashState()->Config.DeviceSize, Case.TotalSize) << "density " << (int)Case.Density1;
    EXPECT_EQ(Record.Device.SizeCode, Case.SizeCode) << "density " << (int)Case.Density1;
    EXPECT_EQ((uint32_t)Record.Device.BlockCount, Case.BlockCount) << "density " << (int)Case.Density1;
  }
}

TEST_F(SpiProbeTest, BiosControlClearedOnlyBeforeExitBootServices) {
  Fit("W25Q64FV");
  Board.Lpc.SetRegister(0xDC, 1, 0x0F);
  DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
  EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
  // 0x0F becoming 0x03 means bits 2 and 3 were cleared and bits 0 and 1 kept.
  EXPECT_EQ(Board.Lpc.Register(0xDC, 1), 0x03u);

  Board.Lpc.SetRegister(0xDC, 1, 0x0F);
  // Drops the first probe's write, which would otherwise satisfy BiosControlWritten below.
  Board.Lpc.ClearLog();
  Board.Machine.SignalExitBootServices();
  EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
  EXPECT_EQ(Board.Lpc.Register(0xDC, 1), 0x0Fu);
  EXPECT_FALSE(BiosControlWritten());
}

struct RangeCase {
  const char *What;
  bool Valid;
  uint32_t Master;
  uint32_t Bfpr;
  uint64_t WindowBase, WindowLimit, BiosBase, BiosLimit;
};

// Bfpr holds the region base in its low half and the limit in its high half, in 4 KiB units:
// 0x07FF0400 gives 0x400000 to 0x7FFFFF. In the last row both halves are 0x400, so the ranges fall
// back to the whole 8 MiB part. The write grant in Master widens the access window down to 0 but
// leaves the BIOS region as it is.
TEST_F(SpiProbeTest, FlashRangesFromTheDescriptor) {
  const RangeCase Cases[] = {
      {"no descriptor", false, 0, 0, 0, 0x7FFFFF, 0, 0x7FFFFF},
      {"no write grants", true, 0, 0x07FF0400, 0x400000, 0x7FFFFF, 0x400000, 0x7FFFFF},
      {"write grants", true, 0x01000000, 0x07FF0400, 0, 0x7FFFFF, 0x400000, 0x7FFFFF},
      {"base not below limit", true, 0, 0x04000400, 0, 0x7FFFFF, 0, 0x7FFFFF},
  };
  for (const RangeCase &Case : Cases) {
    emu::SpiDescriptor Descriptor;
    Descriptor.Valid = Case.Valid;
    Descriptor.MasterDword0 = Case.Master;
    Descriptor.Bfpr = Case.Bfpr;
    Fit("W25Q64FV", Descriptor);
    DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
    EXPECT_EQ(Record.Probe(), EFI_SUCCESS) << Case.What;
    EXPECT_EQ(SpiFlashState()->DescriptorMode, Case.Valid ? 1 : 0) << Case.What;
    EXPECT_EQ(SpiFlashState()->AccessWindowBase, Case.WindowBase) << Case.What;
    EXPECT_EQ(SpiFlashState()->AccessWindowLimit, Case.WindowLimit) << Case.What;
    EXPECT_EQ(SpiFlashState()->BiosRegionBase, Case.BiosBase) << Case.What;
    EXPECT_EQ(SpiFlashState()->BiosRegionLimit, Case.BiosLimit) << Case.What;
  }
}

TEST_F(SpiProbeTest, SixBootScriptEntriesHoldTheProgrammedRegisters) {
  Fit("SST25VF032B");
  DeviceRecord Record(*emu::FindFlashPart("SST25VF032B"));
  ASSERT_EQ(Record.Probe(), EFI_SUCCESS);

  std::vector<emu::BootScriptEntry> Entries = MemWrites();
  const uint32_t Offsets[] = {0x90, 0x94, 0x98, 0x9C, 0xC4, 0xC8};
  // Fatal, because the loop indexes six entries.
  ASSERT_EQ(Entries.size(), 6u);
  for (size_t Index = 0; Index < 6; Index++) {
    const emu::BootScriptEntry &Entry = Entries[Index];
    EXPECT_EQ(Entry.Address, Board.Flash->SpiBase() + Offsets[Index]);
    // Width 2 is the boot script's code for 32-bit accesses, so one count carries the four data
    // bytes checked below.
    EXPECT_EQ(Entry.Width, 2u);
    EXPECT_EQ(Entry.Count, 1u);
    ASSERT_EQ(Entry.Data.size(), 4u);
    uint32_t Value;
    std::memcpy(&Value, Entry.Data.data(), 4);
    // Compared with the live registers, so the script must restore what the probe finally left
    // there, not some earlier value.
    EXPECT_EQ(Value, Board.Controller().Register32(Offsets[Index])) << std::hex << Offsets[Index];
  }
  // The SST part's prefixes: write enable and enable-write-status.
  EXPECT_EQ(Board.Controller().Register16(0x94), 0x5006);
}

}  // namespace
