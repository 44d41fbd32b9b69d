// SPDX-License-Identifier: BSD-2-Clause-Patent
// Assembles and installs the platform peers on a machine.
#include "Platforms/PlatformPeers.h"

#include "Guid/BootScript.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Protocol/SmmReadyToLock.h"

namespace emu {

namespace {
// The ready-to-lock protocols carry no interface data; any unique address does.
UINT8 kReadyToLockInterface;
// A second object, so the SMM protocol's interface address differs from the DXE one's.
UINT8 kSmmReadyToLockInterface;
}  // namespace

std::shared_ptr<PlatformPeers> PlatformPeers::Install(Platform &Machine, const PeerOptions &Options) {
  std::shared_ptr<PlatformPeers> Peers(new PlatformPeers());
  Peers->Clock.SetTscFrequency(Options.TscFrequency);
  Peers->Lpc.SetPresent(Options.LpcBridgePresent);
  Peers->Lpc.SetGeneration(*Options.Chipset);
  if (Options.AcpiDecodeEnabled) {
    Peers->Lpc.SetAcpiBase(Options.AcpiBase, true);
  }

  // The bus holds the set: the processor hooks and the chipset's ranges keep it alive.
  DeviceBus &Bus = Machine.Bus();
  Bus.SetInterruptFlagModel([Peers] { return Peers->Cpu.InterruptsEnabled(); },
                            [Peers](bool On) { Peers->Cpu.SetInterruptsEnabled(On); });
  Bus.SetTscReader([Peers] { return Peers->Clock.ReadTsc(); });
  Bus.SetPauseHook([Peers] { Peers->Clock.Pause(); });
  Bus.SetVectorUseHook([Peers] { Peers->Cpu.UseVectorUnit(); });
  Peers->Lpc.Attach(Bus);
  Peers->PmTimer.Attach(Bus, {0x0400, 0xFF80});

  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  if (Options.Pcd) {
    Peers->DefineBootScriptTokens();
    Peers->Pcd.Install(Machine);
  }
  if (Options.Smm) {
    Peers->Smm.Install(Machine);
    Peers->LockBoxes.Install(Bs);
  }
  if (Options.StatusCode) {
    Peers->StatusCodes.Install(Machine);
  }
  if (Options.PointerConversion) {
    Peers->PointerConversion.Install(Machine);
  }
  if (Options.DxeServices) {
    Peers->DxeServices.Install(Machine);
  }
  if (Options.HobList) {
    Peers->Hobs.Install(Bs);
  }
  Peers->mLink.To(Machine);
  return Peers;
}

// Turns the raw pointer found on the machine into one that shares ownership. The result is null
// when the machine has no peers, which SetUpDefaultFlash tests for.
std::shared_ptr<PlatformPeers> PlatformPeers::Of(Platform &Machine) {
  PlatformPeers *Peers = Machine.Find<PlatformPeers>();
  return Peers == nullptr ? nullptr : Peers->shared_from_this();
}

void PlatformPeers::DefineBootScriptTokens() {
  // The tokens OVMF holds in that space, in the order and sizes its
  // GetNextToken lists them (pcd-probe on Debian's OVMF); the driver's two
  // follow, as a platform carrying the driver adds them.
  Pcd.SetNumber(gBootScriptTokenSpaceGuid, 0x30005, 0, 1);
  Pcd.SetNumber(gBootScriptTokenSpaceGuid, 0x30004, 0, 2);
  Pcd.SetNumber(gBootScriptTokenSpaceGuid, 0x30006, 0, 8);
  Pcd.SetNumber(gBootScriptTokenSpaceGuid, BootScriptStateToken, 0, sizeof(UINT64));
  Pcd.SetNumber(gBootScriptTokenSpaceGuid, SmmBootScriptStateToken, 0, sizeof(UINT64));
}

// The null handle asks the boot services for a new one, so the protocol does not share a handle
// with the other peers.
EFI_STATUS PlatformPeers::InstallDxeSmmReadyToLock(Platform &Machine) {
  EFI_HANDLE Handle = nullptr;
  return Machine.BootServices()->InstallProtocolInterface(&Handle, &gEfiDxeSmmReadyToLockProtocolGuid,
                                                          EFI_NATIVE_INTERFACE, &kReadyToLockInterface);
}

// Goes into the SMM protocol database rather than the boot services' one, so live SMM
// notifications for this GUID have run by the time it returns.
EFI_STATUS PlatformPeers::InstallSmmReadyToLock() {
  return Smm.InstallSmmProtocol(gEfiSmmReadyToLockProtocolGuid, &kSmmReadyToLockInterface);
}

}  // namespace emu
