// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every allocation, and every call of every firmware service, made to fail in
// turn across a whole life of the driver (load, use, unload): nothing crashes,
// nothing leaks beyond what a clean life publishes, nothing of an unloaded copy
// stays reachable, and a failed start leaves no protocol behind.
#include <gtest/gtest.h>

#include <map>

#include "FileSelectProvider.h"
#include "LifecycleScenario.h"
#include "ScreenSession.h"

namespace {

using robustness::Outcome;
using robustness::RunLifecycle;

// The error a firmware of the real world returns for each service.
EFI_STATUS TypicalError(const std::string &Service) {
  static const std::map<std::string, EFI_STATUS> Errors = {
      {"AllocatePool", EFI_OUT_OF_RESOURCES}, {"AllocatePages", EFI_OUT_OF_RESOURCES},
      {"LocateProtocol", EFI_NOT_FOUND},      {"HandleProtocol", EFI_UNSUPPORTED},
      {"GetVariable", EFI_NOT_FOUND},         {"LocateHandleBuffer", EFI_NOT_FOUND},
      {"CreateEvent", EFI_OUT_OF_RESOURCES},  {"CreateEventEx", EFI_OUT_OF_RESOURCES}};
  auto It = Errors.find(Service);
  return It == Errors.end() ? EFI_DEVICE_ERROR : It->second;
}

// A failing release keeps what it should have released: not the driver's leak.
bool ReleaseService(const std::string &Service) {
  return Service == "FreePool" || Service == "FreePages" || Service == "CloseEvent";
}

// A failed release is the firmware's loss, not the driver's: leaks and
// leftovers are checked only when every release could succeed.
void ExpectSound(const Outcome &Run, const Outcome &Clean, const std::string &What, bool ReleasesWork) {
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
    for (const std::string &Extra : robustness::Unexpected(Run.Left, Clean.Left)) {
      ADD_FAILURE() << What << ": left behind " << Extra;
    }
  }
}

TEST(FaultWalk, EveryAllocationFailsInTurnDuringLoadAndUnload) {
  Outcome Clean = RunLifecycle({});
  ASSERT_TRUE(Clean.Loaded);
  ASSERT_TRUE(Clean.Violations.empty()) << Clean.Violations.front();
  ASSERT_GT(Clean.AllocationAttempts, 0u);
  for (uint64_t N = 1; N <= Clean.AllocationAttempts; N++) {
    Outcome Run = RunLifecycle(
        [N](emu::Platform &Machine) { Machine.Memory().FailAllocation(emu::AllocationCounter::Any, N); });
    ExpectSound(Run, Clean, "allocation " + std::to_string(N) + " failed", true);
  }
}

TEST(FaultWalk, EveryServiceCallFailsInTurnDuringLoadAndUnload) {
  Outcome Clean = RunLifecycle({});
  ASSERT_TRUE(Clean.Loaded);
  for (const auto &Entry : Clean.ServiceCalls) {
    const std::string &Service = Entry.first;
    const uint64_t Calls = Entry.second;
    for (uint64_t N = 1; N <= Calls; N++) {
      EFI_STATUS Error = TypicalError(Service);
      Outcome Run = RunLifecycle([&](emu::Platform &Machine) { Machine.Faults().Fail(Service, Error, N); });
      ExpectSound(Run, Clean, Service + " call " + std::to_string(N) + " failed", !ReleaseService(Service));
    }
  }
}

// A confirmed update in the middle of the life: the file is chosen by the
// first key, ENTER on Start, Y. Whatever failed, the call ends with success or
// a cancel, writes its outputs only on success, and restores the attribute;
// what it hands over is given back as a caller would.
// A failing SetAttribute cannot be made good by the driver: the attribute
// check is off while that service is the one made to fail.
bool gAttributeServiceFails = false;
// Likewise the cursor check while EnableCursor is the failing service.
bool gCursorServiceFails = false;

void ConfirmedUpdate(emu::Platform &Machine, std::vector<std::string> &Violations) {
  emu::FileSelectProvider::Current()->Always(
      emu::FileChoice::File(robustness::SamplePath("TavroUpdateAt0x200.bin")));
  robustness::ScreenCall Call = robustness::RunScreen(
      Machine, {{0, u'x'}, {0, CHAR_CARRIAGE_RETURN}, {0, u'y'}});
  if (!Call.Located) {
    Violations.push_back("FLASH_UPDATE_SCREEN_PROTOCOL cannot be located while loaded");
    return;
  }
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

// Thousands of calls go to positioned printing; every early call and a
// spread of the later ones are walked.
bool Sampled(uint64_t N, uint64_t Early) { return N <= Early || N % 23 == 0; }

TEST(FaultWalk, AllocationsFailInTurnAcrossAConfirmedUpdate) {
  Outcome Clean = RunLifecycle({}, ConfirmedUpdate);
  ASSERT_TRUE(Clean.Loaded);
  ASSERT_TRUE(Clean.Violations.empty()) << Clean.Violations.front();
  for (uint64_t N = 1; N <= Clean.AllocationAttempts; N++) {
    if (!Sampled(N, 192)) continue;
    Outcome Run = RunLifecycle(
        [N](emu::Platform &Machine) { Machine.Memory().FailAllocation(emu::AllocationCounter::Any, N); },
        ConfirmedUpdate);
    ExpectSound(Run, Clean, "allocation " + std::to_string(N) + " failed", true);
  }
}

TEST(FaultWalk, ServiceCallsFailInTurnAcrossAConfirmedUpdate) {
  Outcome Clean = RunLifecycle({}, ConfirmedUpdate);
  ASSERT_TRUE(Clean.Loaded);
  for (const auto &Entry : Clean.ServiceCalls) {
    const std::string &Service = Entry.first;
    for (uint64_t N = 1; N <= Entry.second; N++) {
      if (!Sampled(N, 64)) continue;
      EFI_STATUS Error = TypicalError(Service);
      gAttributeServiceFails = Service == "SetAttribute";
      gCursorServiceFails = Service == "EnableCursor";
      Outcome Run =
          RunLifecycle([&](emu::Platform &Machine) { Machine.Faults().Fail(Service, Error, N); }, ConfirmedUpdate);
      gAttributeServiceFails = false;
      gCursorServiceFails = false;
      ExpectSound(Run, Clean, Service + " call " + std::to_string(N) + " failed", !ReleaseService(Service));
    }
  }
}

}  // namespace
