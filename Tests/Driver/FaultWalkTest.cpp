// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every allocation, and every call of every firmware service and platform
// peer, made to fail across a whole life of the driver: once, and from then on.
// Four lives: load and unload; load, a confirmed update, unload; the same with
// a failed first selection and an edited option (its allocations only, once);
// load and unload of a copy that runs in SMM. After each run nothing has crashed,
// nothing leaks beyond what a sound life publishes, nothing of an unloaded copy
// stays reachable, a failed start leaves no protocol behind, and every kind of
// published state (configuration tables, HII strings, variables, PCD values,
// boot script, SPI registers, counts of events, protocols, lock boxes) is as
// before the load or as a sound life leaves it: a clean one, or one whose
// failure the driver answers, as it should, with another outcome. The walks
// are split into shards that CTest runs side by side; the sanitizer tree walks
// every FUS_FAULT_WALK_STRIDE-th failure of each service and allocation
// counter (the host tree every one).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "FileSelect/FileSelectProvider.h"
#include "LifecycleScenario.h"
#include "Platforms/PlatformPeers.h"
#include "ScreenSession.h"

#ifndef FUS_FAULT_WALK_STRIDE
#define FUS_FAULT_WALK_STRIDE 1
#endif

namespace {

using robustness::Outcome;
using robustness::RunLifecycle;

// The error a firmware of the real world returns for each service.
EFI_STATUS TypicalError(const std::string &Service) {
  static const std::map<std::string, EFI_STATUS> Errors = {{"AllocatePool", EFI_OUT_OF_RESOURCES},
                                                           {"AllocatePages", EFI_OUT_OF_RESOURCES},
                                                           {"SmmAllocatePool", EFI_OUT_OF_RESOURCES},
                                                           {"NewPackageList", EFI_OUT_OF_RESOURCES},
                                                           {"LocateProtocol", EFI_NOT_FOUND},
                                                           {"SmmLocateProtocol", EFI_NOT_FOUND},
                                                           {"HandleProtocol", EFI_UNSUPPORTED},
                                                           {"GetVariable", EFI_NOT_FOUND},
                                                           {"LocateHandleBuffer", EFI_NOT_FOUND},
                                                           {"CreateEvent", EFI_OUT_OF_RESOURCES},
                                                           {"CreateEventEx", EFI_OUT_OF_RESOURCES},
                                                           {"SetString", EFI_OUT_OF_RESOURCES},
                                                           {"GetLanguages", EFI_NOT_FOUND}};
  auto It = Errors.find(Service);
  return It == Errors.end() ? EFI_DEVICE_ERROR : It->second;
}

// A failing release keeps what it should have released: not the driver's leak.
bool ReleaseService(const std::string &Service) {
  static const char *const Releases[] = {"FreePool",    "FreePages",         "CloseEvent",
                                         "SmmFreePool", "UnregisterPointer", "RemovePackageList"};
  for (const char *Release : Releases) {
    if (Service == Release) {
      return true;
    }
  }
  return false;
}

enum class Life { LoadUnload, ConfirmedUpdate, EditedUpdate, InSmm };

// A confirmed update in the middle of the life: the file is chosen by the
// first key, ENTER on Start, Y. Whatever failed, the call ends with success or
// a cancel, writes its outputs only on success, and restores the attribute;
// what it hands over is given back as a caller would.
// A failing SetAttribute cannot be made good by the driver: the attribute
// check is off while that service is the one made to fail.
bool gAttributeServiceFails = false;
// Likewise the cursor check while EnableCursor is the failing service.
bool gCursorServiceFails = false;

// The checks every screen call of a life makes; the handed-over buffers are
// given back as a caller would.
void CheckScreenCall(emu::Platform &Machine, const robustness::ScreenCall &Call, std::vector<std::string> &Violations) {
  // Without its 42-byte option buffer the call ends at once, before it touches the console.
  bool NoOptionBuffer = Call.Status == EFI_OUT_OF_RESOURCES && Call.KeysRead == 0;
  if (Call.Status != EFI_SUCCESS && Call.Status != EFI_NOT_FOUND && !NoOptionBuffer) {
    Violations.push_back("RunUpdateScreen returned " + std::to_string(Call.Status));
  }
  if (Call.OutputsWritten != (Call.Status == EFI_SUCCESS)) {
    Violations.push_back("outputs written on a result other than EFI_SUCCESS");
  }
  if (!gAttributeServiceFails && Machine.Console().Mode().Attribute != robustness::kCallerAttribute) {
    Violations.push_back("the caller's console attribute is not restored");
  }
  if (!gCursorServiceFails && Call.KeysRead != 0 && Machine.Console().Mode().CursorVisible) {
    Violations.push_back("the cursor is still shown after the call");
  }
  if (Call.Status == EFI_SUCCESS) {
    Machine.BootServices()->FreePool(Call.Image);
    Machine.BootServices()->FreePool(Call.Option);
  }
}

void ConfirmedUpdate(emu::Platform &Machine, std::vector<std::string> &Violations) {
  Machine.Find<emu::FileSelectProvider>()->Always(
      emu::FileChoice::File(robustness::SamplePath("TavroUpdateAt0x200.bin")));
  robustness::ScreenCall Call = robustness::RunScreen(Machine, {{0, u'x'}, {0, CHAR_CARRIAGE_RETURN}, {0, u'y'}});
  if (!Call.Located) {
    Violations.push_back("FLASH_UPDATE_SCREEN_PROTOCOL cannot be located while loaded");
    return;
  }
  CheckScreenCall(Machine, Call, Violations);
}

std::vector<uint8_t> ReadSample(const std::string &Name) {
  std::ifstream In(robustness::SamplePath(Name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// A confirmed update the long way: the first selection fails, ENTER selects
// again, the option is typed and edited, ENTER on the file field, ENTER on
// Start, Y. Whatever allocation failed, the call takes back all the pool it
// took but what it hands over.
void EditedUpdate(emu::Platform &Machine, std::vector<std::string> &Violations) {
  std::vector<uint8_t> Sample = ReadSample("TavroUpdateAt0x200.bin");
  if (Sample.empty()) {
    Violations.push_back("the sample TavroUpdateAt0x200.bin cannot be read");
    return;
  }
  Machine.Find<emu::FileSelectProvider>()->InTurn(
      {emu::FileChoice::Fail(), emu::FileChoice::Data(Sample, u"TavroUpdate.efi", u"\\EFI\\")});
  const EFI_INPUT_KEY Enter = {SCAN_NULL, CHAR_CARRIAGE_RETURN};
  uint64_t Mark = Machine.Memory().LastSequence();
  robustness::ScreenCall Call = robustness::RunScreen(Machine, {Enter,
                                                                Enter,
                                                                {SCAN_NULL, u'-'},
                                                                {SCAN_NULL, u'X'},
                                                                {SCAN_NULL, CHAR_BACKSPACE},
                                                                Enter,
                                                                Enter,
                                                                {SCAN_NULL, u'Y'}});
  if (!Call.Located) {
    Violations.push_back("FLASH_UPDATE_SCREEN_PROTOCOL cannot be located while loaded");
    return;
  }
  size_t Left = Machine.Memory().Leaks(std::nullopt, emu::AllocationKind::Pool, Mark).size();
  if (Left != (Call.Status == EFI_SUCCESS ? 2u : 0u)) {
    Violations.push_back("the call left " + std::to_string(Left) + " pool allocations");
  }
  CheckScreenCall(Machine, Call, Violations);
}

// Both lives see the end of dispatch (the boot script is closed and saved in
// its lock boxes); the short one loads the image as runtime code, so that its
// pointer-conversion registrations take effect.
Outcome Live(Life Which, const robustness::Injector &Inject) {
  if (Which == Life::InSmm) {
    return RunLifecycle(
        [&](emu::Platform &Machine) {
          emu::PlatformPeers::Of(Machine)->Smm.SetInSmm(true);
          if (Inject) {
            Inject(Machine);
          }
        },
        [](emu::Platform &Machine, std::vector<std::string> &) {
          robustness::SignalReadyToLock(Machine);
          emu::PlatformPeers::Of(Machine)->InstallSmmReadyToLock();
        });
  }
  if (Which == Life::LoadUnload) {
    emu::LoadOptions Runtime;
    Runtime.ImageCodeType = EfiRuntimeServicesCode;
    Runtime.ImageDataType = EfiRuntimeServicesData;
    return RunLifecycle(
        Inject, [](emu::Platform &Machine, std::vector<std::string> &) { robustness::SignalReadyToLock(Machine); },
        Runtime);
  }
  return RunLifecycle(Inject, [Which](emu::Platform &Machine, std::vector<std::string> &Violations) {
    robustness::SignalReadyToLock(Machine);
    if (Which == Life::EditedUpdate) {
      EditedUpdate(Machine, Violations);
    } else {
      ConfirmedUpdate(Machine, Violations);
    }
  });
}

// One failure to inject: the Nth allocation (Service empty) or the Nth call of a service.
struct Injection {
  std::string Service;
  uint64_t Nth;
};

// Every failure a clean life offers, allocations first.
std::vector<Injection> EveryFailure(const Outcome &Clean, bool AllocationsOnly) {
  std::vector<Injection> All;
  for (uint64_t N = 1; N <= Clean.AllocationAttempts; N++) {
    All.push_back({"", N});
  }
  if (AllocationsOnly) {
    return All;
  }
  for (const auto &[Service, Calls] : Clean.ServiceCalls) {
    for (uint64_t N = 1; N <= Calls; N++) {
      All.push_back({Service, N});
    }
  }
  return All;
}

// A failed release is the firmware's loss, not the driver's: leaks, leftovers
// and published state are checked only when every release could succeed.
// Sound: the clean life first, then the lives whose failure the driver
// answers, as it should, with another outcome.
void ExpectSound(const Outcome &Run, const std::vector<Outcome> &Sound, const std::string &What, bool ReleasesWork) {
  for (const std::string &V : Run.Violations) {
    ADD_FAILURE() << What << ": " << V;
  }
  if (!ReleasesWork) {
    return;
  }
  for (const std::string &V : Run.LeftBehind) {
    ADD_FAILURE() << What << ": " << V;
  }
  if (!Run.Loaded || Run.Unload == EFI_SUCCESS) {
    bool LeavesWhatASoundLifeLeaves = false;
    std::vector<const robustness::PlatformState *> States;
    for (const Outcome &Reference : Sound) {
      LeavesWhatASoundLifeLeaves =
          LeavesWhatASoundLifeLeaves || robustness::Unexpected(Run.Left, Reference.Left).empty();
      States.push_back(&Reference.After);
    }
    if (!LeavesWhatASoundLifeLeaves) {
      for (const std::string &Extra : robustness::Unexpected(Run.Left, Sound.front().Left)) {
        ADD_FAILURE() << What << ": left behind " << Extra;
      }
    }
    for (const std::string &Difference : robustness::StateDifferences(Run.Before, States, Run.After)) {
      ADD_FAILURE() << What << ": " << Difference;
    }
  }
}

struct WalkCase {
  const char *Name;
  Life Which;
  bool FromThenOn;
  unsigned Shard;
  unsigned Shards;
  bool AllocationsOnly = false;
};

void PrintTo(const WalkCase &Case, std::ostream *Out) { *Out << Case.Name; }

class FaultWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(FaultWalk, EveryFailureLeavesASoundPlatform) {
  const WalkCase &Case = GetParam();
  Outcome Clean = Live(Case.Which, {});
  ASSERT_TRUE(Clean.Loaded);
  ASSERT_TRUE(Clean.Violations.empty()) << Clean.Violations.front();
  ASSERT_TRUE(Clean.After.Inconsistent.empty()) << Clean.After.Inconsistent.front();
  ASSERT_TRUE(Clean.LeftBehind.empty()) << Clean.LeftBehind.front();
  // Other sound outcomes: the strings as their packages carry them, when every
  // SetString fails; in SMM, a copy that cannot tell it runs there acts as a
  // boot-time copy (a missing SMM base protocol or a failing InSmm counts as outside).
  std::vector<Outcome> Sound = {Clean, Live(Case.Which, [](emu::Platform &Machine) {
                                  Machine.Faults().Fail("SetString", EFI_OUT_OF_RESOURCES, 1, true);
                                })};
  if (Case.Which == Life::InSmm) {
    Sound.push_back(
        Live(Case.Which, [](emu::Platform &Machine) { Machine.Faults().Fail("InSmm", EFI_DEVICE_ERROR, 1, true); }));
  }

  std::vector<Injection> All = EveryFailure(Clean, Case.AllocationsOnly);
  uint64_t Walked = 0;
  uint64_t Skipped = 0;
  for (size_t I = Case.Shard; I < All.size(); I += Case.Shards) {
    const Injection &Failure = All[I];
    if ((Failure.Nth - 1) % FUS_FAULT_WALK_STRIDE != 0) {
      continue;
    }
    // A keyboard that never answers again leaves the user nothing to end the screen with.
    if (Case.FromThenOn && Case.Which == Life::ConfirmedUpdate && Failure.Service == "ReadKeyStroke") {
      Skipped++;
      continue;
    }
    std::string What = (Failure.Service.empty() ? std::string("allocation") : Failure.Service + " call") + " " +
                       std::to_string(Failure.Nth) + (Case.FromThenOn ? " and every one after it" : "") + " failed";
    gAttributeServiceFails = Failure.Service == "SetAttribute";
    gCursorServiceFails = Failure.Service == "EnableCursor";
    Outcome Run = Live(Case.Which, [&](emu::Platform &Machine) {
      if (Failure.Service.empty()) {
        Machine.Memory().FailAllocation(emu::AllocationCounter::Any, Failure.Nth, Case.FromThenOn);
      } else {
        Machine.Faults().Fail(Failure.Service, TypicalError(Failure.Service), Failure.Nth, Case.FromThenOn);
      }
    });
    gAttributeServiceFails = false;
    gCursorServiceFails = false;
    ExpectSound(Run, Sound, What, Failure.Service.empty() || !ReleaseService(Failure.Service));
    Walked++;
  }
  // The coverage of this shard, for the README's figures.
  std::printf(
      "%s: walked %llu of this shard's %zu failures (%llu skipped as unendable); the life makes %llu "
      "allocations and %zu service calls\n",
      Case.Name, (unsigned long long)Walked, (All.size() + Case.Shards - 1 - Case.Shard) / Case.Shards,
      (unsigned long long)Skipped, (unsigned long long)Clean.AllocationAttempts,
      All.size() - (size_t)Clean.AllocationAttempts);
  EXPECT_GT(Walked, 0u);
}

constexpr unsigned kUpdateShards = 4;

std::vector<WalkCase> Cases() {
  std::vector<WalkCase> List = {{"InSmmOnce", Life::InSmm, false, 0, 1},
                                {"InSmmFromThenOn", Life::InSmm, true, 0, 1},
                                {"LoadUnloadOnce", Life::LoadUnload, false, 0, 1},
                                {"LoadUnloadFromThenOn", Life::LoadUnload, true, 0, 1}};
  static const char *const Names[2][kUpdateShards] = {
      {"UpdateOnce0", "UpdateOnce1", "UpdateOnce2", "UpdateOnce3"},
      {"UpdateFromThenOn0", "UpdateFromThenOn1", "UpdateFromThenOn2", "UpdateFromThenOn3"}};
  for (int Persistent = 0; Persistent < 2; Persistent++) {
    for (unsigned Shard = 0; Shard < kUpdateShards; Shard++) {
      List.push_back({Names[Persistent][Shard], Life::ConfirmedUpdate, Persistent != 0, Shard, kUpdateShards});
    }
  }
  List.push_back({"EditedUpdateAllocationsOnce", Life::EditedUpdate, false, 0, 1, true});
  return List;
}

INSTANTIATE_TEST_SUITE_P(Lives, FaultWalk, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<WalkCase> &Info) { return std::string(Info.param.Name); });

// Every family of the platform's peers can be made to fail: a clean life
// calls each of these, so the walk above fails each of their calls.
TEST(FaultWalkCoverage, TheLivesCallEveryPeerFamily) {
  std::map<std::string, uint64_t> Calls;
  for (Life Which : {Life::LoadUnload, Life::ConfirmedUpdate, Life::InSmm}) {
    for (const auto &[Service, Count] : Live(Which, {}).ServiceCalls) {
      Calls[Service] += Count;
    }
  }
  for (const char *Family : {"NewPackageList",
                             "SetString",
                             "GetLanguages",
                             "SetMemorySpaceAttributes",
                             "ReportStatusCode",
                             "Communicate",
                             "InSmm",
                             "GetSmstLocation",
                             "SmmAllocatePool",
                             "SmmLocateProtocol",
                             "SmmRegisterProtocolNotify",
                             "RegisterPointer",
                             "UnregisterPointer",
                             "Pcd.Get32",
                             "Pcd.Set32",
                             "Pcd.Pi.GetNextToken",
                             "Pcd.Pi.GetPtr",
                             "Pcd.Pi.Get64",
                             "Pcd.Pi.Set64",
                             "AllocatePages",
                             "OutputString",
                             "ReadKeyStroke"}) {
    EXPECT_GT(Calls[Family], 0u) << Family;
  }
}

}  // namespace
