// SPDX-License-Identifier: BSD-2-Clause-Patent
// The machine the main job and the driver-level tests run on: the core
// platform plus the default set-up of every device and firmware model. Each
// model adds its own line to SetUpDefaultPlatform.
#pragma once

#include "Core/Platform.h"
#include "Platforms/PlatformPeers.h"

namespace emu {

// Options: the platform peers to install (all of them by default).
void SetUpDefaultPlatform(Platform &Machine, const PeerOptions &Options = {});

}  // namespace emu
