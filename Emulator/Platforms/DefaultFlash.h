// SPDX-License-Identifier: BSD-2-Clause-Patent
// The default flash hardware of the emulated board: the root-complex block at
// 0x4E000000 (reported in LPC register 0xF0, enabled, where the bridge's
// generation has the register) with the SPI controller, a
// W25Q64FV with a valid descriptor behind it, and every built-in part
// described among the PCD candidates (remembered token 0).
#pragma once

#include <string>

#include "Core/Platform.h"

namespace emu {

inline constexpr const char *kDefaultFlashPartName = "W25Q64FV";

// After the platform peers are installed.
void SetUpDefaultFlash(Platform &Machine);
// Fits another built-in part in place of the default; false for an unknown name.
bool FitFlashPart(Platform &Machine, const std::string &Name);

}  // namespace emu
