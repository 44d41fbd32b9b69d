// SPDX-License-Identifier: BSD-2-Clause-Patent
// Flash detection as the loaded driver runs it on the emulated board: the
// fitted part found among the platform's candidates and remembered, the
// remembered token tried first on the next boot, the six S3 entries of the
// programmed SPI registers, a progress code per SPI cycle, and the runtime
// attribute of the root-complex block.
#include <cstring>
#include <string>
#include <vector>

#include "BootScript/BootScriptReader.h"
#include "DefaultPlatform.h"
#include "DriverStatusCodes.h"
#include "FlashParts/FlashCandidates.h"
#include "Platforms/DefaultFlash.h"
#include "Guid/BootScript.h"
#include "Guid/FlashDeviceCandidates.h"
#include "PlatformTest.h"
#include "Platforms/PlatformPeers.h"
#include "Protocol/StatusCode.h"
#include "Spi/FlashHardware.h"

namespace emu {
namespace {

// Each test arranges the emulated board, loads the driver and then reads what the load left
// behind: PCD values, the boot script, status codes and the log of memory-space calls. The fixture
// holds the platform peers and the flash hardware, which tests use both to set the scene and to
// inspect the outcome. Any change to the fitted part or the remembered token has to come before
// LoadAndUnload, because detection runs during the load. The driver stays loaded while the
// expectations run, and TearDown unloads it.
class FlashDetectionTest : public PlatformTest {
 protected:
  FlashDetectionTest() {
    SetUpDefaultPlatform(Machine);
    Peers = PlatformPeers::Of(Machine);
    Flash = FlashHardware::Of(Machine);
  }
  // Performs the load alone and keeps the handle for TearDown. Loaded is set only after a
  // successful load, so a failed one leaves it null and no unload is attempted.
  void LoadAndUnload() {
    LoadResult Load = Machine.Images().LoadDriver(DriverModule());
    ASSERT_EQ(Load.Status, EFI_SUCCESS);
    Loaded = Load.ImageHandle;
  }
  void TearDown() override {
    if (Loaded != nullptr) {
      EXPECT_EQ(Machine.Images().UnloadDriver(Loaded), EFI_SUCCESS);
    }
  }
  // Compares the whole stored byte string, so length counts too. Returns 0 when no candidate
  // carries the name.
  UINTN TokenOf(const std::string &Name) {
    for (UINTN Token : Peers->Pcd.Tokens(gFlashDeviceName1TokenSpaceGuid)) {
      std::vector<uint8_t> Bytes = Peers->Pcd.Bytes(gFlashDeviceName1TokenSpaceGuid, Token);
      if (std::string(Bytes.begin(), Bytes.end()) == Name) {
        return Token;
      }
    }
    return 0;
  }
  std::vector<BootScriptEntry> MemWrites() {
    std::vector<BootScriptEntry> Found;
    uint64_t Record = Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
    // The PCD value is the address of the state record held as a number; 0 gives an empty list
    // instead of a null dereference.
    if (Record == 0) {
      return Found;
    }
    const BOOT_SCRIPT_STATE *State = (const BOOT_SCRIPT_STATE *)(uintptr_t)Record;
    for (const BootScriptEntry &Entry :
         DecodeBootScript((const uint8_t *)(uintptr_t)State->ScriptBase, State->ScriptLength).Entries) {
      // Matches keep their script order, which lets callers compare them by index.
      if (Entry.OpCode == 0x0002) {
        Found.push_back(Entry);
      }
    }
    return Found;
  }

  std::shared_ptr<PlatformPeers> Peers;
  std::shared_ptr<FlashHardware> Flash;
  EFI_HANDLE Loaded = nullptr;
};

TEST_F(FlashDetectionTest, DefaultBoardDetectsItsSpiPartAndRecordsItsRegisters) {
  LoadAndUnload();
  EXPECT_EQ(RememberedFlashToken(Peers->Pcd), TokenOf(kDefaultFlashPartName));

  // Order matters: entry 0 must address SpiBase + 0x90, entry 1 SpiBase + 0x94, and so on to 0xC8.
  const uint32_t Offsets[] = {0x90, 0x94, 0x98, 0x9C, 0xC4, 0xC8};
  std::vector<BootScriptEntry> Entries = MemWrites();
  ASSERT_EQ(Entries.size(), 6u);
  for (size_t Index = 0; Index < 6; Index++) {
    EXPECT_EQ(Entries[Index].Address, Flash->SpiBase() + Offsets[Index]);
    uint32_t Value = 0;
    // Guards the four-byte copy below against a shorter entry.
    ASSERT_EQ(Entries[Index].Data.size(), 4u);
    std::memcpy(&Value, Entries[Index].Data.data(), 4);
    EXPECT_EQ(Value, Flash->Controller().Register32(Offsets[Index]));
  }
}

class FittedPartTest : public FlashDetectionTest, public testing::WithParamInterface<std::string> {};

TEST_P(FittedPartTest, IsFoundAmongTheCandidates) {
  const FlashPartModel &Part = *FindFlashPart(GetParam());
  Flash->Fit(Part);
  LoadAndUnload();
  std::optional<DetectedFlashPart> Found = DetectedFlashCandidate(Peers->Pcd);
  // Type 2 parts must leave the remembered token at 0; for the others the name must match, and
  // only type 3 yields the six script entries.
  if (Part.Type == 2) {
    EXPECT_FALSE(Found) << "a part without an ID probe is never found";
    EXPECT_EQ(RememberedFlashToken(Peers->Pcd), 0u);
  } else {
    ASSERT_TRUE(Found);
    EXPECT_EQ(Found->Name, Part.Name);
    EXPECT_EQ(MemWrites().size(), Part.Type == 3 ? 6u : 0u) << "S3 entries only for an SPI part";
  }
}

std::vector<std::string> BuiltInNames() {
  std::vector<std::string> Names;
  for (const FlashPartModel &Part : BuiltInFlashParts()) {
    Names.push_back(Part.Name);
  }
  return Names;
}
// Part names double as test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BuiltInParts, FittedPartTest, testing::ValuesIn(BuiltInNames()),
                         [](const testing::TestParamInfo<std::string> &Info) { return Info.param; });

TEST_F(FlashDetectionTest, NextBootTriesTheRememberedTokenFirst) {
  const UINTN Fitted = TokenOf(kDefaultFlashPartName);
  Peers->Pcd.SetNumber(PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken, Fitted, sizeof(uint32_t));
  // Drops whatever the set-up logged, leaving only calls made by the load.
  Peers->Pcd.ClearCalls();
  LoadAndUnload();
  std::vector<UINTN> DescriptorReads;
  for (const PcdCall &Call : Peers->Pcd.Calls()) {
    if (Call.HasGuid && std::memcmp(&Call.Guid, &gFlashDeviceInfoTokenSpaceGuid, sizeof(EFI_GUID)) == 0 &&
        Call.Member.find("GetPtr") != std::string::npos) {
      DescriptorReads.push_back(Call.Token);
    }
  }
  // Exactly one descriptor read is allowed: trying another candidate, or reading this one twice,
  // would lengthen the list.
  EXPECT_EQ(DescriptorReads, std::vector<UINTN>{Fitted});
  EXPECT_EQ(RememberedFlashToken(Peers->Pcd), Fitted);
}

TEST_F(FlashDetectionTest, EverySpiCycleReportsAProgressCode) {
  LoadAndUnload();
  unsigned Reports = 0;
  for (const StatusCodeReport &Report : Peers->StatusCodes.Reports()) {
    if (Report.Value == SpiCycleProgressCode) {
      EXPECT_EQ(Report.Type, EFI_PROGRESS_CODE);
      Reports++;
    }
  }
  // Without this, zero cycles and zero reports would pass as equal.
  EXPECT_GT(Flash->Controller().SoftwareCycles(), 0u);
  EXPECT_EQ(Reports, Flash->Controller().SoftwareCycles());
}

TEST_F(FlashDetectionTest, RootComplexBlockIsMarkedRuntime) {
  LoadAndUnload();
  bool Found = false;
  for (const MemorySpaceAttributesCall &Call : Peers->DxeServices.Calls()) {
    // Calls for other bases are ignored; Found makes the test fail if none names this block.
    if (Call.Base == Flash->RootComplexBase()) {
      EXPECT_EQ(Call.Length, SpiController::kBlockBytes);
      EXPECT_EQ(Call.Attributes, EFI_MEMORY_RUNTIME);
      Found = true;
    }
  }
  EXPECT_TRUE(Found);
}

}  // namespace
}  // namespace emu
