// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCD candidate values of any size (descriptor, type data, both names) and any
// remembered token into flash detection, on the default board with its SPI
// part, whichever way the database ends its lists. Afterwards the remembered
// token is 0 or one of the candidates.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceCandidate.h"
#include "FlashFuzzBoard.h"
#include "FlashParts/FlashCandidates.h"
#include "Guid/FlashDeviceCandidates.h"
#include "Pcd/PcdAccess.h"
#include "Platforms/PlatformPeers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::Platform &Machine = FlashFuzzBoard();
  emu::PcdDatabase &Pcd = emu::PlatformPeers::Of(Machine)->Pcd;
  emu::ClearFlashCandidates(Pcd);
  // Each input is another platform's database: what the driver learnt about
  // the last one's entries does not hold for it, so PCD access starts afresh.
  PcdAccessStartup(nullptr, Machine.SystemTable());
  FuzzedDataProvider Input(Data, Size);
  // However the database ends or fails its lists; one that cannot list has
  // the driver read what it is told to, so there absent entries read as 0.
  const emu::Enumeration Kinds[] = {emu::Enumeration::Lists, emu::Enumeration::EndsWithZero, emu::Enumeration::Cycles,
                                    emu::Enumeration::Fails};
  const emu::Enumeration Kind = Kinds[Input.ConsumeIntegralInRange<size_t>(0, 3)];
  Pcd.SetEnumeration(Kind);
  Pcd.SetAbsentEntryPolicy(Kind == emu::Enumeration::Fails ? emu::AbsentEntryPolicy::AnswerZero
                                                           : emu::AbsentEntryPolicy::Abort);
  const EFI_GUID *Spaces[] = {&gFlashDeviceInfoTokenSpaceGuid, &gFlashDeviceConfigTokenSpaceGuid,
                              &gFlashDeviceName1TokenSpaceGuid, &gFlashDeviceName2TokenSpaceGuid};
  unsigned Count = Input.ConsumeIntegralInRange<unsigned>(0, 3);
  std::vector<UINTN> Tokens;
  for (unsigned C = 0; C < Count; C++) {
    UINTN Token = Input.ConsumeIntegralInRange<UINTN>(1, 300);
    Tokens.push_back(Token);
    for (const EFI_GUID *Space : Spaces) {
      // Sometimes a value is missing altogether.
      if (Input.ConsumeBool()) {
        size_t Length = Input.ConsumeIntegralInRange<size_t>(0, 96);
        Pcd.SetBytes(*Space, Token, Input.ConsumeBytes<uint8_t>(Length));
      }
    }
  }
  uint32_t Remembered = Input.ConsumeBool() && !Tokens.empty() ? (uint32_t)Tokens[0] : Input.ConsumeIntegral<uint8_t>();
  Pcd.SetNumber(emu::PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken, Remembered, sizeof(uint32_t));

  DetectFlashDevice();

  uint32_t After = emu::RememberedFlashToken(Pcd);
  if (After != 0 && std::find(Tokens.begin(), Tokens.end(), (UINTN)After) == Tokens.end()) {
    abort();
  }
  return 0;
}
