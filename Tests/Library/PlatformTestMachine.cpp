// SPDX-License-Identifier: BSD-2-Clause-Patent
// Set-up of the platform libraries' test machine.
#include "PlatformTestMachine.h"

#include "HostBus.h"
#include "ServiceSteps.h"

namespace platformtest {

PlatformTestMachine::PlatformTestMachine(const emu::PeerOptions &Options) {
  Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
  Peers = emu::PlatformPeers::Install(Machine, Options);
  HalHostConnect(Machine.Bus().HostTable());
  StartServiceSteps(Machine.SystemTable());
  ImageHandle = MakeImageHandle(EfiBootServicesCode);
}

PlatformTestMachine::~PlatformTestMachine() { HalHostConnect(nullptr); }

// The handles made here share the one record in LoadedImage. A second call rewrites it, so an
// earlier handle then describes the new code type as well.
EFI_HANDLE PlatformTestMachine::MakeImageHandle(EFI_MEMORY_TYPE CodeType) {
  return InstallImageHandle(Machine, CodeType, &LoadedImage);
}

}  // namespace platformtest
