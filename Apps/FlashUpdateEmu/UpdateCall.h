// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated caller of RunUpdateScreen: locates FLASH_UPDATE_SCREEN_PROTOCOL,
// runs the screen, reports what it received, and gives the two handed-over
// buffers back as the caller's own.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Platform.h"

namespace fus {

struct UpdateOutcome {
  EFI_STATUS Status = EFI_NOT_FOUND;
  bool ProtocolFound = false;
  // After EFI_SUCCESS: where the image starts in the delivered file, its size, the option text.
  uint64_t ImageOffset = 0;
  uint64_t ImageSize = 0;
  std::u16string Option;
};

UpdateOutcome CallUpdateScreen(emu::Platform &Machine);
// One line per fact, for people and scripts.
std::string DescribeOutcome(const UpdateOutcome &Outcome);

}  // namespace fus
