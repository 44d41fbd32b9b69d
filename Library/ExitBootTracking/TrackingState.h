// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside exit-boot-services tracking: what it has seen, for its own tests.
#pragma once

#include "Uefi/UefiBaseType.h"

// Whether the exit-boot-services group has been signalled since the start-up.
BOOLEAN BootServicesEnded(VOID);
// Inside SMM: EFI_SMM_VARIABLE_PROTOCOL once found, else null.
VOID *SmmVariableProtocol(VOID);
