// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver on each named platform variant, asked what a platform engineer
// asks: does it load, what does it publish and what not, is what it recorded
// kept (the boot script saved whole at ready-to-lock), is anything of it left
// after unload (memory no other module can find, events, notifications,
// conversion registrations, interfaces), and does any wait end (the emulated
// clock moves only when the driver looks at it, so its reading bounds the
// waits without timing the test).
#include <cstring>
#include <string>
#include <vector>

#include "Core/Guid.h"
#include "Guid/BootScript.h"
#include "Guid/StringPackageLists.h"
#include "Guid/TscFrequency.h"
#include "Hii/HiiDatabaseModel.h"
#include "PlatformTest.h"
#include "Platforms/PlatformPeers.h"
#include "Platforms/PlatformVariants.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/SmmCommunication.h"
#include "Spi/FlashHardware.h"

namespace emu {
namespace {

constexpr int kNoRecord = -1;

struct VariantCase {
  const char *Name;
  bool FlashPart;     // a part detected and remembered
  int ScriptEntries;  // entries the driver leaves in the shared table; kNoRecord: no record published
  bool LockedAtLoad;  // the table closed by the end of the load
  bool TscTable;
};

void PrintTo(const VariantCase &Case, std::ostream *Out) { *Out << Case.Name; }

const VariantCase kCases[] = {
    {"default", true, 6, false, true},
    {"no-pi", false, kNoRecord, false, true},
    {"pcd-unlisted", false, /*ScriptEntries=*/0, false, true},
    {"pcd-cycling", true, 6, false, true},
    {"locked-early", true, 0, true, true},
    {"spi-stuck", false, 0, false, true},
    {"no-lpc", false, 0, false, false},
    {"ich10", true, 6, false, true},
    {"ich7", false, 0, false, true},
    {"pch7", true, 6, false, true},
    {"pch8", true, 6, false, true},
    {"pch100", false, 0, false, true},
    {"spi-locked", true, 3, false, true},  // the menu is the platform's: status/control and capabilities only
    {"vscc-locked", true, 4, false, true},
    {"ovmf", true, 0, true, true},
    {"uboot", false, kNoRecord, false, true},
};

// Emulated time one load may take at most: TSC calibration measures for
// milliseconds; everything else only polls.
constexpr uint64_t kLoadTimeBound = EmulatedClock::kPicosecondsPerSecond / 2;

class PlatformVariantTest : public PlatformTest, public ::testing::WithParamInterface<VariantCase> {
 protected:
  void SetUp() override {
    std::string Unknown;
    ASSERT_TRUE(SetUpPlatformVariants(Machine, {GetParam().Name}, &Unknown)) << Unknown;
    Peers = PlatformPeers::Of(Machine);
  }
  bool Installed(const EFI_GUID &Guid) {
    VOID *Interface = nullptr;
    return Machine.Protocols().LocateProtocol(&Guid, nullptr, &Interface) == EFI_SUCCESS;
  }
  const BOOT_SCRIPT_STATE *Record() {
    return (const BOOT_SCRIPT_STATE *)(uintptr_t)Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
  }
  bool TscTable() {
    EFI_SYSTEM_TABLE *St = Machine.SystemTable();
    for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
      if (SameGuid(St->ConfigurationTable[I].VendorGuid, gTscFrequencyTableGuid)) {
        return true;
      }
    }
    return false;
  }
  // Memory allocated since Before that no other module can reach: everything
  // but configuration-table bodies, installed interfaces, the boot-script
  // record behind its PCD entry and the table it names.
  std::vector<std::string> Unreachable(uint64_t Before) {
    std::vector<std::string> Found;
    const BOOT_SCRIPT_STATE *State = Installed(gPcdProtocolGuid) ? Record() : nullptr;
    for (const Allocation &A : Machine.Memory().Leaks(std::nullopt, std::nullopt, Before)) {
      bool Reachable = State != nullptr && (A.Address == (uint64_t)(uintptr_t)State || A.Address == State->ScriptBase);
      EFI_SYSTEM_TABLE *St = Machine.SystemTable();
      for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
        Reachable |= (uint64_t)(uintptr_t)St->ConfigurationTable[I].VendorTable == A.Address;
      }
      for (EFI_HANDLE Handle : Machine.Protocols().Handles()) {
        for (const EFI_GUID &Guid : Machine.Protocols().ProtocolsOn(Handle)) {
          VOID *Interface = nullptr;
          Machine.Protocols().HandleProtocol(Handle, &Guid, &Interface);
          Reachable |= (uint64_t)(uintptr_t)Interface == A.Address;
        }
      }
      if (!Reachable) {
        Found.push_back(std::string(A.Kind == AllocationKind::Pool ? "pool" : "pages") + " of " +
                        std::to_string(A.Size) + " bytes, type " + std::to_string(A.Type));
      }
    }
    return Found;
  }
  void ExpectNothingLeft(uint64_t Before) {
    EXPECT_EQ(Unreachable(Before), std::vector<std::string>{});
    for (const EventInfo &E : Machine.Events().OpenEvents()) {
      EXPECT_FALSE(Machine.Images().InUnloadedImage((const void *)E.NotifyFunction)) << "an event of the image";
    }
    EXPECT_EQ(Machine.Protocols().NotifyRegistrations(gEfiDxeSmmReadyToLockProtocolGuid) -
                  Peers->LockBoxes.PlatformNotifications(),
              0u);
    EXPECT_TRUE(Peers->PointerConversion.Registered().empty());
    EXPECT_FALSE(Installed(gFlashUpdateScreenProtocolGuid));
    EXPECT_TRUE(Machine.Events().BadCloses().empty());
  }
  std::shared_ptr<PlatformPeers> Peers;
};

TEST_P(PlatformVariantTest, LoadsPublishesWhatItCanKeepsWhatItRecordedAndLeavesNothing) {
  const VariantCase &C = GetParam();
  uint64_t Before = Machine.Memory().LastSequence();
  LoadResult Load = Machine.Images().LoadDriver(DriverModule(), {EfiRuntimeServicesCode});
  ASSERT_EQ(Load.Status, EFI_SUCCESS);
  EXPECT_LE(Peers->Clock.Now(), kLoadTimeBound) << "a wait that did not end";

  EXPECT_TRUE(Installed(gFlashUpdateScreenProtocolGuid));
  EXPECT_EQ(TscTable(), C.TscTable);
  HiiDatabase *Hii = Machine.Find<HiiDatabase>();
  ASSERT_NE(Hii, nullptr);
  EXPECT_EQ(Hii->ListsWithGuid(gIdentityStringsPackageListGuid).size(), 1u);
  EXPECT_EQ(Hii->ListsWithGuid(gBootMenuStringsPackageListGuid).size(), 1u);
  EXPECT_EQ(Peers->Pcd.Number(PcdDatabase::kDefaultSpace, 171) != 0, C.FlashPart);
  // Detection asks the fitted SPI part for its ID and for nothing that could change it.
  std::shared_ptr<FlashHardware> Flash = FlashHardware::Of(Machine);
  ASSERT_TRUE(Flash);
  if (Flash->SpiPart() != nullptr) {
    for (uint8_t Opcode : Flash->SpiPart()->OpcodeLog()) {
      EXPECT_EQ(Opcode, 0x9F) << "an opcode other than read-ID reached the part";
    }
    EXPECT_FALSE(Flash->SpiPart()->WriteEnabled());
  }

  const BOOT_SCRIPT_STATE *State = Record();
  if (C.ScriptEntries == kNoRecord) {
    EXPECT_EQ(State, nullptr) << "a record on a platform that cannot publish it";
  } else {
    ASSERT_NE(State, nullptr);
    EXPECT_EQ(State->ScriptLength, C.ScriptEntries == 0 && State->ScriptBase == 0 ? 0u : 13u + 23u * C.ScriptEntries);
    EXPECT_EQ(State->Locked, C.LockedAtLoad ? 1 : 0);
  }

  // At ready-to-lock every entry recorded is in the saved table (where an
  // SMM lock-box handler can take it: OVMF's non-SMM build has none; a table
  // closed at load was closed after the platform locked SMM: nothing saved).
  Peers->InstallDxeSmmReadyToLock(Machine);
  if (C.LockedAtLoad) {
    EXPECT_EQ(Peers->LockBoxes.Count(), 0u);
  } else if (State != nullptr && State->ScriptBase != 0 && Installed(gEfiSmmCommunicationProtocolGuid)) {
    EXPECT_EQ(State->Locked, 1);
    const LockBox *Script = Peers->LockBoxes.Find(gScriptLockBoxGuid);
    ASSERT_NE(Script, nullptr);
    const uint8_t *Table = (const uint8_t *)(uintptr_t)State->ScriptBase;
    EXPECT_EQ(Script->Bytes, std::vector<uint8_t>(Table, Table + State->ScriptLength + 3));
    EXPECT_EQ(Peers->LockBoxes.Messages().size(), 5u) << "saved once";
  }

  EXPECT_EQ(Machine.Images().UnloadDriver(Load.ImageHandle), EFI_SUCCESS);
  ExpectNothingLeft(Before);
}

// Load, a refused second copy and many load/unload cycles take nothing that
// outlives them but what they publish.
TEST_P(PlatformVariantTest, RefusedCopiesAndReloadsLeaveNothing) {
  uint64_t Before = Machine.Memory().LastSequence();
  LoadResult First = Machine.Images().LoadDriver(DriverModule());
  ASSERT_EQ(First.Status, EFI_SUCCESS);
  EXPECT_EQ(Machine.Images().LoadDriver(DriverModule()).Status, EFI_ALREADY_STARTED);
  ASSERT_EQ(Machine.Images().UnloadDriver(First.ImageHandle), EFI_SUCCESS);
  for (int Cycle = 0; Cycle < 20; Cycle++) {
    LoadResult Again = Machine.Images().LoadDriver(DriverModule());
    ASSERT_EQ(Again.Status, EFI_SUCCESS);
    ASSERT_EQ(Machine.Images().UnloadDriver(Again.ImageHandle), EFI_SUCCESS);
  }
  ExpectNothingLeft(Before);
}

INSTANTIATE_TEST_SUITE_P(Variants, PlatformVariantTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VariantCase> &Info) {
                           std::string Name = Info.param.Name;
                           for (char &Char : Name) {
                             Char = Char == '-' ? '_' : Char;
                           }
                           return Name;
                         });

TEST(PlatformVariants, EveryVariantIsListedAndAnUnknownNameChangesNothing) {
  std::vector<std::string> Names;
  for (const PlatformVariant &Variant : PlatformVariants()) {
    Names.push_back(Variant.Name);
    EXPECT_NE(std::strlen(Variant.StandsFor), 0u);
  }
  std::vector<std::string> Tested;
  for (const VariantCase &C : kCases) {
    Tested.push_back(C.Name);
  }
  EXPECT_EQ(Names, Tested);
  Platform Machine;
  std::string Unknown;
  EXPECT_FALSE(SetUpPlatformVariants(Machine, {"no-pi", "no-such-board"}, &Unknown));
  EXPECT_EQ(Unknown, "no-such-board");
  EXPECT_EQ(PlatformPeers::Of(Machine), nullptr);
}

}  // namespace
}  // namespace emu
