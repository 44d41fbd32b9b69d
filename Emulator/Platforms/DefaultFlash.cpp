// SPDX-License-Identifier: BSD-2-Clause-Patent
// Default flash set-up of the emulated board.
#include "Platforms/DefaultFlash.h"

#include "FlashParts/FlashCandidates.h"
#include "Platforms/PlatformPeers.h"
#include "Spi/FlashHardware.h"

namespace emu {

void SetUpDefaultFlash(Platform &Machine) {
  std::shared_ptr<PlatformPeers> Peers = PlatformPeers::Of(Machine);
  const ChipsetGeneration &Chipset = Peers ? Peers->Lpc.Generation() : kIch10;
  std::shared_ptr<FlashHardware> Flash =
      FlashHardware::Install(Machine, FlashHardware::kDefaultRootComplexBase, Chipset);
  if (Peers) {
    if (Chipset.SpiPlace != SpiBlockPlace::PciFunction5) {
      Peers->Lpc.SetRootComplexBase(Flash->RootComplexBase() | 1);
    }
    LoadFlashCandidates(Peers->Pcd, BuiltInFlashParts());
  }
  Flash->Fit(*FindFlashPart(kDefaultFlashPartName));
}

bool FitFlashPart(Platform &Machine, const std::string &Name) {
  const FlashPartModel *Part = FindFlashPart(Name);
  std::shared_ptr<FlashHardware> Flash = FlashHardware::Of(Machine);
  if (Part == nullptr || !Flash) {
    return false;
  }
  Flash->Fit(*Part);
  return true;
}

}  // namespace emu
