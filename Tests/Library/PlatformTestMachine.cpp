// SPDX-License-Identifier: BSD-2-Clause-Patent
// Set-up of the platform libraries' test machine.
#include "PlatformTestMachine.h"

#include "FirmwareServices/FirmwareServices.h"
#include "HostBus.h"
#include "Pcd/PcdAccess.h"
#include "StatusCodeReport/StatusCodeReport.h"

namespace platformtest {

// Builds the emulated machine in steps: the problem handler comes first, so that problems reported
// during the later steps already count as test failures, then the peers, the connection to the
// bus, the service tables and a boot-service image handle.
PlatformTestMachine::PlatformTestMachine(const emu::PeerOptions &Options) {
  Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
  Peers = emu::PlatformPeers::Install(Machine, Options);
  HalHostConnect(Machine.Bus().HostTable());
  StartServiceTables(Machine);
  ImageHandle = MakeImageHandle(EfiBootServicesCode);
}

PlatformTestMachine::~PlatformTestMachine() { HalHostConnect(nullptr); }

// The handles made here share the one record in LoadedImage. A second call rewrites it, so an
// earlier handle then describes the new code type as well.
EFI_HANDLE PlatformTestMachine::MakeImageHandle(EFI_MEMORY_TYPE CodeType) {
  return InstallImageHandle(Machine, CodeType, &LoadedImage);
}

void StartServiceTables(emu::Platform &Machine) {
  ServiceTablesStartup(nullptr, Machine.SystemTable());
  RuntimeServicesStartup(nullptr, Machine.SystemTable());
  StatusCodeStartup(nullptr, Machine.SystemTable());
  PcdAccessStartup(nullptr, Machine.SystemTable());
  DxeServicesStartup(nullptr, Machine.SystemTable());
}

}  // namespace platformtest
