// SPDX-License-Identifier: BSD-2-Clause-Patent
// Set-up of the SPI test machine and the reset of the driver libraries' globals.
#include "SpiTestPlatform.h"

#include "FirmwareServices/FirmwareServices.h"
#include "HostBus.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "Spi/Spi.h"
#include "StatusCodeReport/StatusCodeReport.h"

namespace spitest {

namespace {
emu::Platform &Prepared(emu::Platform &Machine) {
  Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << "platform problem: " << Message; });
  return Machine;
}
}  // namespace

SpiTestPlatform::SpiTestPlatform(const emu::PeerOptions &Options)
    : Peers(emu::PlatformPeers::Install(Prepared(Machine), Options)), Lpc(Peers->Lpc), Pcd(Peers->Pcd) {
  Lpc.SetRootComplexBase(kRootComplexBase | 1);
  Flash = emu::FlashHardware::Install(Machine);
  HalHostConnect(emu::DeviceBus::HostTable());
  ResetDriverGlobals(Machine);
}

void ResetDriverGlobals(emu::Platform &Machine) {
  ServiceTablesStartup(nullptr, Machine.SystemTable());
  RuntimeServicesStartup(nullptr, Machine.SystemTable());
  DxeServicesStartup(nullptr, Machine.SystemTable());
  gStatusCodeProtocol = nullptr;
  gPointerConversion = nullptr;
  gIsRuntimeImage = 0;
  gSpiBase = 0;
  gFlashBase = 0;
  gExitBootServicesEvent = nullptr;
  gAfterExitBootServices = 0;
  gSmmSystemTable = nullptr;
  gSmmServiceProtocol = nullptr;
  gSmmServiceProtocolFound = 0;
}

}  // namespace spitest
