// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whole-file reads and writes on the volume the application was loaded from.
#pragma once

#include "Uefi/UefiBaseType.h"

// On success *Buffer is boot-services pool holding the file; the caller frees it.
EFI_STATUS ReadVolumeFile(const CHAR16 *Path, VOID **Buffer, UINTN *Size);
// Creates or replaces the file.
EFI_STATUS WriteVolumeFile(const CHAR16 *Path, const VOID *Buffer, UINTN Size);
