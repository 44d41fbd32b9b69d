// SPDX-License-Identifier: BSD-2-Clause-Patent
// The interrupt-flag bracket and the read-OR-write of one I/O byte that the
// PCI configuration access is built from (on top of the hardware-access layer).
#pragma once

#include "HardwareAccess.h"

// The interrupt state before the call; interrupts are off afterwards.
BOOLEAN SuspendInterrupts(VOID);
// Interrupts on when State is non-zero, else off; returns State.
BOOLEAN ResumeInterrupts(BOOLEAN State);
// An 8-bit read of Port, OR Mask, an 8-bit write back; the value written.
UINT8 OrIoPort8(UINTN Port, UINT8 Mask);
