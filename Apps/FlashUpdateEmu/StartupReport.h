// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main job's start-up report: whether the protocol is there, what the
// driver published (TSC table, flash part), one line for each piece of
// load-time work it could not do on this platform, and the memory left
// allocated at a given point.
#pragma once

#include <string>
#include <vector>

#include "Core/Platform.h"
#include "Options.h"

// "present" or "absent".
const char *ProtocolPresence(emu::Platform &Machine);
// Each line "could not: ...", naming the work and why.
std::vector<std::string> DegradationReport(emu::Platform &Machine);
// The lines printed after a load, the load's own status line excepted.
void PrintStartupReport(emu::Platform &Machine, const MainOptions &Options);
// "memory still allocated <When>: ..." with one line per allocation.
void PrintMemoryReport(emu::Platform &Machine, const char *When);
