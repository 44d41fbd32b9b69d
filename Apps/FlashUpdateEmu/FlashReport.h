// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main job's report of flash detection: the part the driver remembered in
// PCD token 171 (name, maker, type, ID, size), and the SPI controller's trace.
#pragma once

#include <string>

#include "Core/Platform.h"

// "flash part: W25Q64FV (Winbond), type 3 (SPI), ID 0x001740EF, 8 MiB" or "flash part: none detected".
std::string FlashPartReport(emu::Platform &Machine);
// One line per SPI register access so far, in order, headed by a count.
std::string SpiTraceReport(emu::Platform &Machine);
