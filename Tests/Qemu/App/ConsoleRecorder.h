// SPDX-License-Identifier: BSD-2-Clause-Patent
// Wraps the firmware's ConOut and ConIn for the time the driver owns them.
// Output calls pass through to the real console and are also applied to a
// grid of cells (character, attribute) as UEFI defines them, so the screen
// the driver drew can be checked cell by cell; where the real console's cursor
// ends up elsewhere than the definition says, that is counted. Key reads pass
// through too; each key that arrives, and each time the driver starts waiting
// for the next one (with the grid as it then stands), is told on the side
// channel, which is how the harness paces its typing.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"

typedef struct {
  UINTN Columns;
  UINTN Rows;
  UINTN CursorMismatches;  // real cursor not where the definition puts it
  UINTN OutputCalls;
  UINTN KeysDelivered;
  EFI_INPUT_KEY Keys[64];  // as they arrived from the firmware
} CONSOLE_RECORD;

// Installs the wrappers into the system table (and recomputes its CRC).
VOID StartConsoleRecorder(VOID);
// Puts the firmware's consoles back.
VOID StopConsoleRecorder(VOID);
const CONSOLE_RECORD *ConsoleRecord(VOID);
CHAR16 RecordedChar(UINTN Column, UINTN Row);
UINT8 RecordedAttribute(UINTN Column, UINTN Row);
// Sends the whole grid on the side channel: "GRID w h", h text lines, h lines of attribute hex, "END".
VOID SendGrid(VOID);
