// SPDX-License-Identifier: BSD-2-Clause-Patent
// One complete life of the driver on a fresh default platform, for the
// robustness walks: load, whatever the scenario does with the loaded driver,
// unload, then the checks that must hold whatever failed on the way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DefaultPlatform.h"
#include "Platform.h"

namespace robustness {

struct Outcome {
  EFI_STATUS Load = EFI_SUCCESS;
  bool Loaded = false;
  EFI_STATUS Unload = EFI_SUCCESS;
  std::vector<emu::Allocation> Left;     // allocations alive after the run
  std::vector<std::string> Violations;  // invariants broken
  std::vector<std::string> LeftBehind;  // what still points into an unloaded copy
  std::vector<std::pair<std::string, uint64_t>> ServiceCalls;  // calls of each service in this life
  uint64_t AllocationAttempts = 0;                             // pool and pages together
};

using Injector = std::function<void(emu::Platform &)>;
using WhileLoaded = std::function<void(emu::Platform &, std::vector<std::string> &Violations)>;

// Runs one life. Inject arms the faults after the default set-up, before the load.
Outcome RunLifecycle(const Injector &Inject, const WhileLoaded &Use = {});

// Allocations in Left that a clean life does not leave behind as well.
std::vector<std::string> Unexpected(const std::vector<emu::Allocation> &Left,
                                    const std::vector<emu::Allocation> &Published);

}  // namespace robustness
