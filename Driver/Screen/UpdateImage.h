// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update file: finding the EFI application in the delivered buffer, the
// "Invalid File!" box, deleting the file variables after a refusal, and the
// update's identity block.
#pragma once

#include "Uefi/UefiTables.h"

// Looks for the first offset that starts a PE/COFF EFI application ("MZ",
// e_lfanew to "PE\0\0", PE32 or PE32+ magic, subsystem 10), every header field
// inside the buffer. EFI_SUCCESS with *Buffer and *Size narrowed to the image,
// or EFI_NOT_FOUND with both untouched (also for an empty or null buffer).
EFI_STATUS ValidateUpdateImage(VOID **Buffer, UINTN *Size);

// Waits for any key. EFI_OUT_OF_RESOURCES (nothing shown) without its blank line.
EFI_STATUS ShowInvalidFileDialog(VOID);

// Deletes BiosUpdateFileName and BiosUpdateFilePath; results not examined.
VOID DeleteUpdateFileVariables(VOID);

// Product name and BIOS version of the loaded image's first "$BVDT$", each
// shown within 31 characters and read within the image. EFI_NOT_FOUND (nothing
// printed) without an image or without a BVDT in it. Where the table lies is
// remembered for the loaded image until ForgetUpgradeInfo, which every
// selection attempt and every new call of the screen makes.
EFI_STATUS DrawUpgradeInfo(VOID);
VOID ForgetUpgradeInfo(VOID);
