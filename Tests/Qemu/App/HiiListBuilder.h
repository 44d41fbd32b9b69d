// SPDX-License-Identifier: BSD-2-Clause-Patent
// Small HII package lists of the application's own, written block by block
// into a caller's buffer: string packages (one per language) with UCS-2,
// SCSU and skip blocks, closed by the end package.
#pragma once

#include "Uefi/UefiBaseType.h"

struct HII_LIST_BUILDER {
  UINT8 *Buffer;
  UINTN Capacity;
  UINTN Length;
  UINTN PackageStart;
};

// Starts a list with its GUID.
VOID HiiListStart(HII_LIST_BUILDER *B, UINT8 *Buffer, UINTN Capacity, const EFI_GUID *Guid);
// Starts a string package whose language name is string 1.
VOID HiiPackageStart(HII_LIST_BUILDER *B, const CHAR8 *Language);
VOID HiiPutUcs2(HII_LIST_BUILDER *B, const CHAR16 *Text);
// An 8-bit string block: each byte as it is given.
VOID HiiPutScsu(HII_LIST_BUILDER *B, const CHAR8 *Bytes);
VOID HiiPutSkip(HII_LIST_BUILDER *B, UINT16 Count);
VOID HiiPackageEnd(HII_LIST_BUILDER *B);
// Closes the list with the end package and writes its length; the length.
UINTN HiiListEnd(HII_LIST_BUILDER *B);
