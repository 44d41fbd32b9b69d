// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated board the library-level benchmarks run on: a platform with its
// peers, the host bus routed to its devices, and the libraries' service
// tables taken from it, with no status-code or PCD protocol remembered from an
// earlier board (their start-ups forget them).
#pragma once

#include <memory>

#include "FirmwareServices/FirmwareServices.h"
#include "HostBus.h"
#include "Pcd/PcdAccess.h"
#include "Platforms/PlatformPeers.h"
#include "StatusCodeReport/StatusCodeReport.h"

struct BenchmarkBoard {
  explicit BenchmarkBoard(const emu::PeerOptions &Options = {}) : Peers(emu::PlatformPeers::Install(Machine, Options)) {
    HalHostConnect(Machine.Bus().HostTable());
    ServiceTablesStartup(nullptr, Machine.SystemTable());
    StatusCodeStartup(nullptr, Machine.SystemTable());
    PcdAccessStartup(nullptr, Machine.SystemTable());
  }
  emu::Platform Machine;
  std::shared_ptr<emu::PlatformPeers> Peers;
};
