// SPDX-License-Identifier: BSD-2-Clause-Patent
// Cost of the driver's platform work on the emulated board, at library level:
// TSC calibration with a counting timer against the bounded poll on a board
// without an LPC bridge (counters: timer reads per calibration), and
// boot-script recording of N register entries followed by the lock at the
// DXE SMM ready-to-lock event (counters: table pages, lock-box messages).
#include <benchmark/benchmark.h>

#include "BenchmarkBoard.h"
#include "S3BootScript/S3BootScript.h"
#include "TscTimer/TscMeasure.h"
#include "TscTimer/TscTimer.h"

namespace {

emu::PeerOptions WithBridge(bool BridgePresent) {
  emu::PeerOptions Options;
  Options.LpcBridgePresent = BridgePresent;
  return Options;
}

struct Board : BenchmarkBoard {
  explicit Board(bool BridgePresent) : BenchmarkBoard(WithBridge(BridgePresent)) {}
};

void Calibrate(benchmark::State &State, bool BridgePresent) {
  double Reads = 0;
  for (auto _ : State) {
    State.PauseTiming();
    {
      Board B(BridgePresent);
      State.ResumeTiming();
      benchmark::DoNotOptimize(MeasureTscFrequency());
      State.PauseTiming();
      Reads += (double)B.Peers->PmTimer.PortReads();
    }
    State.ResumeTiming();
  }
  State.counters["timer_reads"] = benchmark::Counter(Reads, benchmark::Counter::kAvgIterations);
}

void BM_CalibrateCountingTimer(benchmark::State &State) { Calibrate(State, true); }
void BM_CalibrateWithoutBridge(benchmark::State &State) { Calibrate(State, false); }
BENCHMARK(BM_CalibrateCountingTimer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalibrateWithoutBridge)->Unit(benchmark::kMicrosecond);

void BM_RecordAndLock(benchmark::State &State) {
  const int64_t Entries = State.range(0);
  double Pages = 0;
  double Messages = 0;
  for (auto _ : State) {
    State.PauseTiming();
    {
      Board B(true);
      BootScriptStartup(nullptr, B.Machine.SystemTable());
      State.ResumeTiming();
      for (int64_t I = 0; I < Entries; I++) {
        UINT32 Value = (UINT32)I;
        RecordMemWrite(2, 0x4E003800 + 4 * (UINT64)(I % 64), 1, &Value);
      }
      B.Peers->InstallDxeSmmReadyToLock(B.Machine);
      State.PauseTiming();
      Pages +=
          ((const BOOT_SCRIPT_STATE *)(uintptr_t)B.Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken))
              ->ScriptPages;
      Messages += (double)B.Peers->LockBoxes.Messages().size();
      BootScriptTeardown();
    }
    State.ResumeTiming();
  }
  State.counters["table_pages"] = benchmark::Counter(Pages, benchmark::Counter::kAvgIterations);
  State.counters["lockbox_messages"] = benchmark::Counter(Messages, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RecordAndLock)->Arg(6)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
