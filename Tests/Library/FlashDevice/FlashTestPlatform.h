// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI test machine with the flash-device and PCD globals reset as well,
// and the boot script and SPI layer started as the chain starts them.
#pragma once

#include "FlashDevice/FlashDevice.h"
#include "Library/Spi/SpiTestPlatform.h"
#include "Pcd/PcdAccess.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/Spi.h"

namespace flashtest {

struct FlashTestPlatform : spitest::SpiTestPlatform {
  FlashTestPlatform() {
    gPcdProtocol = nullptr;
    gPiPcdProtocol = nullptr;
    gCurrentFlashDevice = nullptr;
    gSpiFlashState = {};
    BootScriptStartup(nullptr, Machine.SystemTable());
    SpiStartup();
    Controller().ClearTrace();
    Lpc.ClearLog();
    Pcd.ClearCalls();
  }
};

}  // namespace flashtest
