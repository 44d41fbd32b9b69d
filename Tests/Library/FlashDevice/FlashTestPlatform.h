// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI test machine with the flash-device library, the boot script and the
// SPI layer started as the driver's start-up starts them.
#pragma once

#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceRecords.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/Spi.h"
#include "SpiTestPlatform.h"

namespace flashtest {

struct FlashTestPlatform : spitest::SpiTestPlatform {
  explicit FlashTestPlatform(const emu::PeerOptions &Options = {}) : SpiTestPlatform(Options) {
    RegisterCurrentFlashDevice();
    BootScriptStartup(nullptr, Machine.SystemTable());
    SpiStartup();
    Controller().ClearTrace();
    Lpc.ClearLog();
    Pcd.ClearCalls();
  }
};

}  // namespace flashtest
