// SPDX-License-Identifier: BSD-2-Clause-Patent
// Interrupt bracket and I/O read-OR-write.
#include "CpuControl.h"

// Returning the earlier state lets brackets nest: an inner resume given FALSE keeps interrupts off
// until the outer one restores its own state.
BOOLEAN SuspendInterrupts(VOID) {
  BOOLEAN State = InterruptsEnabled();
  DisableInterrupts();
  return State;
}

BOOLEAN ResumeInterrupts(BOOLEAN State) {
  if (State) {
    EnableInterrupts();
  } else {
    DisableInterrupts();
  }
  return State;
}

UINT8 OrIoPort8(UINTN Port, UINT8 Mask) { return WriteIoPort8(Port, (UINT8)(ReadIoPort8(Port) | Mask)); }
