// SPDX-License-Identifier: BSD-2-Clause-Patent
// Cost of the driver's start-up and tear-down chains on the emulated default
// platform, without the calibration wait (the TSC table is published before
// the load). Each load copies and maps a fresh module, as firmware loads a
// fresh image; the same cycle with a trivial module of the same exports is
// measured beside it, so the difference is the driver's own work.
#include <benchmark/benchmark.h>

#include "Core/Platform.h"
#include "Guid/TscFrequency.h"
#include "Platforms/DefaultPlatform.h"

namespace {

void LoadUnloadCycles(benchmark::State &State, const char *Module) {
  static UINT64 Frequency = 2400000000ull;
  for (auto _ : State) {
    State.PauseTiming();
    {
      emu::Platform Machine;
      emu::SetUpDefaultPlatform(Machine);
      Machine.InstallConfigurationTable(&gTscFrequencyTableGuid, &Frequency);
      State.ResumeTiming();
      emu::LoadResult Load = Machine.Images().LoadDriver(Module);
      if (Load.ImageHandle != nullptr) {
        Machine.Images().UnloadDriver(Load.ImageHandle);
      }
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
}

void BM_DriverLoadUnload(benchmark::State &State) { LoadUnloadCycles(State, FUS_DRIVER_MODULE_PATH); }
BENCHMARK(BM_DriverLoadUnload)->Unit(benchmark::kMicrosecond);

void BM_TrivialModuleLoadUnload(benchmark::State &State) { LoadUnloadCycles(State, FUS_TRIVIAL_MODULE_PATH); }
BENCHMARK(BM_TrivialModuleLoadUnload)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
