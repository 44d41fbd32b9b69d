// SPDX-License-Identifier: BSD-2-Clause-Patent
// Flash device detection from the platform's PCD candidates: the remembered
// token first, then every token in order; the matching token is stored back.
// Values longer than their buffers are cut to the buffer; values shorter than
// the bytes a candidate is read from make it invalid (skipped).
#pragma once

#include "FlashDeviceRecords.h"

inline constexpr UINTN SpiTypeDataBufferSize = 64;
inline constexpr UINTN MappedTypeDataBufferSize = 32;

#pragma pack(push, 1)
typedef struct {
  UINT32 Size;  // descriptor value length + 12
  UINT8 *TypeData;
  UINT8 Descriptor[FlashDescriptorSize];
  UINT8 Name1[FlashNameSize];
  UINT8 Name2[FlashNameSize];
} FLASH_DEVICE_CANDIDATE;
#pragma pack(pop)
static_assert(OFFSET_OF(FLASH_DEVICE_CANDIDATE, TypeData) == 4 && OFFSET_OF(FLASH_DEVICE_CANDIDATE, Descriptor) == 12 &&
                  OFFSET_OF(FLASH_DEVICE_CANDIDATE, Name1) == 28 && OFFSET_OF(FLASH_DEVICE_CANDIDATE, Name2) == 60 &&
                  sizeof(FLASH_DEVICE_CANDIDATE) == 92,
              "FLASH_DEVICE_CANDIDATE");

// The detection proper: the matching candidate, or null. Without both PCD
// protocols nothing is read or written. *ScanStatus tells how the scan ended:
// EFI_SUCCESS after a match or at the end of the list (also of an absent
// token space); EFI_UNSUPPORTED without the PCD protocols; EFI_ABORTED when
// the list went round or reached the walk's bound; otherwise the database's
// error.
FLASH_DEVICE_CANDIDATE *FindFlashDevice(EFI_STATUS *ScanStatus);

// Reads the candidate under *Token and probes it; null when it is invalid or
// does not match. The result is module storage, overwritten by the next call.
FLASH_DEVICE_CANDIDATE *LoadFlashDeviceCandidate(UINTN *Token);

// Converts the candidate into the module's device record, makes that current and probes it.
EFI_STATUS TryFlashDevice(FLASH_DEVICE_CANDIDATE *Candidate);

// Fills Device and the module's type configuration it designates.
// EFI_INVALID_PARAMETER for a null pointer, EFI_DEVICE_ERROR for a type above 3.
EFI_STATUS ConvertFlashDevice(const FLASH_DEVICE_CANDIDATE *Candidate, FLASH_DEVICE *Device);
