// SPDX-License-Identifier: BSD-2-Clause-Patent
// Names of EFI_STATUS values for reports and test messages.
#pragma once

#include <string>

#include "Uefi/UefiBaseType.h"

namespace emu {

// "EFI_NOT_FOUND", or the value in hexadecimal when it has no name.
std::string StatusText(EFI_STATUS Status);

}  // namespace emu
