// SPDX-License-Identifier: BSD-2-Clause-Patent
// A scripted order of platform events (--sequence): load, unload, screen,
// ready-to-lock, exit-boot-services, each reported with its status; with
// --print-boot-script the script after every step that changed it and the
// lock boxes after ready-to-lock.
#pragma once

#include <functional>

#include "Core/Platform.h"
#include "Options.h"

// Runs Options.Sequence (names checked when parsed) on Machine. Screen runs
// RunUpdateScreen as the default run does and gives its status. Returns the
// exit status: 0 when every step's status was EFI_SUCCESS, 1 otherwise.
int RunSequence(emu::Platform &Machine, const MainOptions &Options, const std::function<EFI_STATUS()> &Screen);
