// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's platform work as the chains run it on the default board:
// conversion registrations in start-up order (runtime image) or none
// (boot-service image), all withdrawn at unload; the TSC table measured once
// per boot; a second copy sharing the boot script; a board without an LPC
// bridge; and the table closed once whichever copy is loaded at the
// ready-to-lock event.
#include <cstring>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "Core/Guid.h"
#include "Guid/BootScript.h"
#include "Guid/TscFrequency.h"
#include "PlatformTest.h"
#include "Platforms/DefaultPlatform.h"
#include "Platforms/PlatformPeers.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "Spi/FlashHardware.h"

namespace emu {
namespace {

class PlatformStartupTest : public PlatformTest {
 protected:
  void SetUpBoard(const PeerOptions &Options = {}) {
    SetUpDefaultPlatform(Machine, Options);
    if (!Options.LpcBridgePresent) {
      PlatformPeers::Of(Machine)->Lpc.SetPresent(false);
    }
    Peers = PlatformPeers::Of(Machine);
  }
  LoadResult Load(EFI_MEMORY_TYPE CodeType = EfiBootServicesCode) {
    return Machine.Images().LoadDriver(DriverModule(), {CodeType});
  }
  const UINT64 *TscTable() {
    EFI_SYSTEM_TABLE *St = Machine.SystemTable();
    for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
      if (SameGuid(St->ConfigurationTable[I].VendorGuid, gTscFrequencyTableGuid)) {
        return (const UINT64 *)St->ConfigurationTable[I].VendorTable;
      }
    }
    return nullptr;
  }
  size_t PortConfigAccesses() {
    size_t Count = 0;
    for (const PciConfigAccess &A : Peers->Lpc.Log()) {
      Count += A.Via == PciConfigAccess::Ports;
    }
    return Count;
  }
  std::shared_ptr<PlatformPeers> Peers;
};

TEST_F(PlatformStartupTest, RuntimeImageRegistersInStartupOrderAndWithdrawsEverythingAtUnload) {
  SetUpBoard();
  LoadResult R = Load(EfiRuntimeServicesCode);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  const LoadedImageInfo Image = Machine.Images().Loaded().back();
  std::vector<VOID **> Registered;
  for (const PointerConversionCall &C : Peers->PointerConversion.Calls()) {
    ASSERT_TRUE(C.Register) << "nothing is withdrawn during start-up";
    EXPECT_EQ(C.Result, EFI_SUCCESS);
    EXPECT_GE((uint64_t)(uintptr_t)C.Address, Image.Base);
    EXPECT_LT((uint64_t)(uintptr_t)C.Address, Image.Base + Image.Size) << "a variable of the image";
    Registered.push_back(C.Address);
  }
  // The protocol pointer, the fixed address, the current flash device, SPI's
  // flash window and register base, and the runtime-services copy.
  ASSERT_EQ(Registered.size(), 6u);
  EXPECT_EQ(*Registered[0], (VOID *)Peers->PointerConversion.Protocol());
  EXPECT_EQ((uint64_t)(uintptr_t)*Registered[1], FIXED_RUNTIME_ADDRESS);
  EXPECT_EQ((uint64_t)(uintptr_t)*Registered[3], FlashBaseAddress);
  EXPECT_EQ((uint64_t)(uintptr_t)*Registered[4], FlashHardware::Of(Machine)->SpiBase());
  EXPECT_EQ(*Registered[5], (VOID *)Machine.RuntimeServices());

  ASSERT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(Peers->PointerConversion.Registered().empty()) << "no address of the unloaded image stays registered";
  const auto &Calls = Peers->PointerConversion.Calls();
  ASSERT_EQ(Calls.size(), 12u);
  EXPECT_EQ(Calls.back().Address, Registered[0]) << "the protocol's own registration goes last";
}

TEST_F(PlatformStartupTest, BootServiceImageRegistersNothing) {
  SetUpBoard();
  LoadResult R = Load();
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(Peers->PointerConversion.Calls().empty());
}

TEST_F(PlatformStartupTest, TscTableMeasuredOnceAndKeptAfterUnload) {
  SetUpBoard();
  LoadResult First = Load();
  ASSERT_EQ(First.Status, EFI_SUCCESS);
  const UINT64 *Table = TscTable();
  ASSERT_NE(Table, nullptr);
  EXPECT_NEAR((double)*Table / (double)Peers->Clock.TscFrequency(), 1.0, 0.0005);
  UINT64 Published = *Table;
  ASSERT_EQ(Machine.Images().UnloadDriver(First.ImageHandle), EFI_SUCCESS);
  ASSERT_EQ(TscTable(), Table);

  // The next load of the boot takes the table: no configuration port or timer access.
  Peers->Lpc.ClearLog();
  uint64_t TimerReads = Peers->PmTimer.PortReads();
  LoadResult Second = Load();
  ASSERT_EQ(Second.Status, EFI_SUCCESS);
  EXPECT_EQ(PortConfigAccesses(), 0u);
  EXPECT_EQ(Peers->PmTimer.PortReads(), TimerReads);
  EXPECT_EQ(*TscTable(), Published);
  Machine.Images().UnloadDriver(Second.ImageHandle);
}

TEST_F(PlatformStartupTest, BoardWithoutLpcBridgeLoadsWithoutATscTable) {
  PeerOptions NoBridge;
  NoBridge.LpcBridgePresent = false;
  SetUpBoard(NoBridge);
  LoadResult R = Load();
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(TscTable(), nullptr);
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
}

TEST_F(PlatformStartupTest, SecondCopySharesTheBootScriptAndArmsNoNotification) {
  SetUpBoard();
  LoadResult First = Load();
  ASSERT_EQ(First.Status, EFI_SUCCESS);
  UINT64 Record = Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
  ASSERT_NE(Record, 0u);
  EXPECT_EQ(Machine.Protocols().NotifyRegistrations(gEfiDxeSmmReadyToLockProtocolGuid) -
                Peers->LockBoxes.PlatformNotifications(),
            1u);
  BOOT_SCRIPT_STATE Before;
  std::memcpy(&Before, (const void *)(uintptr_t)Record, sizeof(Before));
  EXPECT_EQ(Before.ScriptLength, 13u + 6 * 23u);

  // The second copy's start-up runs (and records its own probe), then its entry refuses it.
  LoadResult Second = Load();
  EXPECT_EQ(Second.Status, EFI_ALREADY_STARTED);
  EXPECT_EQ(Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken), Record);
  EXPECT_EQ(Machine.Protocols().NotifyRegistrations(gEfiDxeSmmReadyToLockProtocolGuid) -
                Peers->LockBoxes.PlatformNotifications(),
            1u);
  BOOT_SCRIPT_STATE After;
  std::memcpy(&After, (const void *)(uintptr_t)Record, sizeof(After));
  EXPECT_EQ(After.ScriptBase, Before.ScriptBase);
  EXPECT_EQ(After.ScriptLength, 13u + 12 * 23u) << "appended to the same table";

  // The first copy's notification still closes the shared table.
  Peers->InstallDxeSmmReadyToLock(Machine);
  std::memcpy(&After, (const void *)(uintptr_t)Record, sizeof(After));
  EXPECT_EQ(After.Locked, 1);
  EXPECT_EQ(Peers->LockBoxes.Find(gScriptLockBoxGuid)->Bytes.size(), 13u + 12 * 23u + 3u);
  Machine.Images().UnloadDriver(First.ImageHandle);
}

// The conversion protocol arriving after start-up: the registrations refused
// then are not withdrawn at unload (the protocol would answer EFI_NOT_FOUND).
TEST_F(PlatformStartupTest, UnloadWithdrawsOnlyWhatWasRegistered) {
  PeerOptions Options;
  Options.PointerConversion = false;
  SetUpBoard(Options);
  LoadResult R = Load(EfiRuntimeServicesCode);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  Peers->PointerConversion.Install(Machine);
  ASSERT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  std::vector<VOID **> Registered;
  std::vector<VOID **> Withdrawn;
  for (const PointerConversionCall &C : Peers->PointerConversion.Calls()) {
    (C.Register ? Registered : Withdrawn).push_back(C.Address);
    EXPECT_EQ(C.Result, EFI_SUCCESS) << (C.Register ? "register " : "withdraw ") << (const void *)C.Address;
  }
  EXPECT_EQ(Registered.size(), 1u) << "the notification registers the protocol pointer";
  EXPECT_EQ(Withdrawn, Registered);
  EXPECT_TRUE(Peers->PointerConversion.Registered().empty());
}

// Load, unload and a reload against the DXE SMM ready-to-lock event at every
// point: the table ends closed and saved once, whichever copy is loaded when
// the event comes, and no entry is taken after the close. A copy loaded only
// after the event finds SMM locked: its saves are refused.
struct ReloadOrder {
  const char *Order;  // L load, U unload, R ready-to-lock
  UINT32 Entries;     // entries in the closed table
  bool Saved;
};

void PrintTo(const ReloadOrder &Case, std::ostream *Out) { *Out << Case.Order; }

class ReloadOrderTest : public PlatformStartupTest, public ::testing::WithParamInterface<ReloadOrder> {
 protected:
  BOOT_SCRIPT_STATE Record() {
    BOOT_SCRIPT_STATE State;
    std::memcpy(&State, (const void *)(uintptr_t)Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken),
                sizeof(State));
    return State;
  }
  std::vector<uint8_t> Table() {
    BOOT_SCRIPT_STATE State = Record();
    const uint8_t *Base = (const uint8_t *)(uintptr_t)State.ScriptBase;
    return std::vector<uint8_t>(Base, Base + State.ScriptLength + 3);
  }
};

TEST_P(ReloadOrderTest, TableIsClosedAndSavedOnce) {
  SetUpBoard();
  EFI_HANDLE Loaded = nullptr;
  std::vector<uint8_t> Closed;
  for (char Step : std::string(GetParam().Order)) {
    if (Step == 'L') {
      LoadResult R = Load();
      ASSERT_EQ(R.Status, EFI_SUCCESS);
      Loaded = R.ImageHandle;
    } else if (Step == 'U') {
      ASSERT_EQ(Machine.Images().UnloadDriver(Loaded), EFI_SUCCESS);
      Loaded = nullptr;
    } else {
      Peers->InstallDxeSmmReadyToLock(Machine);
    }
    if (Closed.empty() && !Peers->LockBoxes.Messages().empty()) {
      Closed = Table();
    }
  }
  BOOT_SCRIPT_STATE State = Record();
  EXPECT_EQ(State.Locked, 1);
  EXPECT_EQ(State.ScriptLength, 13u + GetParam().Entries * 23u);
  EXPECT_EQ(Peers->LockBoxes.Messages().size(), 5u) << "saved exactly once";
  const LockBox *Script = Peers->LockBoxes.Find(gScriptLockBoxGuid);
  if (GetParam().Saved) {
    ASSERT_NE(Script, nullptr);
    EXPECT_EQ(Script->Bytes, Table());
  } else {
    EXPECT_EQ(Peers->LockBoxes.Count(), 0u);
  }
  EXPECT_EQ(Table(), Closed) << "nothing recorded after the close";
  ASSERT_EQ(Machine.Images().UnloadDriver(Loaded), EFI_SUCCESS);
  EXPECT_EQ(Machine.Protocols().NotifyRegistrations(gEfiDxeSmmReadyToLockProtocolGuid) -
                Peers->LockBoxes.PlatformNotifications(),
            0u);
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, ReloadOrderTest,
                         ::testing::Values(ReloadOrder{"RLUL", 0, false}, ReloadOrder{"LRUL", 6, true},
                                           ReloadOrder{"LURL", 6, false}, ReloadOrder{"LULR", 12, true}),
                         [](const ::testing::TestParamInfo<ReloadOrder> &Info) {
                           return std::string(Info.param.Order);
                         });

}  // namespace
}  // namespace emu
