// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the HII string protocol answers, at random, to publishing a string in
// every language of a list: the size the first GetLanguages call reports and
// its status, the language list the second call writes (any bytes, any
// length, terminated or not, honest about the room it was given), and the
// status of each SetString call. The driver must read and write only within
// its own copy, set each language named in the list at most once and in
// order, stop at the first refusal, report the string only when every call
// it made succeeded, and give back all pool.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzPlatform.h"
#include "IdentityStrings/IdentityStrings.h"
#include "IdentityStrings/IdentityStringsInternal.h"
#include "ServiceSteps.h"

namespace {

struct Answers {
  EFI_STATUS SizeStatus = EFI_BUFFER_TOO_SMALL;
  UINTN ReportedSize = 0;
  EFI_STATUS FillStatus = EFI_SUCCESS;
  std::string List;  // what the second call writes, within the room it has
  std::vector<EFI_STATUS> SetStatuses;
  std::vector<std::string> SetLanguages;
  size_t LanguageCalls = 0;
};

Answers gAnswers;

EFI_STATUS EFIAPI FakeGetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, CHAR8 *Languages,
                                   UINTN *LanguagesSize) {
  if (gAnswers.LanguageCalls++ == 0 || Languages == nullptr) {
    *LanguagesSize = gAnswers.ReportedSize;
    return gAnswers.SizeStatus;
  }
  size_t Written = gAnswers.List.size() < *LanguagesSize ? gAnswers.List.size() : *LanguagesSize;
  memcpy(Languages, gAnswers.List.data(), Written);
  return gAnswers.FillStatus;
}

EFI_STATUS EFIAPI FakeSetString(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, EFI_STRING_ID, const CHAR8 *Language,
                                const CHAR16 *String, const EFI_FONT_INFO *) {
  gAnswers.SetLanguages.push_back(Language);
  size_t Call = gAnswers.SetLanguages.size() - 1;
  return Call < gAnswers.SetStatuses.size() ? gAnswers.SetStatuses[Call] : EFI_SUCCESS;
}

EFI_HII_STRING_PROTOCOL gFakeString = {nullptr, nullptr, FakeSetString, FakeGetLanguages, nullptr};

emu::Platform &Board() {
  static emu::Platform *Machine = [] {
    emu::Platform *M = NewFuzzPlatform();
    StartServiceSteps(M->SystemTable());
    EFI_HANDLE Handle = nullptr;
    M->Protocols().Install(&Handle, &gEfiHiiStringProtocolGuid, EFI_NATIVE_INTERFACE, &gFakeString);
    LocateHiiProtocols(nullptr, M->SystemTable());
    return M;
  }();
  return *Machine;
}

EFI_STATUS AnyStatus(FuzzedDataProvider &Input) {
  static const EFI_STATUS Statuses[] = {EFI_SUCCESS,      EFI_BUFFER_TOO_SMALL, EFI_INVALID_PARAMETER,
                                        EFI_NOT_FOUND,    EFI_OUT_OF_RESOURCES, EFI_INVALID_LANGUAGE,
                                        EFI_DEVICE_ERROR, EFI_UNSUPPORTED};
  return Statuses[Input.ConsumeIntegralInRange<size_t>(0, sizeof(Statuses) / sizeof(Statuses[0]) - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::Platform &Machine = Board();
  FuzzedDataProvider Input(Data, Size);
  gAnswers = Answers();
  gAnswers.SizeStatus = Input.ConsumeBool() ? EFI_BUFFER_TOO_SMALL : AnyStatus(Input);
  gAnswers.FillStatus = Input.ConsumeIntegralInRange<uint8_t>(0, 7) != 0 ? EFI_SUCCESS : AnyStatus(Input);
  for (unsigned Calls = Input.ConsumeIntegralInRange<unsigned>(0, 8); Calls > 0; Calls--) {
    gAnswers.SetStatuses.push_back(Input.ConsumeIntegralInRange<uint8_t>(0, 3) != 0 ? EFI_SUCCESS : AnyStatus(Input));
  }
  // Mostly the list's own size (with or without its terminator), sometimes anything.
  const uint8_t SizeKind = Input.ConsumeIntegral<uint8_t>();
  const UINTN AnySize = Input.ConsumeIntegral<UINTN>();
  gAnswers.List = Input.ConsumeRemainingBytesAsString();
  gAnswers.ReportedSize = SizeKind < 96    ? gAnswers.List.size() + 1
                          : SizeKind < 192 ? gAnswers.List.size()
                          : SizeKind < 224 ? AnySize % 0x10000
                                           : AnySize;

  const uint64_t Sequence = Machine.Memory().LastSequence();
  static const CHAR16 Text[] = u"Tavro";
  EFI_STRING_ID Published = SetHiiString((EFI_HII_HANDLE)0x1234, 7, Text);

  // The languages the driver could have seen: its copy holds at most the
  // reported size of the list and ends at the first zero.
  std::string Seen = gAnswers.List.substr(0, gAnswers.ReportedSize);
  Seen = Seen.substr(0, Seen.find('\0'));
  std::vector<std::string> Named;
  for (size_t Start = 0; Start < Seen.size();) {
    size_t End = Seen.find(';', Start);
    Named.push_back(Seen.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    Start = End == std::string::npos ? Seen.size() : End + 1;
  }
  const std::vector<std::string> &Set = gAnswers.SetLanguages;
  if (Set.size() > Named.size()) {
    fprintf(stderr, "%zu SetString calls for %zu languages\n", Set.size(), Named.size());
    abort();
  }
  bool AllSucceeded = !Set.empty();
  for (size_t I = 0; I < Set.size(); I++) {
    if (Set[I] != Named[I]) {
      fprintf(stderr, "SetString call %zu named \"%s\", not \"%s\"\n", I, Set[I].c_str(), Named[I].c_str());
      abort();
    }
    bool Failed = I < gAnswers.SetStatuses.size() && EFI_ERROR(gAnswers.SetStatuses[I]);
    if (Failed && I + 1 != Set.size()) {
      fprintf(stderr, "SetString went on after a refusal\n");
      abort();
    }
    AllSucceeded &= !Failed;
  }
  if (Published != (AllSucceeded ? 7 : 0)) {
    fprintf(stderr, "SetHiiString reported %u\n", (unsigned)Published);
    abort();
  }
  if (!Machine.Memory().Leaks(std::nullopt, emu::AllocationKind::Pool, Sequence).empty()) {
    fprintf(stderr, "pool left behind\n");
    abort();
  }
  return 0;
}
