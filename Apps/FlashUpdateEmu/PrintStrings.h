// SPDX-License-Identifier: BSD-2-Clause-Patent
// --print-strings: every string of the driver's two package lists, as the
// emulated HII database answers for them through the HII string protocol.
#pragma once

#include "Core/Platform.h"

namespace emu {

// Prints one block per package list (in the order they were added), then
// language, string ID and text for each string that GetString returns.
void PrintDriverStrings(Platform &Machine);

}  // namespace emu
