// The body of FLASH_UPDATE_SCREEN_PROTOCOL.RunUpdateScreen; contract in
// Include/Protocol/FlashUpdateScreen.h.
#pragma once

#include "Uefi/UefiSpec.h"

EFI_STATUS EFIAPI RunUpdateScreen(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText);
