// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated board the library-level benchmarks run on: a platform with its
// peers, the host bus routed to its devices, and the start-up chain's service
// steps run on it, so no status-code or PCD protocol is remembered from an
// earlier board.
#pragma once

#include <memory>

#include "HostBus.h"
#include "Platforms/PlatformPeers.h"
#include "ServiceSteps.h"

struct BenchmarkBoard {
  explicit BenchmarkBoard(const emu::PeerOptions &Options = {}) : Peers(emu::PlatformPeers::Install(Machine, Options)) {
    HalHostConnect(Machine.Bus().HostTable());
    StartServiceSteps(Machine.SystemTable());
  }
  emu::Platform Machine;
  std::shared_ptr<emu::PlatformPeers> Peers;
};
