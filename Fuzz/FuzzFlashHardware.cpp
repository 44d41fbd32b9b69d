// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the flash hardware answers, at random, into flash detection with the
// built-in candidate set: the chipset generation (the descriptor's field
// widths), the fitted part (any built-in one, an SPI part with any ID bytes
// and size), the flash descriptor (validity, component count, both
// densities or the raw component dword, the first master record, BFPR), a
// platform's lock-down (any opcode menu and types, FLOCKDN, VCL, protected
// ranges), the controller's status registers (HSFS, SSFS) and how long
// cycles stay busy (a cycle that never ends costs a million status polls per
// cycle: the SPI tests cover that bound). Detection must end, touch only
// what the board decodes, send the part nothing but the candidates' read-ID
// opcode (9Fh), and remember nothing but 0 or one of the candidates.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceCandidate.h"
#include "FlashFuzzBoard.h"
#include "FlashParts/FlashCandidates.h"
#include "Pcd/PcdAccess.h"
#include "Platforms/PlatformPeers.h"
#include "Spi/FlashHardware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::Platform &Machine = FlashFuzzBoard();
  emu::PcdDatabase &Pcd = emu::PlatformPeers::Of(Machine)->Pcd;
  std::shared_ptr<emu::FlashHardware> Hardware = emu::FlashHardware::Of(Machine);
  // Each input is another platform's database: what the driver learnt about
  // the last one's entries does not hold for it, so PCD access starts afresh.
  PcdAccessStartup(nullptr, Machine.SystemTable());
  FuzzedDataProvider Input(Data, Size);

  // The generation is read at the SPI layer's start-up.
  const emu::ChipsetGeneration *Generations[] = {&emu::kIch10, &emu::kPch7, &emu::kPch8};
  const emu::ChipsetGeneration &Chipset = *Generations[Input.ConsumeIntegralInRange<size_t>(0, 2)];
  emu::PlatformPeers::Of(Machine)->Lpc.SetGeneration(Chipset);
  Hardware->Controller().SetGeneration(Chipset);
  SpiStartup();

  const std::vector<emu::FlashPartModel> &Parts = emu::BuiltInFlashParts();
  emu::FlashPartModel Part = Parts[Input.ConsumeIntegralInRange<size_t>(0, Parts.size() - 1)];
  if (Input.ConsumeBool()) {
    Part = emu::AnySpiPart();
    Part.IdBytes = Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 5));
    Part.Size = 0x10000U << Input.ConsumeIntegralInRange<unsigned>(0, 10);
  }
  emu::SpiDescriptor Descriptor;
  Descriptor.Valid = Input.ConsumeBool();
  Descriptor.ComponentCount = Input.ConsumeIntegralInRange<unsigned>(1, 4);
  Descriptor.Density1 = Input.ConsumeIntegralInRange<uint8_t>(0, 15);
  Descriptor.Density2 = Input.ConsumeIntegralInRange<uint8_t>(0, 15);
  if (Input.ConsumeBool()) {
    Descriptor.ComponentDword0 = Input.ConsumeIntegral<uint32_t>();
  }
  Descriptor.MasterDword0 = Input.ConsumeIntegral<uint32_t>();
  Descriptor.Bfpr = Input.ConsumeIntegral<uint32_t>();
  Hardware->RemoveParts();
  Hardware->Fit(Part, Descriptor);

  emu::SpiController &Controller = Hardware->Controller();
  Controller.Reset();
  for (unsigned Range = 0; Range < 5; Range++) {
    if (Input.ConsumeBool()) {
      Controller.Write(0x74 + 4 * Range, 4, Input.ConsumeIntegral<uint32_t>());
    }
  }
  emu::SpiOpcodeMenu Menu = {Input.ConsumeIntegral<uint16_t>(), Input.ConsumeIntegral<uint16_t>(), {}};
  for (uint8_t &Opcode : Menu.Opcodes) {
    Opcode = Input.ConsumeIntegral<uint8_t>();
  }
  if (Input.ConsumeBool()) {
    Controller.LockDown(Menu);
  }
  if (Input.ConsumeBool()) {
    Controller.LockComponentCapabilities(Input.ConsumeIntegral<uint32_t>(), Input.ConsumeIntegral<uint32_t>());
  }
  // Any status but a cycle in progress, which would stay so: that is a cycle that never ends.
  Controller.SetHardwareStatus(Input.ConsumeIntegral<uint16_t>() & ~0x0020);
  Controller.SetSoftwareStatus(Input.ConsumeIntegral<uint8_t>() & ~0x01);
  Controller.SetBusyPolls(Input.ConsumeIntegralInRange<unsigned>(0, 16));

  std::vector<emu::FlashCandidate> Loaded =
      emu::LoadFlashCandidates(Pcd, Parts, 1, Input.ConsumeIntegralInRange<uint32_t>(0, (uint32_t)Parts.size() + 1));

  DetectFlashDevice();
  SpiTeardown();

  uint32_t After = emu::RememberedFlashToken(Pcd);
  if (After > Loaded.size()) {
    abort();
  }
  if (emu::SpiFlashPart *Fitted = Hardware->SpiPart()) {
    for (uint8_t Opcode : Fitted->OpcodeLog()) {
      if (Opcode != 0x9F) {
        std::fprintf(stderr, "opcode 0x%02X reached the part during detection\n", Opcode);
        abort();
      }
    }
  }
  return 0;
}
