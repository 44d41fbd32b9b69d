// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform-side peers of the driver's load-time work, assembled on one
// machine: the chipset (clock, processor, LPC bridge, ACPI timer), the PCD
// database, SMM with its lock-box handler, the status-code and
// pointer-conversion protocols, and the DXE services and HOB list tables.
// The device bus callbacks own the set, so it lives as long as the platform;
// Of() finds it again through the platform.
#pragma once

#include <cstdint>
#include <memory>

#include "Chipset/AcpiPmTimer.h"
#include "Chipset/EmulatedClock.h"
#include "Chipset/LpcBridge.h"
#include "Chipset/Processor.h"
#include "Core/Platform.h"
#include "Firmware/DxeServicesTable.h"
#include "Firmware/PointerConversionRecorder.h"
#include "Firmware/StatusCodeRecorder.h"
#include "Pcd/PcdDatabase.h"
#include "Smm/LockBoxHandler.h"
#include "Smm/SmmEnvironment.h"

namespace emu {

struct PeerOptions {
  uint64_t TscFrequency = EmulatedClock::kDefaultTscFrequency;
  bool LpcBridgePresent = true;
  const ChipsetGeneration *Chipset = &kIch10;
  // Decoding of the ACPI I/O block as firmware left it before the driver.
  bool AcpiDecodeEnabled = false;
  uint16_t AcpiBase = 0;
  bool Pcd = true;
  bool Smm = true;  // EFI_SMM_BASE2_PROTOCOL (outside SMM) and SMM Communication
  bool StatusCode = true;
  bool PointerConversion = true;
  bool DxeServices = true;
  bool HobList = true;
};

class PlatformPeers : public std::enable_shared_from_this<PlatformPeers> {
 public:
  static std::shared_ptr<PlatformPeers> Install(Platform &Machine, const PeerOptions &Options = {});
  static std::shared_ptr<PlatformPeers> Of(Platform &Machine);

  EmulatedClock Clock;
  Processor Cpu{Clock};
  LpcBridge Lpc{Cpu};
  AcpiPmTimer PmTimer{Lpc, Clock};
  PcdDatabase Pcd;
  SmmEnvironment Smm;
  LockBoxHandler LockBoxes;
  StatusCodeRecorder StatusCodes;
  PointerConversionRecorder PointerConversion;
  DxeServicesTable DxeServices;
  HobList Hobs;

  // The tokens of the boot-script record's space: those OVMF holds, then the record's two as
  // the platform's PCD driver defines them (value 0).
  void DefineBootScriptTokens();
  // What the platform does when it is about to lock SMRAM.
  EFI_STATUS InstallDxeSmmReadyToLock(Platform &Machine);
  EFI_STATUS InstallSmmReadyToLock();

 private:
  PlatformPeers() = default;
  PeerLink<PlatformPeers> mLink{*this};
};

}  // namespace emu
