// SPDX-License-Identifier: BSD-2-Clause-Patent
// Cost of the screen's work on outside bytes: validating an update of 1 to
// 256 MiB with the image at its end, with the vector unit on and off (beside
// memchr over the same bytes, the ceiling of a byte scan), the search for an
// update's BVDT in random bytes and at its worst over 128 MiB, and one full redraw without
// an image, with an image found at the end of a 32 MiB update, and with a 32
// MiB image whose BVDT lies at its end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Core/Platform.h"
#include "FileField.h"
#include "Flash/FlashWindow.h"
#include "HostBus.h"
#include "Protocol/UpdateFileSelect.h"
#include "ServiceSteps.h"
#include "UpdateFile/ByteSearch.h"
#include "UpdateFile/UpdateFile.h"
#include "UpdateScreen.h"

namespace {

constexpr size_t kUpdateSize = 32u << 20;

std::vector<UINT8> ReadSample(const char *Name) {
  std::ifstream In(std::string(FUS_SAMPLES_DIR) + "/" + Name, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), {});
}

// Pseudo-random filler, so the scans meet "M" bytes (and "MZ" pairs) as in real files.
void Fill(UINT8 *Data, size_t Size) {
  UINT64 X = 0x9E3779B97F4A7C15ull;
  for (size_t I = 0; I < Size; I++) {
    X ^= X << 13;
    X ^= X >> 7;
    X ^= X << 17;
    Data[I] = (UINT8)X;
    if (Data[I] == '$') Data[I] = '#';  // no stray BVDT signature start
  }
  // Stray "MZ" pairs whose header offset leads nowhere, as in real files.
  for (size_t I = 0; I + 0x40 <= Size; I += 0x1000) {
    Data[I] = 'M';
    Data[I + 1] = 'Z';
    Data[I + 0x3C] = 0xFF;
    Data[I + 0x3F] = 0x7F;
  }
}

// 32 MiB with the sample application at its very end.
std::vector<UINT8> UpdateWithImageAtEnd(size_t Size = kUpdateSize) {
  std::vector<UINT8> Sample = ReadSample("TavroUpdate.efi");
  std::vector<UINT8> Update(Size);
  Fill(Update.data(), Update.size() - Sample.size());
  std::memcpy(Update.data() + Update.size() - Sample.size(), Sample.data(), Sample.size());
  return Update;
}

// A 32 MiB image: the sample's headers first, its BVDT moved to the very end.
std::vector<UINT8> ImageWithBvdtAtEnd() {
  std::vector<UINT8> Sample = ReadSample("TavroUpdate.efi");
  const char Signature[] = "$BVDT$";
  auto At = std::search(Sample.begin(), Sample.end(), Signature, Signature + 6);
  std::vector<UINT8> Image(kUpdateSize);
  Fill(Image.data(), Image.size());
  std::memcpy(Image.data(), Sample.data(), 0x400);
  size_t Table = std::min<size_t>(512, Sample.end() - At);
  std::memcpy(Image.data() + Image.size() - Table, &*At, Table);
  return Image;
}

class ScreenFixture {
 public:
  ScreenFixture() {
    emu::FlashWindow::Get().Reset();
    StartServiceSteps(Machine.SystemTable());
    Machine.Console().SetMode(2);  // 100 x 31
    const char16_t Name[] = u"TavroUpdate.efi", Path[] = u"\\EFI\\Updates\\";
    Machine.Variables().Set(BIOS_UPDATE_FILE_NAME_VARIABLE, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES,
                            sizeof(Name), Name);
    Machine.Variables().Set(BIOS_UPDATE_FILE_PATH_VARIABLE, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES,
                            sizeof(Path), Path);
    StartScreenCall(Option);
    TypeOption();
  }
  // The screen as after File was chosen; false (nothing chosen) when the
  // screen would refuse it, which waits for a key.
  bool Load(VOID *File, UINTN Size) {
    VOID *Image = File;
    UINTN ImageSize = Size;
    if (ValidateUpdateImage(&Image, &ImageSize) != EFI_SUCCESS) {
      return false;
    }
    TakeSelectedFile(File, Size, FocusBrowse);
    TypeOption();
    return true;
  }
  static void Redraw() { RedrawScreen(FocusStart); }
  emu::Platform Machine;
  CHAR16 Option[OPTION_TEXT_CHARACTERS + 1] = {};

 private:
  static void TypeOption() {
    for (CHAR16 Char : u"-ALL") {
      if (Char != 0) {
        EnterOptionKey({SCAN_NULL, Char});
      }
    }
  }
};

void RunRedraws(benchmark::State &State, ScreenFixture &Screen) {
  Screen.Machine.Console().ResetCounts();
  uint64_t Redraws = 0;
  for (auto _ : State) {
    ScreenFixture::Redraw();
    Redraws++;
  }
  uint64_t Calls = 0;
  for (const auto &Entry : Screen.Machine.Console().CallCounts()) Calls += Entry.second;
  State.counters["console_calls"] = benchmark::Counter((double)Calls / (double)Redraws);
}

void BM_RedrawWithoutImage(benchmark::State &State) {
  ScreenFixture Screen;
  RunRedraws(State, Screen);
}
BENCHMARK(BM_RedrawWithoutImage)->Unit(benchmark::kMicrosecond);

// Redraws with File chosen; skipped when the screen would refuse it.
void RunRedrawsWithFile(benchmark::State &State, std::vector<UINT8> File) {
  ScreenFixture Screen;
  if (!Screen.Load(File.data(), File.size())) {
    State.SkipWithError("the screen refuses the file");
    return;
  }
  RunRedraws(State, Screen);
}

void BM_RedrawWithImageAtEndOf32MiB(benchmark::State &State) { RunRedrawsWithFile(State, UpdateWithImageAtEnd()); }
BENCHMARK(BM_RedrawWithImageAtEndOf32MiB)->Unit(benchmark::kMicrosecond);

void BM_RedrawWith32MiBImageBvdtAtEnd(benchmark::State &State) { RunRedrawsWithFile(State, ImageWithBvdtAtEnd()); }
BENCHMARK(BM_RedrawWith32MiBImageBvdtAtEnd)->Unit(benchmark::kMicrosecond);

// Validation and memchr over the same bytes, State.range(0) MiB with the
// image at the end: 1 and 16 MiB lie in the caches, 32 and 256 MiB do not.
void BM_ValidateUpdateImage(benchmark::State &State) {
  std::vector<UINT8> Update = UpdateWithImageAtEnd((size_t)State.range(0) << 20);
  for (auto _ : State) {
    VOID *Image = Update.data();
    UINTN Size = Update.size();
    benchmark::DoNotOptimize(ValidateUpdateImage(&Image, &Size));
    benchmark::DoNotOptimize(Image);
  }
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Update.size());
}
BENCHMARK(BM_ValidateUpdateImage)->Arg(1)->Arg(16)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond);

// The same validation on a processor whose vector unit the firmware left off
// (U-Boot's control registers): the search takes its general-register path.
UINT64 VectorUnitOff(VOID *, UINT32 Number) { return Number == 0 ? 0x80000011 : 0x20; }

void BM_ValidateUpdateImageGeneralRegisters(benchmark::State &State) {
  HOST_HARDWARE_BUS Processor = {};
  Processor.ReadControlRegister = VectorUnitOff;
  HalHostConnect(&Processor);
  BM_ValidateUpdateImage(State);
  HalHostConnect(nullptr);
}
BENCHMARK(BM_ValidateUpdateImageGeneralRegisters)->Arg(1)->Arg(16)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_MemchrSame(benchmark::State &State) {
  std::vector<UINT8> Update = UpdateWithImageAtEnd((size_t)State.range(0) << 20);
  for (UINT8 &B : Update)
    if (B == 0xA5) B = 0xA4;  // the byte searched for is absent
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::memchr(Update.data(), 0xA5, Update.size()));
  }
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Update.size());
}
BENCHMARK(BM_MemchrSame)->Arg(1)->Arg(16)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond);

// The first redraw's search for the update's BVDT in 32 MiB of random bytes
// without one, beside memchr over the same bytes for a byte they lack.
std::vector<UINT8> RandomBytes(size_t Size) {
  std::vector<UINT8> Bytes(Size);
  Fill(Bytes.data(), Bytes.size());
  return Bytes;
}

void BM_FindBvdt(benchmark::State &State) {
  std::vector<UINT8> Bytes = RandomBytes(kUpdateSize);
  for (auto _ : State) {
    benchmark::DoNotOptimize(FindBytePattern(Bytes.data(), Bytes.size(), 0, (const UINT8 *)"$BVDT$", 6));
  }
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_FindBvdt)->Unit(benchmark::kMillisecond);

void BM_MemchrBvdtBytes(benchmark::State &State) {
  std::vector<UINT8> Bytes = RandomBytes(kUpdateSize);
  for (UINT8 &B : Bytes)
    if (B == 0xA5) B = 0xA4;
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::memchr(Bytes.data(), 0xA5, Bytes.size()));
  }
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_MemchrBvdtBytes)->Unit(benchmark::kMillisecond);

// What a user waits for at worst: the search over the largest file the
// screen reads (128 MiB) without a BVDT, with the vector unit on and off, in
// the fillers that cost it most: "$B" at every other offset (every step takes
// the second pass and finds no candidate), "$BVD" at every fourth (16
// candidates compared a step) and "$BVDT_" (a miss at the last byte), beside
// random bytes (filler 0).
const char *const kSearchFillers[] = {nullptr, "$B", "$BVD", "$BVDT_"};

void BM_FindBvdtIn128MiB(benchmark::State &State) {
  std::vector<UINT8> Bytes = RandomBytes(128u << 20);
  if (const char *Filler = kSearchFillers[State.range(0)]) {
    const size_t Length = std::strlen(Filler);
    for (size_t I = 0; I < Bytes.size(); I++) {
      Bytes[I] = (UINT8)Filler[I % Length];
    }
  }
  HOST_HARDWARE_BUS Processor = {};
  Processor.ReadControlRegister = VectorUnitOff;
  HalHostConnect(State.range(1) != 0 ? nullptr : &Processor);
  for (auto _ : State) {
    benchmark::DoNotOptimize(FindBytePattern(Bytes.data(), Bytes.size(), 0, (const UINT8 *)"$BVDT$", 6));
  }
  HalHostConnect(nullptr);
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_FindBvdtIn128MiB)
    ->ArgNames({"filler", "vector"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
