// SPDX-License-Identifier: BSD-2-Clause-Patent
// The warning box before an update is handed over: Y or N.
#pragma once

#include "Uefi/UefiTables.h"

// EFI_SUCCESS on Y/y, EFI_NOT_READY on N/n (every other key is dropped), or
// EFI_OUT_OF_RESOURCES when its blank line cannot be had (nothing drawn, no
// key read). The box is left on the screen.
EFI_STATUS ConfirmUpdate(VOID);
