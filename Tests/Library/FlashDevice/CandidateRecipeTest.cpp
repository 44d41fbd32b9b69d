// SPDX-License-Identifier: BSD-2-Clause-Patent
// The candidate of docs/platform-integration.md ("Describing a flash part
// through PCD"), written byte by byte as a platform would write it rather
// than through the emulator's own candidate encoding: the part it describes
// is detected and programmed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlashDevice/FlashDeviceCandidate.h"
#include "FlashParts/FlashCandidates.h"
#include "FlashTestPlatform.h"
#include "Guid/FlashDeviceCandidates.h"

namespace {

TEST(CandidateRecipe, TheDocumentedWinbondBytesDetectTheFittedPart) {
  flashtest::FlashTestPlatform Board;
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  const std::vector<uint8_t> Descriptor = {0x03, 0x00, 0x00, 0x00, 0xEF, 0x40, 0x17, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00};
  const std::vector<uint8_t> TypeData = {0x00, 0x00, 0x00, 0x00, 0x9F, 0x20, 0x03, 0x00, 0x02, 0x01,
                                         0xD8, 0xC7, 0x2C, 0x77, 0x06, 0x50, 0x00, 0x00, 0x00, 0x00,
                                         0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::string Name1 = "W25Q64FV", Name2 = "Winbond";
  emu::ClearFlashCandidates(Board.Pcd);
  Board.Pcd.SetNumber(emu::PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken, 0, sizeof(uint32_t));
  emu::SetFlashCandidate(Board.Pcd, 1,
                         {Descriptor, TypeData, std::vector<uint8_t>(Name1.begin(), Name1.end()),
                          std::vector<uint8_t>(Name2.begin(), Name2.end())});

  EXPECT_EQ(DetectFlashDevice(), EFI_SUCCESS);
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), 1u);
  const FLASH_DEVICE *Device = CurrentFlashDevice();
  ASSERT_NE(Device, nullptr);
  EXPECT_EQ(Device->Type, FlashTypeSpi);
  EXPECT_EQ((uint32_t)Device->Id, 0x001740EFu);
  EXPECT_EQ(Device->SizeCode, 7) << "8 MiB";
  EXPECT_EQ(std::string((const char *)Device->Name1), Name1);
  EXPECT_EQ(std::string((const char *)Device->Name2), Name2);
  // The controller keeps what the match programmed: opcode menu, prefixes and types.
  EXPECT_EQ(Board.Controller().Register32(0x98), 0x0003209Fu);
  EXPECT_EQ(Board.Controller().Register32(0x9C), 0xC7D80102u);
  EXPECT_EQ(Board.Controller().Register32(0x94), 0x772C5006u);
}

}  // namespace
