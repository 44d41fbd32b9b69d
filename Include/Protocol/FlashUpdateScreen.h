// SPDX-License-Identifier: BSD-2-Clause-Patent
// FLASH_UPDATE_SCREEN_PROTOCOL: the one service this driver offers.
//
// RunUpdateScreen owns ConIn and ConOut while it runs and returns
//   EFI_SUCCESS   after the user confirmed: *ImageBuffer is the image's "MZ"
//                 header inside the pool buffer UPDATE_FILE_SELECT_PROTOCOL
//                 delivered, and always that buffer's start: an image found
//                 behind other data has been moved to the start, so
//                 FreePool(*ImageBuffer) gives the whole buffer back (the
//                 bytes past *ImageSize are left-overs). *ImageSize is the
//                 bytes from the header to the end of the delivered data;
//                 *OptionText a 42-byte boot-services pool buffer with 0 to
//                 20 characters. Both buffers now belong to the caller;
//   EFI_NOT_FOUND after Cancel (nothing written, nothing held), or the status
//                 of locating UPDATE_FILE_SELECT_PROTOCOL when it is absent;
//   EFI_OUT_OF_RESOURCES when the option buffer cannot be had at the start:
//                 nothing drawn, the console untouched, nothing held.
// Nothing is written through the out-parameters unless the result is
// EFI_SUCCESS. One call at a time.
#pragma once

#include "Uefi/UefiTables.h"

typedef EFI_STATUS(EFIAPI *RUN_UPDATE_SCREEN)(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText);

typedef struct {
  RUN_UPDATE_SCREEN RunUpdateScreen;
} FLASH_UPDATE_SCREEN_PROTOCOL;
static_assert(sizeof(FLASH_UPDATE_SCREEN_PROTOCOL) == 8, "one member, no revision");

inline constexpr EFI_GUID gFlashUpdateScreenProtocolGuid = {
    0xB6EB663C, 0x30B5, 0x450D, {0xAE, 0x57, 0xD3, 0x69, 0x74, 0xD4, 0x1F, 0x4D}};
