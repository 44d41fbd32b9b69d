// SPDX-License-Identifier: BSD-2-Clause-Patent
// Set-up of the SPI test machine.
#include "SpiTestPlatform.h"

#include "RuntimeConversion/RuntimeConversion.h"

namespace spitest {

SpiTestPlatform::SpiTestPlatform(const emu::PeerOptions &Options)
    : PlatformTestMachine(Options), Lpc(Peers->Lpc), Pcd(Peers->Pcd) {
  if (Lpc.Generation().SpiPlace != emu::SpiBlockPlace::PciFunction5) {
    Lpc.SetRootComplexBase(kRootComplexBase | 1);
  }
  Flash = emu::FlashHardware::Install(Machine, kRootComplexBase, Lpc.Generation());
}

size_t SpiTestPlatform::StartAsRuntimeImage() {
  PointerConversionStartup(MakeImageHandle(EfiRuntimeServicesCode), Machine.SystemTable());
  return Peers->PointerConversion.Calls().size();
}

}  // namespace spitest
