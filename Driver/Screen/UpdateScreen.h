// SPDX-License-Identifier: BSD-2-Clause-Patent
// The body of FLASH_UPDATE_SCREEN_PROTOCOL.RunUpdateScreen; contract in
// Include/Protocol/FlashUpdateScreen.h.
#pragma once

#include "FocusTable.h"
#include "Uefi/UefiTables.h"

EFI_STATUS EFIAPI RunUpdateScreen(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText);

// What RunUpdateScreen is made of, in the order it uses them.

// A fresh call's state: no image, Option (OPTION_BUFFER_BYTES) the empty
// option text, the first key still to open the selection.
VOID StartScreenCall(CHAR16 *Option);

// The loop's full redraw: window, both identity blocks, every control without
// focus, then the focused one with it. Needs StartScreenCall first.
VOID RedrawScreen(SCREEN_FOCUS Focus);

// A selection that delivered Buffer (Size bytes): a buffer other than the one
// held replaces it, and the held one is freed; an EFI application in it is
// kept as the image, otherwise the image is let go, the "Invalid File!" box
// waits for a key and the file variables are deleted. The option text is
// emptied either way. Returns the focus afterwards.
SCREEN_FOCUS TakeSelectedFile(VOID *Buffer, UINTN Size, SCREEN_FOCUS Focus);
