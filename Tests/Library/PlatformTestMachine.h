// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine for the platform libraries' tests: the emulated core with the
// platform peers (chipset, PCD, SMM, lock boxes, status codes, pointer
// conversion, DXE services), the driver's hardware layer connected to its
// bus, and the libraries' module globals as a freshly loaded image has them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Platform.h"
#include "Platforms/PlatformPeers.h"

namespace platformtest {

struct PlatformTestMachine {
  explicit PlatformTestMachine(const emu::PeerOptions &Options = {});

  // A handle carrying EFI_LOADED_IMAGE_PROTOCOL with the given code type.
  EFI_HANDLE MakeImageHandle(EFI_MEMORY_TYPE CodeType);

  emu::Platform Machine;
  std::shared_ptr<emu::PlatformPeers> Peers;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage{};
};

// Every module global of the platform libraries back at its load-time value,
// with the service tables of Machine.
void ResetPlatformGlobals(emu::Platform &Machine);

}  // namespace platformtest
