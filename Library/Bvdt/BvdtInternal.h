// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared between the reader's files only.
#pragma once

#include "Uefi/UefiBaseType.h"

UINT8 BcdToValue(UINT8 Bcd);
