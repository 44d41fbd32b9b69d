// SPDX-License-Identifier: BSD-2-Clause-Patent
// --platform and --sequence of the main job: the platform variants to set up
// and a scripted order of platform events, checked when parsed.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

enum class SequenceStep { Load, Unload, Screen, ReadyToLock, ExitBootServices };

const char *SequenceStepName(SequenceStep Step);
// Null for a name that is no step.
const SequenceStep *FindSequenceStep(const std::string &Name);

// The entries for the option table.
const std::vector<OptionEntry> &PlatformOptionEntries();
