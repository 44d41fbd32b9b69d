// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration table whose pointer addresses one UINT64: the time-stamp
// counter's frequency in hertz. The first module that finds none measures
// and installs it.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gTscFrequencyTableGuid = {
    0xDBA6A7E3, 0xBB57, 0x4BE7, {0x8A, 0xF8, 0xD5, 0x78, 0xDB, 0x7E, 0x56, 0x87}};
