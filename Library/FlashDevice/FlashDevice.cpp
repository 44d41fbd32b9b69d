// SPDX-License-Identifier: BSD-2-Clause-Patent
// The current flash device, its selection, the size codes, the probe dispatch
// and the runtime registration of the current-device pointer.
#include "FlashDevice.h"

#include "FlashProbes.h"
#include "RuntimeConversion/RuntimeConversion.h"

FLASH_DEVICE *gCurrentFlashDevice;
SPI_FLASH_STATE gSpiFlashState;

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
  gCurrentFlashDevice = Device;
  return EFI_SUCCESS;
}

EFI_STATUS ProbeFlashDevice(VOID) {
  FLASH_DEVICE *Device = gCurrentFlashDevice;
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
  RegisterForConversion((VOID **)&gCurrentFlashDevice);
  return EFI_SUCCESS;
}

EFI_STATUS UnregisterCurrentFlashDevice(VOID) {
  UnregisterForConversion((VOID **)&gCurrentFlashDevice);
  return EFI_SUCCESS;
}
