// SPDX-License-Identifier: BSD-2-Clause-Patent
// Key names of the main job's --keys option, turned into console keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Protocol/SimpleTextIn.h"

namespace fus {

// "TAB,ENTER,a,BS": TAB, ENTER, ESC, BS, UP, DOWN, LEFT, RIGHT, SPACE or one
// printable ASCII character per item. On a bad item: nullopt and *Error says which.
std::optional<std::vector<EFI_INPUT_KEY>> ParseKeyList(const std::string &List, std::string *Error);

}  // namespace fus
