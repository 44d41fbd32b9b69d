// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated board the library-level benchmarks run on: a platform with its
// peers, the host bus routed to its devices, and the libraries' service
// tables taken from it, with no PCD protocol remembered from an earlier board.
#pragma once

#include <memory>

#include "FirmwareServices/FirmwareServices.h"
#include "HostBus.h"
#include "Pcd/PcdAccess.h"
#include "Platforms/PlatformPeers.h"

struct BenchmarkBoard {
  explicit BenchmarkBoard(const emu::PeerOptions &Options = {}) : Peers(emu::PlatformPeers::Install(Machine, Options)) {
    HalHostConnect(Machine.Bus().HostTable());
    ServiceTablesStartup(nullptr, Machine.SystemTable());
    gPcdProtocol = nullptr;
    gPiPcdProtocol = nullptr;
  }
  emu::Platform Machine;
  std::shared_ptr<emu::PlatformPeers> Peers;
};
