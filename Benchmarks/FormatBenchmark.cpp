// The format engine against the host C library's snprintf on the same
// formats, into the same 8-bit buffer: integers with widths and flags,
// strings with widths and precisions, and a mixed screen-like line. The
// engine's 8-bit string directive is %a where snprintf has %s.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Print/Print.h"

namespace {

constexpr size_t kBuffer = 128;
const CHAR8 kName[] = "Tavro Workstation";
const CHAR8 kVersion[] = "11.16.0042";

void BM_FormatCore_Integers(benchmark::State &State) {
  CHAR8 Out[kBuffer];
  INT32 V = 0;
  for (auto _ : State) {
    V += 7919;
    benchmark::DoNotOptimize(FormatAscii(Out, kBuffer, "%5d|%-8d|%08X|%+d|% d|%lX", V, -V, V, V & 0xFFFF, V >> 3,
                                         (INT64)V * 1000003));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatCore_Integers);

void BM_Snprintf_Integers(benchmark::State &State) {
  char Out[kBuffer];
  int V = 0;
  for (auto _ : State) {
    V += 7919;
    benchmark::DoNotOptimize(std::snprintf(Out, kBuffer, "%5d|%-8d|%08X|%+d|% d|%llX", V, -V, (unsigned)V,
                                           V & 0xFFFF, V >> 3, (unsigned long long)((long long)V * 1000003)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_Integers);

void BM_FormatCore_Strings(benchmark::State &State) {
  CHAR8 Out[kBuffer];
  for (auto _ : State) {
    benchmark::DoNotOptimize(FormatAscii(Out, kBuffer, "[%a] %-24a|%.5a|%30a", kName, kVersion, kName, kVersion));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatCore_Strings);

void BM_Snprintf_Strings(benchmark::State &State) {
  char Out[kBuffer];
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::snprintf(Out, kBuffer, "[%s] %-24s|%.5s|%30s", kName, kVersion, kName, kVersion));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_Strings);

void BM_FormatCore_MixedLine(benchmark::State &State) {
  CHAR8 Out[kBuffer];
  INT32 V = 0;
  for (auto _ : State) {
    V++;
    benchmark::DoNotOptimize(FormatAscii(Out, kBuffer, "%02d/%02d/%04d  %-20a size %8d bytes at %08X: %a", (V % 12) + 1,
                                         (V % 28) + 1, 2000 + (V % 100), kName, V * 4096, V * 16, kVersion));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatCore_MixedLine);

void BM_Snprintf_MixedLine(benchmark::State &State) {
  char Out[kBuffer];
  int V = 0;
  for (auto _ : State) {
    V++;
    benchmark::DoNotOptimize(std::snprintf(Out, kBuffer, "%02d/%02d/%04d  %-20s size %8d bytes at %08X: %s",
                                           (V % 12) + 1, (V % 28) + 1, 2000 + (V % 100), kName, V * 4096,
                                           (unsigned)(V * 16), kVersion));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_MixedLine);

}  // namespace

BENCHMARK_MAIN();
