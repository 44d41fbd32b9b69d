// SPDX-License-Identifier: BSD-2-Clause-Patent
// Update image validation and the update's identity.
#include "UpdateFile.h"

#include "BaseMemory/BaseMemory.h"
#include "Bvdt.h"
#include "ByteSearch.h"

#define DOS_SIGNATURE_OFFSET_TO_PE 0x3C
#define PE_SIGNATURE 0x00004550U
#define PE_MACHINE_OFFSET 0x04
#define PE_OPTIONAL_MAGIC_OFFSET 0x18
#define PE_SUBSYSTEM_OFFSET 0x5C
#define PE32_MAGIC 0x010B
#define PE32_PLUS_MAGIC 0x020B
#define SUBSYSTEM_EFI_APPLICATION 10

static const UINT8 mDosSignature[] = {'M', 'Z'};

// Available = bytes from Candidate to the buffer's end, at least 2.
static BOOLEAN ReadPeHeader(const UINT8 *Candidate, UINTN Available, UPDATE_PE_HEADER *Header) {
  if (Available < DOS_SIGNATURE_OFFSET_TO_PE + sizeof(UINT32)) {
    return FALSE;
  }
  UINTN PeOffset = LoadU32(Candidate + DOS_SIGNATURE_OFFSET_TO_PE);
  // The last field read is the 16-bit subsystem; everything before it lies below.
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
  Header->PeOffset = (UINT32)PeOffset;
  Header->Machine = LoadU16(Pe + PE_MACHINE_OFFSET);
  Header->Magic = Magic;
  Header->Subsystem = LoadU16(Pe + PE_SUBSYSTEM_OFFSET);
  return TRUE;
}

BOOLEAN FindPeImage(const UINT8 *Data, UINTN Size, UINTN Start, UINTN *Offset, UPDATE_PE_HEADER *Header) {
  UINTN At = Start;
  while ((At = FindBytePattern(Data, Size, At, mDosSignature, sizeof(mDosSignature))) != BYTE_SEARCH_NOT_FOUND) {
    if (ReadPeHeader(Data + At, Size - At, Header)) {
      *Offset = At;
      return TRUE;
    }
    At++;
  }
  return FALSE;
}

EFI_STATUS ValidateUpdateImage(VOID **Buffer, UINTN *Size) {
  const UINT8 *Data = (const UINT8 *)*Buffer;
  UINTN Length = *Size;
  if (Data == NULL || Length == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Offset = 0;
  UPDATE_PE_HEADER Header;
  for (UINTN Start = 0; FindPeImage(Data, Length, Start, &Offset, &Header); Start = Offset + 1) {
    if (Header.Subsystem == SUBSYSTEM_EFI_APPLICATION) {
      *Buffer = (VOID *)(Data + Offset);
      *Size = Length - Offset;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Widens the text at Image[Offset] as the BVDT reader does, stopping at its
// terminator, at the image's end or before the text's last cell.
static VOID CopyImageText(const UINT8 *Image, UINTN ImageSize, UINTN Offset, CHAR16 *Text) {
  UINTN Count = 0;
  if (Offset < ImageSize) {
    UINTN Available = ImageSize - Offset;
    while (Count < UPDATE_IDENTITY_CHARACTERS - 1 && Count < Available && Image[Offset + Count] != 0) {
      Text[Count] = (CHAR16)(INT16)(INT8)Image[Offset + Count];
      Count++;
    }
  }
  Text[Count] = 0;
}

EFI_STATUS GetUpdateIdentity(const VOID *Image, UINTN Size, UPDATE_IDENTITY *Identity) {
  const UINT8 *Bytes = (const UINT8 *)Image;
  if (Bytes == NULL || Size == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Bvdt = FindBytePattern(Bytes, Size, 0, (const UINT8 *)BvdtSignature, BvdtSignatureLength);
  if (Bvdt == BYTE_SEARCH_NOT_FOUND) {
    return EFI_NOT_FOUND;
  }
  // Bvdt + 39 cannot overflow: Bvdt lies inside a buffer in memory.
  CopyImageText(Bytes, Size, Bvdt + BvdtBiosVersionOffset, Identity->BiosVersion);
  CopyImageText(Bytes, Size, Bvdt + BvdtProductNameOffset, Identity->ProductName);
  Identity->BvdtOffset = Bvdt;
  return EFI_SUCCESS;
}
