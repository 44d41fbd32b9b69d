// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HiiListBuilder.h"

namespace {

VOID Put8(HII_LIST_BUILDER *B, UINT8 V) {
  if (B->Length < B->Capacity) {
    B->Buffer[B->Length++] = V;
  }
}
VOID Put16(HII_LIST_BUILDER *B, UINT16 V) {
  Put8(B, (UINT8)V);
  Put8(B, (UINT8)(V >> 8));
}
VOID Put32(HII_LIST_BUILDER *B, UINT32 V) {
  Put16(B, (UINT16)V);
  Put16(B, (UINT16)(V >> 16));
}
VOID Patch32(HII_LIST_BUILDER *B, UINTN At, UINT32 V) {
  for (UINTN I = 0; I < 4 && At + I < B->Capacity; I++) {
    B->Buffer[At + I] = (UINT8)(V >> (8 * I));
  }
}

}  // namespace

VOID HiiListStart(HII_LIST_BUILDER *B, UINT8 *Buffer, UINTN Capacity, const EFI_GUID *Guid) {
  *B = {Buffer, Capacity, 0, 0};
  const UINT8 *G = (const UINT8 *)Guid;
  for (UINTN I = 0; I < 16; I++) {
    Put8(B, G[I]);
  }
  Put32(B, 0);
}

VOID HiiPackageStart(HII_LIST_BUILDER *B, const CHAR8 *Language) {
  B->PackageStart = B->Length;
  Put32(B, 0);
  UINTN LanguageLength = 0;
  while (Language[LanguageLength] != 0) {
    LanguageLength++;
  }
  // Header, HdrSize, StringInfoOffset, LanguageWindow, LanguageName, Language.
  UINT32 HeaderSize = (UINT32)(4 + 4 + 4 + 32 + 2 + LanguageLength + 1);
  Put32(B, HeaderSize);
  Put32(B, HeaderSize);
  for (UINTN I = 0; I < 16; I++) {
    Put16(B, 0);
  }
  Put16(B, 1);
  for (UINTN I = 0; I <= LanguageLength; I++) {
    Put8(B, (UINT8)Language[I]);
  }
}

VOID HiiPutUcs2(HII_LIST_BUILDER *B, const CHAR16 *Text) {
  Put8(B, 0x14);
  for (; *Text != 0; Text++) {
    Put16(B, *Text);
  }
  Put16(B, 0);
}

VOID HiiPutScsu(HII_LIST_BUILDER *B, const CHAR8 *Bytes) {
  Put8(B, 0x10);
  for (; *Bytes != 0; Bytes++) {
    Put8(B, (UINT8)*Bytes);
  }
  Put8(B, 0);
}

VOID HiiPutSkip(HII_LIST_BUILDER *B, UINT16 Count) {
  Put8(B, 0x21);
  Put16(B, Count);
}

VOID HiiPackageEnd(HII_LIST_BUILDER *B) {
  Put8(B, 0x00);
  Patch32(B, B->PackageStart, (UINT32)(B->Length - B->PackageStart) | (0x04U << 24));
}

UINTN HiiListEnd(HII_LIST_BUILDER *B) {
  Put32(B, 4U | (0xDFU << 24));
  Patch32(B, 16, (UINT32)B->Length);
  return B->Length;
}
