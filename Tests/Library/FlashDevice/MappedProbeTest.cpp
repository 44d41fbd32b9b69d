// SPDX-License-Identifier: BSD-2-Clause-Patent
// Probes of memory-mapped parts: the JEDEC unlock sequence and the single
// command ID mode, compared on 16 bits; type 2 never matches; addresses from
// the candidate outside the flash window are not written.
#include <gtest/gtest.h>

#include <vector>

#include "BuildSettings.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceRecords.h"
#include "FlashRecords.h"
#include "FlashTestPlatform.h"

namespace {

using flashtest::DeviceRecord;

struct MappedCase {
  const char *Fitted;
  const char *Record;
  uint32_t IdHighBits;
  EFI_STATUS Expected;
};

TEST(MappedProbeTest, PartsAnswerTheirCommandSequencesComparedOnSixteenBits) {
  const MappedCase Cases[] = {
      {"SST49LF008A", "SST49LF008A", 0x0000, EFI_SUCCESS},
      {"SST49LF008A", "SST49LF008A", 0xFFFF, EFI_SUCCESS},  // bits 31:16 of Id are ignored
      {"82802AC", "82802AC", 0x1234, EFI_SUCCESS},
      {"82802AC", "SST49LF008A", 0, EFI_UNSUPPORTED},
      {"SST49LF008A", "82802AC", 0, EFI_UNSUPPORTED},
      {"W25Q64FV", "SST49LF008A", 0, EFI_UNSUPPORTED},  // nothing mapped answers
  };
  for (const MappedCase &Case : Cases) {
    flashtest::FlashTestPlatform Board;
    Board.Flash->Fit(*emu::FindFlashPart(Case.Fitted));
    DeviceRecord Record(*emu::FindFlashPart(Case.Record));
    Record.Device.Id |= Case.IdHighBits << 16;
    EXPECT_EQ(Record.Probe(), Case.Expected) << Case.Fitted << " probed as " << Case.Record;
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_FALSE(Board.Flash->MappedPart()->InIdMode()) << "left in read-array mode";
    }
  }
}

TEST(MappedProbeTest, CommandSequences) {
  struct Expected {
    const char *Part;
    std::vector<std::pair<uint64_t, uint8_t>> Commands;  // offsets from the part's base
  };
  const Expected Cases[] = {
      {"SST49LF008A", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}, {0x5555, 0xF0}}},
      {"82802AC", {{0, 0x90}, {0, 0xFF}}},
  };
  for (const Expected &Case : Cases) {
    flashtest::FlashTestPlatform Board;
    Board.Flash->Fit(*emu::FindFlashPart(Case.Part));
    DeviceRecord Record(*emu::FindFlashPart(Case.Part));
    ASSERT_EQ(Record.Probe(), EFI_SUCCESS);
    std::vector<std::pair<uint64_t, uint8_t>> Seen;
    for (const auto &Command : Board.Flash->MappedPart()->Commands()) {
      Seen.push_back({Command.Address - Board.Flash->MappedPart()->Base(), Command.Value});
    }
    EXPECT_EQ(Seen, Case.Commands) << Case.Part;
  }
}

TEST(MappedProbeTest, TypeTwoNeverMatches) {
  flashtest::FlashTestPlatform Board;
  Board.Flash->Fit(*emu::FindFlashPart("AM29F002"));
  DeviceRecord Record(*emu::FindFlashPart("AM29F002"));
  EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED);
  EXPECT_EQ(CurrentFlashDevice(), &Record.Device);
}

TEST(MappedProbeTest, AddressesOutsideTheFlashWindowAreNotWritten) {
  flashtest::FlashTestPlatform Board;
  Board.Flash->Fit(*emu::FindFlashPart("SST49LF008A"));
  const uint64_t Outside[] = {0, (uint64_t)FlashBaseAddress - 1, (uint64_t)FlashBaseAddress + FlashWindowSize - 1,
                              0xFFFFFFFFFFFFFFFFULL};
  for (uint64_t Address : Outside) {
    for (int Field = 0; Field < 3; Field++) {
      DeviceRecord Record(*emu::FindFlashPart("SST49LF008A"));
      MAPPED_FLASH_CONFIG *Config = (MAPPED_FLASH_CONFIG *)Record.Device.TypeConfig;
      (Field == 0 ? Config->IdAddress : Field == 1 ? Config->CommandAddress1 : Config->CommandAddress2) = Address;
      EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED) << std::hex << Address;
    }
  }
  EXPECT_TRUE(Board.Flash->MappedPart()->Commands().empty());
}

// The driver may probe anywhere in the 8 MiB window; the board decodes all of
// it, so an address below the fitted part (or one straddling its start) reads
// as flash, takes no command and finds no part.
TEST(MappedProbeTest, AddressesInTheWindowBelowThePartFindNothing) {
  flashtest::FlashTestPlatform Board;
  Board.Flash->Fit(*emu::FindFlashPart("SST49LF008A"));
  const uint64_t PartBase = Board.Flash->MappedPart()->Base();
  const uint64_t Inside[] = {(uint64_t)FlashBaseAddress, (uint64_t)FlashBaseAddress + 0x5555, PartBase - 1};
  for (uint64_t Address : Inside) {
    for (int Field = 0; Field < 3; Field++) {
      DeviceRecord Record(*emu::FindFlashPart("SST49LF008A"));
      MAPPED_FLASH_CONFIG *Config = (MAPPED_FLASH_CONFIG *)Record.Device.TypeConfig;
      (Field == 0 ? Config->IdAddress : Field == 1 ? Config->CommandAddress1 : Config->CommandAddress2) = Address;
      EXPECT_EQ(Record.Probe(), EFI_UNSUPPORTED) << std::hex << Address;
    }
  }
  for (const auto &Command : Board.Flash->MappedPart()->Commands()) {
    EXPECT_GE(Command.Address, PartBase);
  }
  EXPECT_FALSE(Board.Flash->MappedPart()->InIdMode());
}

}  // namespace
