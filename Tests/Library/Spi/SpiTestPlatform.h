// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine with what the SPI layer and the flash probes touch: the platform
// peers (LPC bridge with the root-complex base and BIOS control, PCD database,
// status codes, DXE services) and the flash hardware; and the driver
// libraries' module globals reset, since one test binary runs many tests
// against fresh platforms.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Platform.h"
#include "Platforms/PlatformPeers.h"
#include "Spi/FlashHardware.h"

namespace spitest {

inline constexpr uint32_t kRootComplexBase = emu::FlashHardware::kDefaultRootComplexBase;
inline constexpr uint64_t kSpiBase = (uint64_t)kRootComplexBase + 0x3800;

struct SpiTestPlatform {
  emu::Platform Machine;
  std::shared_ptr<emu::PlatformPeers> Peers;
  std::shared_ptr<emu::FlashHardware> Flash;
  emu::LpcBridge &Lpc;
  emu::PcdDatabase &Pcd;

  explicit SpiTestPlatform(const emu::PeerOptions &Options = {});
  emu::SpiController &Controller() { return Flash->Controller(); }
};

// The globals of the SPI layer and the libraries under it as a fresh image
// has them, with the service tables of Machine.
void ResetDriverGlobals(emu::Platform &Machine);

}  // namespace spitest
