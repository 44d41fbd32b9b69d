// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update file on the screen: the "Invalid File!" box, deleting the file
// variables after a refusal, and the update's identity block. Which file is
// acceptable and what identity it carries is the UpdateFile library's.
#pragma once

#include "Uefi/UefiTables.h"

// Waits for any key. EFI_OUT_OF_RESOURCES (nothing shown) without its blank line.
EFI_STATUS ShowInvalidFileDialog(VOID);

// Deletes BiosUpdateFileName and BiosUpdateFilePath; results not examined.
VOID DeleteUpdateFileVariables(VOID);

// The identity of the image loaded (GetUpdateIdentity) in the update's block.
// EFI_NOT_FOUND (nothing printed) without an image or without a BVDT in it.
// The identity is remembered until ForgetUpgradeInfo, which every selection
// attempt and every new call of the screen makes before the image can change.
EFI_STATUS DrawUpgradeInfo(const VOID *Image, UINTN Size);
VOID ForgetUpgradeInfo(VOID);
