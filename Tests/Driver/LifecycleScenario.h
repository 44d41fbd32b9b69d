// SPDX-License-Identifier: BSD-2-Clause-Patent
// One complete life of the driver on a fresh default platform, for the
// robustness walks: load, whatever the scenario does with the loaded driver,
// unload, then the checks that must hold whatever failed on the way. The
// platform's published state is taken before the load and after the life, so
// that a walk can hold each run against a clean one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/Platform.h"
#include "Platforms/DefaultPlatform.h"

namespace robustness {

// What other firmware can see of the platform, as text keyed by what it is.
struct PlatformState {
  // Configuration tables, HII strings, variables, PCD values and the
  // programmed SPI registers: an absent key is an absent item.
  std::map<std::string, std::string> Items;
  // Open events, protocol instances per GUID, HII lists per GUID, lock boxes,
  // SMRAM pool, pointer-conversion registrations.
  std::map<std::string, uint64_t> Counts;
  // The S3 boot script's entries, one line each.
  std::vector<std::string> BootScript;
  // Where the boot script and the registers it restores disagree.
  std::vector<std::string> Inconsistent;
};

PlatformState CaptureState(emu::Platform &Machine);

struct Outcome {
  EFI_STATUS Load = EFI_SUCCESS;
  bool Loaded = false;
  EFI_STATUS Unload = EFI_SUCCESS;
  std::vector<emu::Allocation> Left;                           // allocations alive after the run
  std::vector<std::string> Violations;                         // invariants broken
  std::vector<std::string> LeftBehind;                         // what still points into an unloaded copy
  std::vector<std::pair<std::string, uint64_t>> ServiceCalls;  // calls of each service in this life
  uint64_t AllocationAttempts = 0;                             // pool and pages together
  PlatformState Before;                                        // just before the load
  PlatformState After;                                         // after the unload (or the failed load)
};

using Injector = std::function<void(emu::Platform &)>;
using WhileLoaded = std::function<void(emu::Platform &, std::vector<std::string> &Violations)>;

// Runs one life. Inject arms the faults after the default set-up, before the load.
Outcome RunLifecycle(const Injector &Inject, const WhileLoaded &Use = {}, const emu::LoadOptions &Options = {});

// What the platform does once dispatch is over: it installs the DXE SMM
// ready-to-lock protocol (directly in the database, so that no injected
// failure meets the platform's own call).
void SignalReadyToLock(emu::Platform &Machine);

// Allocations in Left that a clean life does not leave behind as well.
std::vector<std::string> Unexpected(const std::vector<emu::Allocation> &Left,
                                    const std::vector<emu::Allocation> &Published);

// Where a run's final state is neither the platform as it was before the load
// nor what a sound life leaves (a clean one, or one whose failure the driver
// answers as specified with another outcome): every item is one of those,
// every count lies between them, the boot script holds only entries of one of
// their scripts in its order and agrees with the registers. The registers are
// compared with the lives whose detection ended on the same candidate.
std::vector<std::string> StateDifferences(const PlatformState &Before, const std::vector<const PlatformState *> &Sound,
                                          const PlatformState &Run);

}  // namespace robustness
