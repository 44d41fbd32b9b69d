// SPDX-License-Identifier: BSD-2-Clause-Patent
// Named variants of the emulated platform, each standing for real firmware
// that differs from our board in one way, for the tests and for the main job
// (--platform=NAME[,NAME...]). Variants combine; "default" changes nothing.
#pragma once

#include <string>
#include <vector>

#include "Core/Platform.h"

namespace emu {

struct PlatformVariant {
  const char *Name;
  const char *StandsFor;  // one line for --help
};

const std::vector<PlatformVariant> &PlatformVariants();

// Sets up the default platform as the named variants change it. False, with
// the first name not listed in *Unknown, when a name is not a variant; the
// machine is then left untouched.
bool SetUpPlatformVariants(Platform &Machine, const std::vector<std::string> &Names, std::string *Unknown = nullptr);

}  // namespace emu
