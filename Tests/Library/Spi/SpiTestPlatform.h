// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine with what the SPI layer and the flash probes touch: the platform
// libraries' test machine (LPC bridge with the root-complex base and BIOS
// control, PCD database, status codes, DXE services, pointer conversion)
// with the flash hardware fitted. The SPI layer's own state is set by its
// start-up, which every test runs before it uses the layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "PlatformTestMachine.h"
#include "Spi/FlashHardware.h"

namespace spitest {

inline constexpr uint32_t kRootComplexBase = emu::FlashHardware::kDefaultRootComplexBase;

struct SpiTestPlatform : platformtest::PlatformTestMachine {
  std::shared_ptr<emu::FlashHardware> Flash;
  emu::LpcBridge &Lpc;
  emu::PcdDatabase &Pcd;

  explicit SpiTestPlatform(const emu::PeerOptions &Options = {});
  emu::SpiController &Controller() { return Flash->Controller(); }
  // Pointer conversion started as for an image loaded as runtime code, as the
  // driver's start-up does before the SPI layer's; the index of the first
  // conversion call made after it.
  size_t StartAsRuntimeImage();
};

}  // namespace spitest
