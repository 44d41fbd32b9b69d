// SPDX-License-Identifier: BSD-2-Clause-Patent
// Detection of the fitted flash part among the PCD candidates, and the reading
// of one candidate's four values into module storage.
#include "BaseMemory/BaseMemory.h"
#include "FlashDeviceCandidate.h"
#include "Pcd/Pcd.h"

static FLASH_DEVICE_CANDIDATE mCandidate;
static UINT8 mSpiTypeData[SpiTypeDataBufferSize];
static UINT8 mMappedTypeData[MappedTypeDataBufferSize];
static FLASH_DEVICE mFlashDevice;

static UINTN Smaller(UINTN A, UINTN B) { return A < B ? A : B; }

static VOID ReadName(const EFI_GUID *TokenSpace, UINTN Token, UINT8 *Name) {
  UINTN Size = GetPcdSizeEx(TokenSpace, Token);
  const VOID *Value = GetPcdPtrEx(TokenSpace, Token);
  MemZero(Name, FlashNameSize);
  if (Value != NULL) {
    MemCopy(Name, Value, Smaller(Size, FlashNameSize));
  }
}

FLASH_DEVICE_CANDIDATE *LoadFlashDeviceCandidate(UINTN *Token) {
  if (Token == NULL) {
    return NULL;
  }
  UINTN T = *Token;
  UINTN Size = GetPcdSizeEx(&gFlashDeviceInfoTokenSpaceGuid, T);
  mCandidate.Size = (UINT32)(Size + 12);
  const VOID *Value = GetPcdPtrEx(&gFlashDeviceInfoTokenSpaceGuid, T);
  if (Value == NULL || Size < FlashDescriptorSize) {
    return NULL;
  }
  MemCopy(mCandidate.Descriptor, Value, FlashDescriptorSize);

  UINT8 Type = mCandidate.Descriptor[FlashDescriptorType];
  if (Type > FlashTypeSpi) {
    return NULL;
  }
  UINTN Capacity = Type == FlashTypeSpi ? SpiTypeDataBufferSize : MappedTypeDataBufferSize;
  UINTN Needed = Type == FlashTypeSpi ? SpiDataMinimumSize : MappedDataMinimumSize;
  mCandidate.TypeData = Type == FlashTypeSpi ? mSpiTypeData : mMappedTypeData;
  Size = GetPcdSizeEx(&gFlashDeviceConfigTokenSpaceGuid, T);
  Value = GetPcdPtrEx(&gFlashDeviceConfigTokenSpaceGuid, T);
  if (Value == NULL || Size < Needed) {
    return NULL;
  }
  MemCopy(mCandidate.TypeData, Value, Smaller(Size, Capacity));

  ReadName(&gFlashDeviceName1TokenSpaceGuid, T, mCandidate.Name1);
  ReadName(&gFlashDeviceName2TokenSpaceGuid, T, mCandidate.Name2);

  if (EFI_ERROR(TryFlashDevice(&mCandidate))) {
    return NULL;
  }
  *Token = T;
  return &mCandidate;
}

EFI_STATUS TryFlashDevice(FLASH_DEVICE_CANDIDATE *Candidate) {
  if (Candidate == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ConvertFlashDevice(Candidate, &mFlashDevice);
  SelectFlashDevice(&mFlashDevice);
  return ProbeFlashDevice();
}

FLASH_DEVICE_CANDIDATE *FindFlashDevice(VOID) {
  if (GetPcdProtocol() == NULL || GetPiPcdProtocol() == NULL) {
    return NULL;
  }
  UINTN Token = GetPcd32(RememberedFlashDeviceToken);
  BOOLEAN Scanning = Token == 0;
  for (;;) {
    if (Scanning) {
      Token = GetNextPcdTokenEx(&gFlashDeviceInfoTokenSpaceGuid, Token);
      if (Token == 0) {
        SetPcd32(RememberedFlashDeviceToken, 0);
        return NULL;
      }
    }
    FLASH_DEVICE_CANDIDATE *Found = LoadFlashDeviceCandidate(&Token);
    if (Found != NULL) {
      SetPcd32(RememberedFlashDeviceToken, (UINT32)Token);
      return Found;
    }
    if (!Scanning) {
      // The remembered token failed: scan from the first, trying it again in its turn.
      Scanning = TRUE;
      Token = 0;
    }
  }
}

EFI_STATUS DetectFlashDevice(VOID) {
  FindFlashDevice();
  return EFI_SUCCESS;
}
