// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine against the host C library's snprintf on the same
// formats, into the same 8-bit buffer: integers with widths and flags,
// strings with widths and precisions, and a mixed screen-like line. The
// engine's 8-bit string directive is %a where snprintf has %s. Each group
// runs the engine twice: the host library (BM_FormatCore_*, built like the
// unit tests) and the image's own code (BM_ImageFormatCore_*, the engine
// compiled and linked with the image's flags, see ImageFormat/ImageEngine.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "ImageFormat/ImageEngine.h"
#include "Print/Print.h"

namespace {

constexpr size_t kBuffer = 128;
const char kName[] = "Tavro Workstation";
const char kVersion[] = "11.16.0042";

template <typename FORMAT>
uint64_t Integers(FORMAT Format, char *Out, int32_t V) {
  return Format(Out, kBuffer, "%5d|%-8d|%08X|%+d|% d|%lX", V, -V, V, V & 0xFFFF, V >> 3, (int64_t)V * 1000003);
}
int SnprintfIntegers(char *Out, int V) {
  return std::snprintf(Out, kBuffer, "%5d|%-8d|%08X|%+d|% d|%llX", V, -V, (unsigned)V, V & 0xFFFF, V >> 3,
                       (unsigned long long)((long long)V * 1000003));
}

template <typename FORMAT>
uint64_t Strings(FORMAT Format, char *Out, int32_t) {
  return Format(Out, kBuffer, "[%a] %-24a|%.5a|%30a", kName, kVersion, kName, kVersion);
}
int SnprintfStrings(char *Out, int) {
  return std::snprintf(Out, kBuffer, "[%s] %-24s|%.5s|%30s", kName, kVersion, kName, kVersion);
}

template <typename FORMAT>
uint64_t MixedLine(FORMAT Format, char *Out, int32_t V) {
  return Format(Out, kBuffer, "%02d/%02d/%04d  %-20a size %8d bytes at %08X: %a", (V % 12) + 1, (V % 28) + 1,
                2000 + (V % 100), kName, V * 4096, V * 16, kVersion);
}
int SnprintfMixedLine(char *Out, int V) {
  return std::snprintf(Out, kBuffer, "%02d/%02d/%04d  %-20s size %8d bytes at %08X: %s", (V % 12) + 1, (V % 28) + 1,
                       2000 + (V % 100), kName, V * 4096, (unsigned)(V * 16), kVersion);
}

// The image engine, once it wrote what snprintf writes for every group on a
// few values (large and negative ones included); null otherwise.
IMAGE_FORMAT_ASCII ImageEngine() {
  static IMAGE_FORMAT_ASCII Checked = [] {
    IMAGE_FORMAT_ASCII Format = LoadImageFormatEngine(FUS_FORMAT_ENGINE_IMAGE);
    for (int32_t V : {0, 7919, -123456789, 2147483647}) {
      char A[kBuffer], B[kBuffer];
      bool Same = Format != nullptr;
      Same = Same && (Integers(Format, A, V), SnprintfIntegers(B, V), std::strcmp(A, B) == 0);
      Same = Same && (Strings(Format, A, V), SnprintfStrings(B, V), std::strcmp(A, B) == 0);
      Same = Same && (MixedLine(Format, A, V), SnprintfMixedLine(B, V), std::strcmp(A, B) == 0);
      if (!Same) {
        return (IMAGE_FORMAT_ASCII) nullptr;
      }
    }
    return Format;
  }();
  return Checked;
}

// Step: the value changes every iteration, as a screen's figures do.
template <typename RUN>
void Run(benchmark::State &State, RUN Once, int32_t Step) {
  char Out[kBuffer];
  int32_t V = 0;
  for (auto _ : State) {
    V += Step;
    benchmark::DoNotOptimize(Once(Out, V));
    benchmark::ClobberMemory();
  }
}

#define FORMAT_GROUP(Group, Step)                                                          \
  void BM_FormatCore_##Group(benchmark::State &State) {                                    \
    Run(                                                                                   \
        State, [](char *Out, int32_t V) { return Group(FormatAscii, Out, V); }, Step);     \
  }                                                                                        \
  BENCHMARK(BM_FormatCore_##Group);                                                        \
  void BM_ImageFormatCore_##Group(benchmark::State &State) {                               \
    IMAGE_FORMAT_ASCII Format = ImageEngine();                                             \
    if (Format == nullptr) {                                                               \
      return State.SkipWithError("no format engine image, or it formats unlike snprintf"); \
    }                                                                                      \
    Run(                                                                                   \
        State, [Format](char *Out, int32_t V) { return Group(Format, Out, V); }, Step);    \
  }                                                                                        \
  BENCHMARK(BM_ImageFormatCore_##Group);                                                   \
  void BM_Snprintf_##Group(benchmark::State &State) { Run(State, Snprintf##Group, Step); } \
  BENCHMARK(BM_Snprintf_##Group);

FORMAT_GROUP(Integers, 7919)
FORMAT_GROUP(Strings, 0)
FORMAT_GROUP(MixedLine, 1)

}  // namespace

BENCHMARK_MAIN();
