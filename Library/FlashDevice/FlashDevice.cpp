// SPDX-License-Identifier: BSD-2-Clause-Patent
// The current flash device, its selection, the size codes, the probe dispatch,
// and the library's start-up and tear-down: the runtime registration of the
// current-device pointer.
#include "FlashDevice.h"
#include "FlashDeviceRecords.h"

#include "FlashProbes.h"
#include "RuntimeConversion/RuntimeConversion.h"

// Null until the first candidate is tried.
static FLASH_DEVICE *mCurrentFlashDevice;

UINT8 FlashSizeCode(UINT32 Size) {
  UINT8 Code = 1;
  for (UINT32 Listed = 0x20000; Listed <= 0x1000000; Listed <<= 1, Code++) {
    if (Size == Listed) {
      return Code;
    }
  }
  return 255;
}

EFI_STATUS SelectFlashDevice(FLASH_DEVICE *Device) {
  if (Device == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  mCurrentFlashDevice = Device;
  return EFI_SUCCESS;
}

FLASH_DEVICE *CurrentFlashDevice(VOID) { return mCurrentFlashDevice; }

EFI_STATUS ProbeFlashDevice(VOID) {
  FLASH_DEVICE *Device = mCurrentFlashDevice;
  if (Device == NULL || Device->TypeConfig == NULL) {
    return EFI_UNSUPPORTED;
  }
  switch (Device->Type) {
    case FlashTypeJedecMapped:
      return ProbeJedecMappedDevice(Device);
    case FlashTypeCommandMapped:
      return ProbeCommandMappedDevice(Device);
    case FlashTypeSpi:
      return ProbeSpiDevice(Device);
    default:
      return EFI_UNSUPPORTED;
  }
}

EFI_STATUS RegisterCurrentFlashDevice(VOID) {
  mCurrentFlashDevice = NULL;
  ResetSpiFlashState();
  RegisterForConversion((VOID **)&mCurrentFlashDevice);
  return EFI_SUCCESS;
}

EFI_STATUS UnregisterCurrentFlashDevice(VOID) {
  UnregisterForConversion((VOID **)&mCurrentFlashDevice);
  return EFI_SUCCESS;
}
