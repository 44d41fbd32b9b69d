// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine for the platform libraries' tests: the emulated core with the
// platform peers (chipset, PCD, SMM, lock boxes, status codes, pointer
// conversion, DXE services), the driver's hardware layer connected to its
// bus, and the start-up chain's service steps run (ServiceSteps.h).
// Each library's own state is set by its start-up, which a test runs as the
// start-up chain does, the start-ups it relies on first.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Core/Platform.h"
#include "Platforms/PlatformPeers.h"
#include "Protocol/LoadedImage.h"

namespace platformtest {

// A handle carrying *Record as its EFI_LOADED_IMAGE_PROTOCOL, with code of
// the given type, as firmware gives a loaded image: PointerConversionStartup
// with a handle of EfiRuntimeServicesCode sets up a runtime image. *Record
// must live as long as the handle is used.
inline EFI_HANDLE InstallImageHandle(emu::Platform &Machine, EFI_MEMORY_TYPE CodeType,
                                     EFI_LOADED_IMAGE_PROTOCOL *Record) {
  *Record = {};
  Record->Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Record->SystemTable = Machine.SystemTable();
  Record->ImageCodeType = CodeType;
  Record->ImageDataType = CodeType == EfiRuntimeServicesCode ? EfiRuntimeServicesData : EfiBootServicesData;
  EFI_HANDLE Handle = nullptr;
  Machine.BootServices()->InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, Record);
  return Handle;
}

struct PlatformTestMachine {
  explicit PlatformTestMachine(const emu::PeerOptions &Options = {});
  // Disconnects the library code from this machine's bus, so that an access
  // after the machine is gone stops at the hardware layer instead of
  // reaching a destroyed device table.
  ~PlatformTestMachine();
  PlatformTestMachine(const PlatformTestMachine &) = delete;
  PlatformTestMachine &operator=(const PlatformTestMachine &) = delete;

  // A handle carrying EFI_LOADED_IMAGE_PROTOCOL with the given code type.
  EFI_HANDLE MakeImageHandle(EFI_MEMORY_TYPE CodeType);

  emu::Platform Machine;
  std::shared_ptr<emu::PlatformPeers> Peers;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage{};
};

}  // namespace platformtest
