// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's life under test: load, use, unload, then the invariants.
#include "LifecycleScenario.h"

#include <map>
#include <tuple>

#include "Protocol/FlashUpdateScreen.h"
#include "StatusText.h"

namespace robustness {

namespace {

// Counts instances on every handle, so the answer does not depend on which handle the driver
// chose.
bool ProtocolPresent(emu::Platform &Machine) {
  return Machine.Protocols().InterfaceCount(gFlashUpdateScreenProtocolGuid) != 0;
}

// After an unload (or a failed load) nothing may still point into the image.
void CheckNothingLeftBehind(emu::Platform &Machine, std::vector<std::string> &Violations) {
  for (const emu::EventInfo &Event : Machine.Events().OpenEvents()) {
    if (Machine.Images().InUnloadedImage(reinterpret_cast<const void *>(Event.NotifyFunction))) {
      Violations.push_back("an open event's notify function lies in the unloaded image");
    }
  }
  for (EFI_HANDLE Handle : Machine.Protocols().Handles()) {
    for (const EFI_GUID &Guid : Machine.Protocols().ProtocolsOn(Handle)) {
      // Instances are asked for by GUID alone, so a GUID carried by two handles has the same list
      // checked twice, and one stale interface can then give two identical lines.
      for (const auto &Instance : Machine.Protocols().Instances(Guid)) {
        if (Machine.Images().InUnloadedImage(Instance.Interface)) {
          Violations.push_back("a protocol interface lies in the unloaded image");
        }
      }
    }
  }
  if (!Machine.Events().BadCloses().empty()) {
    Violations.push_back("an event was closed twice or never existed");
  }
}

}  // namespace

// Result is declared before Machine and so outlives the problem handler, which holds a reference
// to it. Faults are armed only after the default set-up, so the set-up itself cannot trip them and
// the Nth call is counted the same way in each run.
Outcome RunLifecycle(const Injector &Inject, const WhileLoaded &Use) {
  Outcome Result;
  emu::Platform Machine;
  emu::SetUpDefaultPlatform(Machine);
  Machine.SetProblemHandler([&Result](const std::string &Message) { Result.Violations.push_back(Message); });
  // Calling an empty std::function throws, and a clean life passes {} here; Use is guarded for the
  // same reason.
  if (Inject) {
    Inject(Machine);
  }
  emu::LoadResult Load = Machine.Images().LoadDriver(FUS_DRIVER_MODULE_PATH);
  Result.Load = Load.Status;
  // EFI_ERROR is false for warning codes, so a load that ends with a warning counts as loaded and
  // goes on to the unload.
  Result.Loaded = !EFI_ERROR(Load.Status);
  if (Result.Loaded) {
    if (!ProtocolPresent(Machine)) {
      Result.Violations.push_back("loaded, but FLASH_UPDATE_SCREEN_PROTOCOL is not installed");
    }
    if (Use) {
      Use(Machine, Result.Violations);
    }
    Result.Unload = Machine.Images().UnloadDriver(Load.ImageHandle);
    // An unload either completes or leaves a working driver in place.
    if (Result.Unload == EFI_SUCCESS && ProtocolPresent(Machine)) {
      Result.Violations.push_back("unloaded, but FLASH_UPDATE_SCREEN_PROTOCOL is still installed");
    }
    if (Result.Unload != EFI_SUCCESS && !ProtocolPresent(Machine)) {
      Result.Violations.push_back("unload failed with " + emu::StatusText(Result.Unload) +
                                  " but the protocol is gone");
    }
  } else if (ProtocolPresent(Machine)) {
    Result.Violations.push_back("load failed with " + emu::StatusText(Load.Status) + " but the protocol is installed");
  }
  // After a refused unload the driver is still resident and its events and interfaces are
  // legitimate, so the check is left out.
  if (!Result.Loaded || Result.Unload == EFI_SUCCESS) {
    CheckNothingLeftBehind(Machine, Result.LeftBehind);
  }
  // The counters are read after both clears, so clearing must drop only the armed faults and keep
  // the counts: the walks take their loop bounds from them.
  Machine.Faults().Clear();
  Machine.Memory().ClearFaults();
  Result.Left = Machine.Memory().Leaks();
  for (const std::string &Service : emu::ServiceFaults::Services()) {
    Result.ServiceCalls.emplace_back(Service, Machine.Faults().Calls(Service));
  }
  Result.AllocationAttempts = Machine.Memory().Attempts(emu::AllocationCounter::Any);
  return Result;
}

// Compares the two lists as multisets keyed by kind, size and type. Sequence is left out of the
// key because a failed call can shift the numbering of later allocations. If a clean life leaves
// two pool blocks of 64 bytes of one type and this run leaves three, the first two use up the
// budget and the third is reported.
std::vector<std::string> Unexpected(const std::vector<emu::Allocation> &Left,
                                    const std::vector<emu::Allocation> &Published) {
  std::map<std::tuple<int, uint64_t, int>, int> Budget;
  for (const emu::Allocation &A : Published) {
    Budget[{(int)A.Kind, A.Size, (int)A.Type}]++;
  }
  std::vector<std::string> Extra;
  for (const emu::Allocation &A : Left) {
    // A key the clean life never had is created here with 0, so its first allocation is already
    // extra.
    int &Remaining = Budget[{(int)A.Kind, A.Size, (int)A.Type}];
    if (Remaining > 0) {
      Remaining--;
    } else {
      Extra.push_back(std::string(A.Kind == emu::AllocationKind::Pool ? "pool" : "pages") + " of " +
                      std::to_string(A.Size) + " bytes, type " + std::to_string((int)A.Type) + ", allocation #" +
                      std::to_string(A.Sequence));
    }
  }
  return Extra;
}

}  // namespace robustness
