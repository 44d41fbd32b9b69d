// Every allocation, and every call of every firmware service, made to fail in
// turn across a whole life of the driver (load, use, unload): nothing crashes,
// nothing leaks beyond what a clean life publishes, nothing of an unloaded copy
// stays reachable, and a failed start leaves no protocol behind.
#include <gtest/gtest.h>

#include <map>

#include "LifecycleScenario.h"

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

}  // namespace
