// SPDX-License-Identifier: BSD-2-Clause-Patent
// Detection of the fitted flash part among the PCD candidates, and the reading
// of one candidate's four values into module storage.
#include "BaseMemory/BaseMemory.h"
#include "FlashDevice.h"
#include "FlashDeviceCandidate.h"
#include "Pcd/PcdAccess.h"
#include "StatusCodeReport/StatusCodeReport.h"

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

  // The probe does not look at the names, so only the part that matched has
  // them read: a scan then asks the two name spaces about one token only.
  MemZero(mCandidate.Name1, FlashNameSize);
  MemZero(mCandidate.Name2, FlashNameSize);
  if (EFI_ERROR(TryFlashDevice(&mCandidate))) {
    return NULL;
  }
  ReadName(&gFlashDeviceName1TokenSpaceGuid, T, mCandidate.Name1);
  ReadName(&gFlashDeviceName2TokenSpaceGuid, T, mCandidate.Name2);
  MemCopy(mFlashDevice.Name1, mCandidate.Name1, FlashNameSize);
  MemCopy(mFlashDevice.Name2, mCandidate.Name2, FlashNameSize);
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

FLASH_DEVICE_CANDIDATE *FindFlashDevice(EFI_STATUS *ScanStatus) {
  *ScanStatus = EFI_SUCCESS;
  if (GetPcdProtocol() == NULL || GetPiPcdProtocol() == NULL) {
    *ScanStatus = EFI_UNSUPPORTED;
    return NULL;
  }
  UINTN Token = GetPcd32(RememberedFlashDeviceToken);
  if (Token != 0) {
    FLASH_DEVICE_CANDIDATE *Found = LoadFlashDeviceCandidate(&Token);
    if (Found != NULL) {
      SetPcd32(RememberedFlashDeviceToken, (UINT32)Token);
      return Found;
    }
  }
  // The remembered token failed or there was none: scan from the first token,
  // trying the remembered one again in its turn.
  PCD_TOKEN_WALK Walk;
  MemZero(&Walk, sizeof(Walk));
  EFI_STATUS Status;
  while (!EFI_ERROR(Status = StepPcdWalk(&gFlashDeviceInfoTokenSpaceGuid, &Walk)) && Walk.Token != 0) {
    Token = Walk.Token;
    FLASH_DEVICE_CANDIDATE *Found = LoadFlashDeviceCandidate(&Token);
    if (Found != NULL) {
      SetPcd32(RememberedFlashDeviceToken, (UINT32)Token);
      return Found;
    }
  }
  SetPcd32(RememberedFlashDeviceToken, 0);
  *ScanStatus = Status;
  return NULL;
}

EFI_STATUS DetectFlashDevice(VOID) {
  EFI_STATUS ScanStatus;
  FindFlashDevice(&ScanStatus);
  if (EFI_ERROR(ScanStatus)) {
    ReportStatusCodeFull(EFI_ERROR_CODE | EFI_ERROR_MINOR, FlashCandidatesUnlistedCode, (UINT32)ScanStatus,
                         &gDriverCallerIdGuid, NULL);
  }
  return EFI_SUCCESS;
}
