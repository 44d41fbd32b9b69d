// SPDX-License-Identifier: BSD-2-Clause-Patent
// Update image validation, the refusal box, the file variables' deletion and
// the update's identity. Every offset read from the file is checked against
// the buffer before it is followed.
#include "UpdateImage.h"

#include "Bvdt/BvdtReader.h"
#include "BaseMemory/BaseMemory.h"
#include "ByteSearch.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"

#define DOS_SIGNATURE_OFFSET_TO_PE 0x3C
#define PE_SIGNATURE 0x00004550U
#define PE_OPTIONAL_MAGIC_OFFSET 0x18
#define PE_SUBSYSTEM_OFFSET 0x5C
#define PE32_MAGIC 0x010B
#define PE32_PLUS_MAGIC 0x020B
#define SUBSYSTEM_EFI_APPLICATION 10


static const UINT8 mDosSignature[] = {'M', 'Z'};

// Available = bytes from Candidate to the buffer's end, at least 2.
static BOOLEAN IsEfiApplicationAt(const UINT8 *Candidate, UINTN Available) {
  if (Available < DOS_SIGNATURE_OFFSET_TO_PE + sizeof(UINT32)) {
    return FALSE;
  }
  UINTN PeOffset = LoadU32(Candidate + DOS_SIGNATURE_OFFSET_TO_PE);
  // The last field tested is the 16-bit subsystem; everything before it lies below.
  if (PeOffset > Available || Available - PeOffset < PE_SUBSYSTEM_OFFSET + sizeof(UINT16)) {
    return FALSE;
  }
  const UINT8 *Pe = Candidate + PeOffset;
  if (LoadU32(Pe) != PE_SIGNATURE) {
    return FALSE;
  }
  UINT16 Magic = LoadU16(Pe + PE_OPTIONAL_MAGIC_OFFSET);
  if (Magic != PE32_MAGIC && Magic != PE32_PLUS_MAGIC) {
    return FALSE;
  }
  return LoadU16(Pe + PE_SUBSYSTEM_OFFSET) == SUBSYSTEM_EFI_APPLICATION;
}

EFI_STATUS ValidateUpdateImage(VOID **Buffer, UINTN *Size) {
  const UINT8 *Data = (const UINT8 *)*Buffer;
  UINTN Length = *Size;
  if (Data == NULL || Length == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Offset = 0;
  while ((Offset = FindBytePattern(Data, Length, Offset, mDosSignature, sizeof(mDosSignature))) !=
         BYTE_SEARCH_NOT_FOUND) {
    if (IsEfiApplicationAt(Data + Offset, Length - Offset)) {
      *Buffer = (VOID *)(Data + Offset);
      *Size = Length - Offset;
      return EFI_SUCCESS;
    }
    Offset++;
  }
  return EFI_NOT_FOUND;
}

#define INVALID_TEXT_LENGTH 13  // "Invalid File!"

EFI_STATUS ShowInvalidFileDialog(VOID) {
  const UINTN N = INVALID_TEXT_LENGTH;
  CHAR16 *Blank = (CHAR16 *)PoolAllocZeroed(4 * N + 12);
  if (Blank == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UpdateScreenGeometry();
  UINTN Cx = gScreenGeometry.CenterColumn;
  UINTN Ry = gScreenGeometry.CenterRow;
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_DIALOG);
  ScreenPutBox(Cx - N - 2, Ry - 4, Cx + N + 2, Ry + 1, Blank);
  ScreenPutText(Cx - N / 2, Ry - 2, u"Invalid File!");

  WaitForKeyStroke();

  SetScreenAttribute(Saved);
  PoolFree(Blank);
  return EFI_SUCCESS;
}

VOID DeleteUpdateFileVariables(VOID) {
  gRuntimeServices->SetVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, &gBiosUpdateVariableGuid,
                                BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, NULL);
  gRuntimeServices->SetVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, &gBiosUpdateVariableGuid,
                                BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, NULL);
}

// Widens the text at Image[Offset] as the BVDT reader does, stopping at its
// terminator, at the image's end or after Capacity - 1 characters.
static VOID CopyImageText(const UINT8 *Image, UINTN ImageSize, UINTN Offset, CHAR16 *Text, UINTN Capacity) {
  UINTN Count = 0;
  if (Offset < ImageSize) {
    UINTN Available = ImageSize - Offset;
    while (Count < Capacity - 1 && Count < Available && Image[Offset + Count] != 0) {
      Text[Count] = (CHAR16)(INT16)(INT8)Image[Offset + Count];
      Count++;
    }
  }
  Text[Count] = 0;
}

// Where the loaded image's first "$BVDT$" lies. The screen owns the image
// and nothing writes it while it is loaded, so a redraw need not search a
// large update again; every selection attempt forgets the answer.
static struct {
  BOOLEAN Known;
  const VOID *Image;
  UINTN Size;
  UINTN Offset;
} mBvdtSearch;

VOID ForgetUpgradeInfo(VOID) { mBvdtSearch.Known = FALSE; }

static UINTN FindImageBvdt(const UINT8 *Image, UINTN ImageSize) {
  if (!mBvdtSearch.Known || mBvdtSearch.Image != Image || mBvdtSearch.Size != ImageSize) {
    mBvdtSearch.Offset = FindBytePattern(Image, ImageSize, 0, (const UINT8 *)BvdtSignature, BvdtSignatureLength);
    mBvdtSearch.Image = Image;
    mBvdtSearch.Size = ImageSize;
    mBvdtSearch.Known = TRUE;
  }
  return mBvdtSearch.Offset;
}

EFI_STATUS DrawUpgradeInfo(VOID) {
  const UINT8 *Image = (const UINT8 *)gScreenState.UpdateImage;
  UINTN ImageSize = gScreenState.UpdateImageSize;
  if (Image == NULL || ImageSize == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Bvdt = FindImageBvdt(Image, ImageSize);
  if (Bvdt == BYTE_SEARCH_NOT_FOUND) {
    return EFI_NOT_FOUND;
  }
  CHAR16 Version[SCREEN_IDENTITY_CHARACTERS];
  CHAR16 Product[SCREEN_IDENTITY_CHARACTERS];
  // Bvdt + 39 cannot overflow: Bvdt lies inside a buffer in memory.
  CopyImageText(Image, ImageSize, Bvdt + BvdtBiosVersionOffset, Version, SCREEN_IDENTITY_CHARACTERS);
  CopyImageText(Image, ImageSize, Bvdt + BvdtProductNameOffset, Product, SCREEN_IDENTITY_CHARACTERS);

  DrawIdentity(gScreenLayout.UpgradeSystemRow, Product, Version);
  return EFI_SUCCESS;
}
