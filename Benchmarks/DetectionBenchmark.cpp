// SPDX-License-Identifier: BSD-2-Clause-Patent
// Cost of flash detection on the emulated board, at library level: the
// remembered token naming the fitted part against a scan that meets it last
// among N candidates. Besides time, each run reports the PCD protocol calls
// (all of them, and GetNextToken alone: walks and entry confirmations) and
// the SPI register accesses one detection makes.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchmarkBoard.h"
#include "FlashDevice/FlashDeviceCandidate.h"
#include "FlashParts/FlashCandidates.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/FlashHardware.h"
#include "Spi/Spi.h"
#include "StatusCodeReport/StatusCodeReport.h"

namespace {

// Candidates that do not answer, then the fitted part.
std::vector<emu::FlashPartModel> CandidateSet(int Count) {
  std::vector<emu::FlashPartModel> Parts;
  for (int Index = 0; Index + 1 < Count; Index++) {
    emu::FlashPartModel Other = *emu::FindFlashPart("MX25L12835F");
    Other.Name = "OTHER-" + std::to_string(Index);
    Other.Id = 0x00100000u + (uint32_t)Index;
    Parts.push_back(Other);
  }
  Parts.push_back(*emu::FindFlashPart("W25Q64FV"));
  return Parts;
}

void Detect(benchmark::State &State, bool Remembered) {
  const std::vector<emu::FlashPartModel> Parts = CandidateSet((int)State.range(0));
  double PcdCalls = 0;
  double NextTokenCalls = 0;
  double SpiAccesses = 0;
  for (auto _ : State) {
    State.PauseTiming();
    {
      BenchmarkBoard Board;
      emu::PlatformPeers *Peers = Board.Peers.get();
      std::shared_ptr<emu::FlashHardware> Flash = emu::FlashHardware::Install(Board.Machine);
      Peers->Lpc.SetRootComplexBase(Flash->RootComplexBase() | 1);
      Flash->Fit(Parts.back());
      emu::LoadFlashCandidates(Peers->Pcd, Parts, 1, Remembered ? (uint32_t)Parts.size() : 0);
      BootScriptStartup(nullptr, Board.Machine.SystemTable());
      SpiStartup();
      Peers->Pcd.ClearCalls();
      Flash->Controller().ClearTrace();
      EFI_STATUS ScanStatus;
      State.ResumeTiming();
      benchmark::DoNotOptimize(FindFlashDevice(&ScanStatus));
      State.PauseTiming();
      PcdCalls += (double)Peers->Pcd.Calls().size();
      NextTokenCalls += (double)(Peers->Pcd.CallCount("GetNextToken") + Peers->Pcd.CallCount("Pi.GetNextToken"));
      SpiAccesses += (double)Flash->Controller().Trace().size();
      SpiTeardown();
    }
    State.ResumeTiming();
  }
  State.counters["pcd_calls"] = benchmark::Counter(PcdCalls, benchmark::Counter::kAvgIterations);
  State.counters["next_token_calls"] = benchmark::Counter(NextTokenCalls, benchmark::Counter::kAvgIterations);
  State.counters["spi_accesses"] = benchmark::Counter(SpiAccesses, benchmark::Counter::kAvgIterations);
}

void BM_DetectRemembered(benchmark::State &State) { Detect(State, true); }
void BM_DetectByScan(benchmark::State &State) { Detect(State, false); }
BENCHMARK(BM_DetectRemembered)->Arg(7)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectByScan)->Arg(7)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
