// SPDX-License-Identifier: BSD-2-Clause-Patent
// Connects the emulated console to the real terminal: every time the firmware
// polls ConIn, the console is drawn and one terminal key is read.
#pragma once

#include "Core/Platform.h"
#include "Terminal.h"

namespace fus {

ConsoleSnapshot SnapshotOf(const emu::TextConsole &Console);
// Installs the key source; when the terminal's input ends the program ends with status 3.
void FeedKeysFromTerminal(emu::Platform &Machine);

}  // namespace fus
