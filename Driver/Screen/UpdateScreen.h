// SPDX-License-Identifier: BSD-2-Clause-Patent
// The body of FLASH_UPDATE_SCREEN_PROTOCOL.RunUpdateScreen; contract in
// Include/Protocol/FlashUpdateScreen.h.
#pragma once

#include "FocusTable.h"
#include "Uefi/UefiTables.h"

EFI_STATUS EFIAPI RunUpdateScreen(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText);

// The loop's full redraw: window, both identity blocks, every control without
// focus, then the focused one with it. Needs the state of a running call.
VOID RedrawScreen(SCREEN_FOCUS Focus);
