// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's life on the emulated platform as firmware drives it: load,
// a refused second copy, unload, reload, and every way the entry can fail.
// After each, nothing of the driver is left behind but what it publishes for
// other modules: configuration-table bodies, installed interfaces and the S3
// boot-script memory.
#include <string>
#include <vector>

#include "PlatformTest.h"
#include "Platforms/DefaultPlatform.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/LoadedImage.h"
#include "UnloadedImage.h"

namespace emu {
namespace {

// Allocations that are meant to outlive the driver.
bool Published(Platform &M, const Allocation &A) {
  EFI_SYSTEM_TABLE *St = M.SystemTable();
  for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
    // Only a table body that is itself the start of the allocation counts; a pointer into its
    // middle would not match.
    if ((uint64_t)St->ConfigurationTable[I].VendorTable == A.Address) {
      return true;
    }
  }
  for (EFI_HANDLE Handle : M.Protocols().Handles()) {
    for (const EFI_GUID &Guid : M.Protocols().ProtocolsOn(Handle)) {
      VOID *Interface = nullptr;
      // The status needs no test: Interface starts as null, and a lookup that fails leaves nothing
      // that matches a live allocation.
      M.Protocols().HandleProtocol(Handle, &Guid, &Interface);
      if ((uint64_t)Interface == A.Address) {
        return true;
      }
    }
  }
  return A.Type == EfiACPIMemoryNVS;  // the S3 boot script and its record
}

// Lists what the driver left since AfterSequence as readable text, so that a failed comparison
// with an empty list prints the left-overs themselves. Pointers into an unloaded image are added
// whatever their age, because the mark applies to allocations only.
std::vector<std::string> LeftBehind(Platform &M, uint64_t AfterSequence) {
  std::vector<std::string> Result;
  for (const Allocation &A : M.Memory().Leaks(std::nullopt, std::nullopt, AfterSequence)) {
    if (!Published(M, A)) {
      Result.push_back("allocation #" + std::to_string(A.Sequence) + " of " + std::to_string(A.Size) + " bytes, type " +
                       std::to_string(A.Type));
    }
  }
  for (const std::string &Pointer : PointersIntoUnloadedImage(M)) {
    Result.push_back(Pointer);
  }
  return Result;
}

class DriverLifecycleTest : public PlatformTest {
 protected:
  // The platform is set up in the constructor, so its own allocations already exist when a test
  // takes its mark and are not blamed on the driver.
  DriverLifecycleTest() { SetUpDefaultPlatform(Machine); }
  LoadResult Load() { return Machine.Images().LoadDriver(DriverModule()); }
  // Returns every instance of the protocol, including one that somebody else installed.
  std::vector<InstalledInterface> Screens() { return Machine.Protocols().Instances(gFlashUpdateScreenProtocolGuid); }
};

TEST_F(DriverLifecycleTest, LoadPutsTheProtocolOnTheImageHandleAndSetsUnload) {
  LoadResult R = Load();
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  auto Installed = Screens();
  ASSERT_EQ(Installed.size(), 1u);
  EXPECT_EQ(Installed[0].Handle, R.ImageHandle);
  auto Record = Machine.Memory().Find(Installed[0].Interface);
  ASSERT_TRUE(Record.has_value()) << "the interface record is pool";
  // Together with the size, this shows that the record is an allocation of its own and not a part
  // of a larger one.
  EXPECT_EQ(Record->Address, (uint64_t)Installed[0].Interface);
  EXPECT_EQ(Record->Size, sizeof(FLASH_UPDATE_SCREEN_PROTOCOL));
  EXPECT_EQ(Record->Type, EfiBootServicesData);
  EFI_LOADED_IMAGE_PROTOCOL *Image = Machine.Images().LoadedImage(R.ImageHandle);
  ASSERT_NE(Image, nullptr);
  // The range is half open: an address equal to ImageBase + ImageSize is already outside. The
  // function pointers are tested this way to show that they lead into the loaded copy.
  auto InImage = [&](const void *P) {
    return (uint64_t)P >= (uint64_t)Image->ImageBase && (uint64_t)P < (uint64_t)Image->ImageBase + Image->ImageSize;
  };
  EXPECT_TRUE(InImage((const void *)((FLASH_UPDATE_SCREEN_PROTOCOL *)Installed[0].Interface)->RunUpdateScreen));
  ASSERT_NE(Image->Unload, nullptr);
  EXPECT_TRUE(InImage((const void *)Image->Unload));
  // The entry must give back any raised priority level before it returns.
  EXPECT_EQ(Machine.Events().CurrentTpl(), (EFI_TPL)TPL_APPLICATION);
}

TEST_F(DriverLifecycleTest, SecondCopyIsRefusedAndLeavesTheFirstAsItWas) {
  LoadResult First = Load();
  ASSERT_EQ(First.Status, EFI_SUCCESS);
  auto Before = Screens();
  ASSERT_EQ(Before.size(), 1u);
  // A copy of the contents, not a pointer: both lookups return the same address, so only a saved
  // value can reveal that the second load wrote to the record.
  FLASH_UPDATE_SCREEN_PROTOCOL Content = *(FLASH_UPDATE_SCREEN_PROTOCOL *)Before[0].Interface;
  // Taken after the first load, so the running copy's allocations are not counted and any
  // left-over belongs to the refused one.
  uint64_t Mark = Machine.Memory().LastSequence();

  LoadResult Second = Load();
  EXPECT_EQ(Second.Status, EFI_ALREADY_STARTED);
  EXPECT_EQ(Second.ImageHandle, nullptr);
  auto After = Screens();
  ASSERT_EQ(After.size(), 1u);
  EXPECT_EQ(After[0].Handle, Before[0].Handle);
  EXPECT_EQ(After[0].Interface, Before[0].Interface);
  EXPECT_EQ(((FLASH_UPDATE_SCREEN_PROTOCOL *)After[0].Interface)->RunUpdateScreen, Content.RunUpdateScreen);
  EXPECT_EQ(Machine.Images().Loaded().size(), 1u);
  EXPECT_EQ(LeftBehind(Machine, Mark), std::vector<std::string>{}) << "the refused copy tore down what it set up";
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
}

TEST_F(DriverLifecycleTest, UnloadRemovesTheProtocolAndTearsDown) {
  // Taken before the load, so everything the driver allocates during its whole life has to be gone
  // or published after the unload.
  uint64_t Mark = Machine.Memory().LastSequence();
  LoadResult R = Load();
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  ASSERT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  VOID *Interface = nullptr;
  EXPECT_EQ(Machine.BootServices()->LocateProtocol(&gFlashUpdateScreenProtocolGuid, nullptr, &Interface),
            EFI_NOT_FOUND);
  EXPECT_TRUE(Screens().empty());
  // A handle exists only as long as a protocol is installed on it, so this also shows that nothing
  // else stayed on the image handle.
  EXPECT_FALSE(Machine.Protocols().IsHandle(R.ImageHandle));
  EXPECT_EQ(LeftBehind(Machine, Mark), std::vector<std::string>{});
  EXPECT_TRUE(Machine.Events().BadCloses().empty()) << "no event closed twice";
}

TEST_F(DriverLifecycleTest, ReloadAfterUnloadStartsAFreshCopy) {
  LoadResult First = Load();
  ASSERT_EQ(First.Status, EFI_SUCCESS);
  ASSERT_EQ(Machine.Images().UnloadDriver(First.ImageHandle), EFI_SUCCESS);
  // Taken between the two lives, so the last check covers the second copy alone.
  uint64_t Mark = Machine.Memory().LastSequence();
  LoadResult Again = Load();
  ASSERT_EQ(Again.Status, EFI_SUCCESS);
  ASSERT_EQ(Screens().size(), 1u);
  EXPECT_EQ(Screens()[0].Handle, Again.ImageHandle);
  ASSERT_EQ(Machine.Images().UnloadDriver(Again.ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(LeftBehind(Machine, Mark), std::vector<std::string>{});
}

// One way the entry can go. Arrange is a plain function pointer, so the lambdas in the table
// cannot capture anything and reach the machine only through their argument.
struct EntryCase {
  const char *What;
  void (*Arrange)(Platform &);
  EFI_STATUS Expected;
  bool Installed;    // the driver's protocol is there afterwards
  bool UnloadWorks;  // LoadedImage->Unload was set
};

// GoogleTest finds this by argument type and prints the case's name instead of the bytes of the
// structure.
void PrintTo(const EntryCase &C, std::ostream *Out) { *Out << C.What; }

// Only its address matters: it tells the foreign interface from the driver's own.
int gForeignRecord;

// The first two cases end the load, and the entry must hand the refusal's status on unchanged. The
// last two are failures the driver tolerates: a lookup that fails with a device error is not taken
// for an installed copy, and without the loaded image protocol the driver runs but cannot be
// unloaded.
const EntryCase kEntryCases[] = {
    {"ProtocolAlreadyInstalledByAnother",
     [](Platform &M) {
       EFI_HANDLE H = nullptr;
       M.Protocols().Install(&H, &gFlashUpdateScreenProtocolGuid, EFI_NATIVE_INTERFACE, &gForeignRecord);
     },
     EFI_ALREADY_STARTED, false, false},
    {"InstallationRefused",
     [](Platform &M) {
       M.Faults().Fail("InstallMultipleProtocolInterfaces", EFI_ACCESS_DENIED, 1, false,
                       &gFlashUpdateScreenProtocolGuid);
     },
     EFI_ACCESS_DENIED, false, false},
    {"PresenceLookupFailsSoTheEntryGoesOn",
     [](Platform &M) { M.Faults().Fail("LocateProtocol", EFI_DEVICE_ERROR, 1, true, &gFlashUpdateScreenProtocolGuid); },
     EFI_SUCCESS, true, true},
    {"LoadedImageUnavailableSoNoUnload",
     [](Platform &M) { M.Faults().Fail("HandleProtocol", EFI_UNSUPPORTED, 1, true, &gEfiLoadedImageProtocolGuid); },
     EFI_SUCCESS, true, false},
};

class DriverEntryFailureTest : public DriverLifecycleTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DriverEntryFailureTest, ReturnsItsStatusAndLeavesNothingBehind) {
  const EntryCase &C = GetParam();
  C.Arrange(Machine);
  // Taken after Arrange, so anything the arrangement itself allocated is not held against the
  // driver.
  uint64_t Mark = Machine.Memory().LastSequence();
  LoadResult R = Load();
  EXPECT_EQ(R.Status, C.Expected);
  // The number of screens would not do here, since the foreign one is still installed after the
  // refusal. Only an interface at another address than gForeignRecord is the driver's.
  bool Ours = false;
  for (const auto &I : Screens()) {
    Ours |= I.Interface != &gForeignRecord;
  }
  EXPECT_EQ(Ours, C.Installed);
  if (R.Status == EFI_SUCCESS) {
    // The unload is attempted in both successful cases; without an Unload function the expected
    // answer is EFI_UNSUPPORTED.
    EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), C.UnloadWorks ? EFI_SUCCESS : EFI_UNSUPPORTED);
  }
  if (!EFI_ERROR(R.Status) && !C.UnloadWorks) {
    return;  // still loaded: nothing to check for left-overs
  }
  EXPECT_EQ(LeftBehind(Machine, Mark), std::vector<std::string>{});
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
}

// The What texts become part of the test names, so each must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, DriverEntryFailureTest, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase> &Info) { return std::string(Info.param.What); });

// The record's allocation is found on one machine and failed on an identical
// second one: whatever the start-up chain allocates before it, the count holds.
TEST(DriverEntryPoolTest, NoPoolForTheRecordGivesOutOfResourcesAndTearsDown) {
  // These machines are created without the fixture, so each needs its own handler that turns a
  // reported problem into a test failure.
  auto Quiet = [](Platform &M) { M.SetProblemHandler([](const std::string &Msg) { ADD_FAILURE() << Msg; }); };
  std::string Module = FUS_DRIVER_MODULE_PATH;
  if (const char *Override = std::getenv("FUS_DRIVER_MODULE")) {
    Module = Override;
  }
  uint64_t RecordAttempt = 0;
  {
    Platform Probe;
    Quiet(Probe);
    SetUpDefaultPlatform(Probe);
    ASSERT_EQ(Probe.Images().LoadDriver(Module).Status, EFI_SUCCESS);
    auto Installed = Probe.Protocols().Instances(gFlashUpdateScreenProtocolGuid);
    ASSERT_EQ(Installed.size(), 1u);
    // The record's place in the machine's sequence of allocation attempts. It carries over to the
    // second machine only because both are set up by the same calls before the same module is
    // loaded.
    RecordAttempt = Probe.Memory().Find(Installed[0].Interface)->Attempt;
  }
  Platform Machine;
  Quiet(Machine);
  SetUpDefaultPlatform(Machine);
  // Has to be set before the load, so that the entry meets the failure at the record's own
  // request, after the earlier allocations succeeded. Those are what the final check expects to be
  // released.
  Machine.Memory().FailAllocation(AllocationCounter::Pool, RecordAttempt);
  uint64_t Mark = Machine.Memory().LastSequence();
  EXPECT_EQ(Machine.Images().LoadDriver(Module).Status, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Machine.Protocols().Instances(gFlashUpdateScreenProtocolGuid).empty());
  EXPECT_EQ(LeftBehind(Machine, Mark), std::vector<std::string>{});
}

}  // namespace
}  // namespace emu
