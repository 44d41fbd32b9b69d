// SPDX-License-Identifier: BSD-2-Clause-Patent
// The default board with its flash hardware for the flash-detection fuzzers:
// one per process, the driver's services, the flash-device library, the boot
// script and SPI set up as at load. The boot script is locked first, so the
// probes' recordings do not pile up over millions of inputs.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "FirmwareServices/FirmwareServices.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceRecords.h"
#include "FuzzPlatform.h"
#include "HostBus.h"
#include "Platforms/DefaultPlatform.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "S3BootScript/S3BootScript.h"
#include "ServiceSteps.h"
#include "Spi/Spi.h"

inline emu::Platform &FlashFuzzBoard() {
  static emu::Platform *Machine = [] {
    emu::Platform *M = NewFuzzPlatform();
    emu::SetUpDefaultPlatform(*M);
    HalHostConnect(M->Bus().HostTable());
    StartServiceSteps(M->SystemTable());
    RegisterCurrentFlashDevice();
    BootScriptStartup(nullptr, M->SystemTable());
    SpiStartup();
    EFI_HANDLE Handle = nullptr;
    M->Protocols().Install(&Handle, &gEfiDxeSmmReadyToLockProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
    return M;
  }();
  return *Machine;
}
