// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main job's report of the driver's load-time platform work: the TSC
// frequency the configuration table holds, and the S3 boot script as it
// stands.
#pragma once

#include <string>

#include "Core/Platform.h"

// "TSC frequency: 2400303600 Hz (configuration table)" or "... none published".
std::string TscFrequencyReport(emu::Platform &Machine);
// One line per entry of the table behind the boot-script record PCD, headed by When.
std::string BootScriptReport(emu::Platform &Machine, const std::string &When);
