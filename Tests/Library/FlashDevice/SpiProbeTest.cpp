// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI probe on the emulated controller: programming order and values, the
// read-ID comparison, MatchAnyId sizing from the descriptor in each chipset
// generation's field widths, the BIOS control register, the flash ranges, the
// six S3 boot-script entries, a controller the platform locked, and bridges
// whose SPI controller the driver must not touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DriverStatusCodes.h"

#include "BootScript/BootScriptReader.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceRecords.h"
#include "FlashRecords.h"
#include "FlashTestPlatform.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/Spi.h"
#include "Spi/SpiCycle.h"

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
  ASSERT_GE(Offsets.size(), 7u);
  EXPECT_EQ(std::vector<uint32_t>(Offsets.begin(), Offsets.begin() + 7),
            (std::vector<uint32_t>{0x98, 0x9C, 0x96, 0x94, 0xC4, 0xC8, 0x10}));
  EXPECT_EQ(Board.Controller().Register32(0x98), 0x0003209Fu) << "entry 3 (0x05) written as 0";
  EXPECT_EQ(Board.Controller().Register32(0x9C), 0xC7D80102u);
  EXPECT_EQ(Board.Controller().Register16(0x96), emu::FindFlashPart("W25Q64FV")->OpcodeTypes);
  EXPECT_EQ(Board.Controller().Register16(0x94), 0x0606);
  // Read-ID alone, without the write-enable prefix an atomic cycle would send.
  EXPECT_EQ(Board.Flash->SpiPart()->OpcodeLog(), (std::vector<uint8_t>{0x9F}));
  EXPECT_EQ(Board.Controller().Register8(0x91) & 0x0C, 0) << "neither atomic nor prefix 1";
  EXPECT_FALSE(Board.Flash->SpiPart()->WriteEnabled());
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

struct DensityCase {
  const emu::ChipsetGeneration *Chipset;
  unsigned Components;
  uint32_t Densities;  // the component section's dword 0 as the flash holds it
  uint32_t TotalSize;  // in the SPI flash state
  uint8_t SizeCode;    // of the first component, in 64 KiB blocks
  uint16_t BlockCount;
};

// Up to the 7-series the fields are bits 2:0 and 5:3 (codes 0-5), from the
// 8-series on bits 3:0 and 7:4 (codes 0-7); a count of one ignores the second.
TEST(SpiProbeDensityTest, MatchAnyIdTakesItsSizeFromTheDescriptorInTheBridgesFieldWidth) {
  const DensityCase Cases[] = {
      {&emu::kIch10, 1, 0x04, 0x800000, 7, 0x80},
      {&emu::kIch10, 1, 0x1B, 0x400000, 6, 0x40},   // second field = first
      {&emu::kIch10, 2, 0x1C, 0xC00000, 7, 0x80},   // 8 + 4 MiB, the first one's geometry
      {&emu::kIch10, 2, 0x1B, 0x800000, 6, 0x40},   // 4 + 4 MiB
      {&emu::kIch10, 2, 0x24, 0x1000000, 7, 0x80},  // 8 + 8 MiB
      {&emu::kIch10, 1, 0x05, 0x1000000, 8, 0x100},
      {&emu::kIch10, 1, 0x06, 0, 255, 0},  // reserved code counts as 0
      {&emu::kPch7, 2, 0x1C, 0xC00000, 7, 0x80},
      {&emu::kPch7, 1, 0x1B, 0x400000, 6, 0x40},
      {&emu::kPch8, 1, 0x04, 0x800000, 7, 0x80},
      {&emu::kPch8, 1, 0xF4, 0x800000, 7, 0x80},   // odd second field, one chip
      {&emu::kPch8, 2, 0x34, 0xC00000, 7, 0x80},   // 8 + 4 MiB
      {&emu::kPch8, 2, 0x44, 0x1000000, 7, 0x80},  // 8 + 8 MiB
      {&emu::kPch8, 1, 0x07, 0x4000000, 255, 0x400},
      {&emu::kPch8, 1, 0x1B, 0, 255, 0},  // code 11 out of range
  };
  for (const DensityCase &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Chipset->Name << " components " << Case.Components << " densities 0x"
                                    << std::hex << Case.Densities);
    emu::PeerOptions Options;
    Options.Chipset = Case.Chipset;
    flashtest::FlashTestPlatform Board(Options);
    emu::SpiDescriptor Descriptor;
    Descriptor.ComponentCount = Case.Components;
    Descriptor.ComponentDword0 = Case.Densities;
    Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"), Descriptor);
    DeviceRecord Record(emu::AnySpiPart(0x100, 0x55));

    EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
    EXPECT_EQ(Board.Controller().SoftwareCycles(), 0u);
    EXPECT_EQ(SpiFlashState()->Config.DeviceSize, Case.TotalSize);
    EXPECT_EQ(Record.Device.SizeCode, Case.SizeCode);
    EXPECT_EQ((uint32_t)Record.Device.BlockCount, Case.BlockCount);
  }
}

TEST_F(SpiProbeTest, MatchAnyIdKeepsTheCountWhereNoGeometryFollows) {
  const struct {
    uint16_t BlockSize;
    uint8_t Density;
    uint8_t SizeCode;
  } Cases[] = {
      {0, 4, 7},    // block size 0: nothing to divide by
      {0x1, 5, 8},  // 16 MiB / 256 does not fit 16 bits
  };
  for (const auto &Case : Cases) {
    emu::SpiDescriptor Descriptor;
    Descriptor.Density1 = Case.Density;
    Fit("W25Q64FV", Descriptor);
    DeviceRecord Record(emu::AnySpiPart(Case.BlockSize, 0x55));
    EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
    EXPECT_EQ(Record.Device.SizeCode, Case.SizeCode);
    EXPECT_EQ((uint32_t)Record.Device.BlockCount, 0x55u) << "block size " << Case.BlockSize;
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
  const emu::ChipsetGeneration *Chipset;
  bool Valid;
  uint32_t Master;
  uint32_t Bfpr;
  uint64_t WindowBase, WindowLimit, BiosBase, BiosLimit;
};

TEST(SpiProbeRangeTest, FlashRangesFromTheDescriptor) {
  const RangeCase Cases[] = {
      {"no descriptor", &emu::kIch10, false, 0, 0, 0, 0x7FFFFF, 0, 0x7FFFFF},
      {"no write grants", &emu::kIch10, true, 0, 0x07FF0400, 0x400000, 0x7FFFFF, 0x400000, 0x7FFFFF},
      {"write grants", &emu::kIch10, true, 0x01000000, 0x07FF0400, 0, 0x7FFFFF, 0x400000, 0x7FFFFF},
      {"base equal to limit: one block", &emu::kIch10, true, 0, 0x04000400, 0x400000, 0x400FFF, 0x400000, 0x400FFF},
      {"base above limit: unused", &emu::kIch10, true, 0, 0x03FF0400, 0, 0x7FFFFF, 0, 0x7FFFFF},
      // 15-bit fields reach past 32 MiB; 13 bits would read base 0, limit 0x1FFFFFF.
      {"8-series field width", &emu::kPch8, true, 0, 0x3FFF2000, 0x2000000, 0x3FFFFFF, 0x2000000, 0x3FFFFFF},
  };
  for (const RangeCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    emu::PeerOptions Options;
    Options.Chipset = Case.Chipset;
    flashtest::FlashTestPlatform Board(Options);
    emu::SpiDescriptor Descriptor;
    Descriptor.Valid = Case.Valid;
    Descriptor.MasterDword0 = Case.Master;
    Descriptor.Bfpr = Case.Bfpr;
    Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"), Descriptor);
    DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
    EXPECT_EQ(Record.Probe(), EFI_SUCCESS);
    EXPECT_EQ(SpiFlashState()->DescriptorMode, Case.Valid ? 1 : 0);
    EXPECT_EQ(SpiFlashState()->AccessWindowBase, Case.WindowBase);
    EXPECT_EQ(SpiFlashState()->AccessWindowLimit, Case.WindowLimit);
    EXPECT_EQ(SpiFlashState()->BiosRegionBase, Case.BiosBase);
    EXPECT_EQ(SpiFlashState()->BiosRegionLimit, Case.BiosLimit);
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

// Opcodes that change the part or arm it to be changed: none may reach the
// bus while detection only asks for an ID.
bool ChangesThePart(uint8_t Opcode) {
  const uint8_t Forbidden[] = {0x06, 0x50, 0x01, 0x02, 0x20, 0x52, 0xD8, 0x60, 0xC7};
  return std::find(std::begin(Forbidden), std::end(Forbidden), Opcode) != std::end(Forbidden);
}

enum LockState { Unlocked, MenuLocked, CapabilitiesLocked, BothLocked };

struct LockCase {
  LockState Lock;
  uint8_t Entry0;
  uint16_t Entry0Type;  // bit 0 write, bit 1 address
  uint8_t Entry5;       // 0x0B (fast read) unless the platform put read-ID there
  bool Matches;
};

// The platform's menu before the driver: entry 0 as the case has it, the
// rest what boards commonly carry.
emu::SpiOpcodeMenu PlatformMenu(const LockCase &Case) {
  // Entries 1-7: 4 KiB erase, read, read status, write status, entry 5, 64 KiB erase, chip erase.
  uint16_t Types =
      Case.Entry0Type | 3 << 2 | 2 << 4 | 0 << 6 | 1 << 8 | (Case.Entry5 == 0x9F ? 0 : 2) << 10 | 3 << 12 | 1 << 14;
  return {0x5006, Types, {Case.Entry0, 0x20, 0x03, 0x05, 0x01, Case.Entry5, 0xD8, 0xC7}};
}

TEST(SpiProbeLockTest, LockedControllerNeverRunsAnOpcodeTheDriverDidNotVerify) {
  const LockCase Cases[] = {
      {Unlocked, 0x9F, 0, 0x0B, true},           {Unlocked, 0x03, 2, 0x0B, true},
      {Unlocked, 0x02, 3, 0x0B, true},           {Unlocked, 0xC7, 1, 0x0B, true},
      {CapabilitiesLocked, 0x02, 3, 0x0B, true}, {CapabilitiesLocked, 0xC7, 1, 0x0B, true},
      {MenuLocked, 0x9F, 0, 0x0B, true},         {MenuLocked, 0x03, 2, 0x0B, false},
      {MenuLocked, 0x02, 3, 0x0B, false},        {MenuLocked, 0xC7, 1, 0x0B, false},
      {MenuLocked, 0x9F, 3, 0x0B, false},  // read-ID typed as a write with address
      {MenuLocked, 0x02, 3, 0x9F, true},   // read-ID at entry 5
      {BothLocked, 0x9F, 0, 0x0B, true},         {BothLocked, 0x02, 3, 0x0B, false},
      {BothLocked, 0xC7, 1, 0x0B, false},        {BothLocked, 0x03, 2, 0x9F, true},
  };
  const uint32_t Offsets[] = {0x90, 0x94, 0x98, 0x9C, 0xC4, 0xC8};
  for (const LockCase &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "lock " << Case.Lock << " entry 0 0x" << std::hex << (int)Case.Entry0 << " type "
                                    << Case.Entry0Type << " entry 5 0x" << (int)Case.Entry5);
    flashtest::FlashTestPlatform Board;
    Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
    emu::SpiFlashPart &Part = *Board.Flash->SpiPart();
    for (uint32_t Address : {0u, 1u, 2u, 3u, 0x1000u}) {
      Part.Store(Address, 0x5A);
    }
    emu::SpiController &Controller = Board.Controller();
    bool MenuLock = Case.Lock == MenuLocked || Case.Lock == BothLocked;
    bool CapabilityLock = Case.Lock == CapabilitiesLocked || Case.Lock == BothLocked;
    if (MenuLock) {
      Controller.LockDown(PlatformMenu(Case));
    } else {
      Controller.ProgramMenu(PlatformMenu(Case));
    }
    if (CapabilityLock) {
      Controller.LockComponentCapabilities(0x00002011, 0x00002011);
    }
    const uint32_t PlatformMenu0 = Controller.Register32(0x98);
    Controller.ClearTrace();

    DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
    EXPECT_EQ(Record.Probe(), Case.Matches ? EFI_SUCCESS : EFI_UNSUPPORTED);
    for (uint8_t Opcode : Part.OpcodeLog()) {
      EXPECT_FALSE(ChangesThePart(Opcode)) << "opcode 0x" << std::hex << (int)Opcode << " reached the part";
    }
    EXPECT_FALSE(Part.WriteEnabled());
    for (uint32_t Address : {0u, 1u, 2u, 3u, 0x1000u}) {
      EXPECT_EQ(Part.Read(Address), 0x5A) << "flash byte " << Address;
    }
    if (MenuLock) {
      EXPECT_EQ(Controller.Register32(0x98), PlatformMenu0) << "the platform's menu stands";
    }
    // Entries only for registers holding what the driver put there.
    std::vector<uint32_t> Expected;
    if (Case.Matches) {
      for (uint32_t Offset : Offsets) {
        bool Menu = Offset >= 0x94 && Offset <= 0x9C;
        bool Capability = Offset >= 0xC4;
        if (!(Menu && MenuLock) && !(Capability && CapabilityLock)) {
          Expected.push_back(Offset);
        }
      }
    }
    std::vector<uint32_t> Recorded;
    const BOOT_SCRIPT_STATE *State =
        (const BOOT_SCRIPT_STATE *)(uintptr_t)Board.Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
    if (State != nullptr && State->ScriptBase != 0) {
      for (const emu::BootScriptEntry &Entry :
           emu::DecodeBootScript((const uint8_t *)(uintptr_t)State->ScriptBase, State->ScriptLength).Entries) {
        if (Entry.OpCode == 0x0002) {
          Recorded.push_back((uint32_t)(Entry.Address - Board.Flash->SpiBase()));
        }
      }
    }
    EXPECT_EQ(Recorded, Expected);
  }
}

struct BridgeCase {
  const char *What;
  const emu::ChipsetGeneration *Chipset;
  uint32_t Identification;  // vendor and device ID; 0 keeps the generation's
  uint32_t RootComplexRegister;
  bool BridgePresent;
  EFI_STATUS Reported;
};

TEST(SpiProbeBridgeTest, UnsupportedBridgeGetsNoSpiRegisterWritten) {
  const uint32_t Block = spitest::kRootComplexBase;
  const BridgeCase Cases[] = {
      {"ICH7: SPI at RCBA + 0x3020", &emu::kIch7, 0, Block | 1, true, EFI_UNSUPPORTED},
      {"ICH8 ID on the board", &emu::kIch10, 0x28128086, Block | 1, true, EFI_UNSUPPORTED},
      {"100-series: no block", &emu::kPch100, 0, 0, true, EFI_UNSUPPORTED},
      {"100-series ID with a value at 0xF0", &emu::kIch10, 0xA1458086, Block | 1, true, EFI_UNSUPPORTED},
      {"another vendor's bridge", &emu::kIch10, 0x790E1022, Block | 1, true, EFI_UNSUPPORTED},
      {"ICH10, block not enabled", &emu::kIch10, 0, Block, true, EFI_NOT_FOUND},
      {"ICH10, block at 0", &emu::kIch10, 0, 0x00000001, true, EFI_NOT_FOUND},
      {"ICH10, all ones", &emu::kIch10, 0, 0xFFFFFFFF, true, EFI_NOT_FOUND},
      {"no bridge", &emu::kIch10, 0, Block | 1, false, EFI_UNSUPPORTED},
  };
  for (const BridgeCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    emu::PeerOptions Options;
    Options.Chipset = Case.Chipset;
    Options.LpcBridgePresent = Case.BridgePresent;
    spitest::SpiTestPlatform Board(Options);
    if (Case.Identification != 0) {
      Board.Lpc.SetRegister(0x00, 4, Case.Identification);
    }
    Board.Lpc.SetRegister(0xF0, 4, Case.RootComplexRegister);
    Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
    Board.Lpc.SetRegister(0xDC, 1, 0x0F);
    const std::vector<uint8_t> Before(Board.Flash->Block(), Board.Flash->Block() + emu::SpiController::kBlockBytes);
    Board.Controller().ClearTrace();

    RegisterCurrentFlashDevice();
    BootScriptStartup(nullptr, Board.Machine.SystemTable());
    SpiStartup();
    DeviceRecord Record(*emu::FindFlashPart("W25Q64FV"));
    EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED);
    DeviceRecord AnyPart(emu::AnySpiPart());
    EXPECT_EQ(AnyPart.Probe(), EFI_UNSUPPORTED);

    EXPECT_TRUE(Board.Controller().Trace().empty());
    EXPECT_EQ(std::vector<uint8_t>(Board.Flash->Block(), Board.Flash->Block() + emu::SpiController::kBlockBytes),
              Before)
        << "the root-complex block was written";
    EXPECT_EQ(Board.Lpc.Writes(), 0u);
    EXPECT_EQ(Board.Lpc.Register(0xDC, 1), 0x0Fu);
    EXPECT_TRUE(Board.Peers->DxeServices.Calls().empty()) << "no block to mark runtime";
    bool Reported = false;
    for (const emu::StatusCodeReport &Report : Board.Peers->StatusCodes.Reports()) {
      Reported |= Report.Value == SpiControllerUnsupportedCode && Report.Instance == (UINT32)Case.Reported &&
                  (Report.Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE;
    }
    EXPECT_TRUE(Reported);
  }
}

}  // namespace
