// SPDX-License-Identifier: BSD-2-Clause-Patent
// ID probes of memory-mapped parts: the JEDEC unlock sequence (type 0) and the
// single-command ID mode (type 1). Both compare the 16-bit ID word only.
#include "BuildSettings.h"
#include "FlashProbes.h"
#include "HardwareAccess.h"

// Command and ID addresses come from PCD values; a probe writes nothing
// outside the flash window.
static BOOLEAN InFlashWindow(UINT64 Address) {
  return Address >= FlashBaseAddress && Address - FlashBaseAddress <= FlashWindowSize - sizeof(UINT16);
}

EFI_STATUS ProbeJedecMappedDevice(FLASH_DEVICE *Device) {
  const MAPPED_FLASH_CONFIG *Config = (const MAPPED_FLASH_CONFIG *)Device->TypeConfig;
  if (!InFlashWindow(Config->IdAddress) || !InFlashWindow(Config->CommandAddress1) ||
      !InFlashWindow(Config->CommandAddress2)) {
    return EFI_UNSUPPORTED;
  }
  MmioWrite8(Config->CommandAddress1, 0xAA);
  MmioWrite8(Config->CommandAddress2, 0x55);
  MmioWrite8(Config->CommandAddress1, 0x90);
  UINT16 IdWord = MmioRead16(Config->IdAddress);
  MmioWrite8(Config->CommandAddress1, 0xF0);
  return IdWord == (UINT16)Device->Id ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS ProbeCommandMappedDevice(FLASH_DEVICE *Device) {
  const MAPPED_FLASH_CONFIG *Config = (const MAPPED_FLASH_CONFIG *)Device->TypeConfig;
  if (!InFlashWindow(Config->IdAddress)) {
    return EFI_UNSUPPORTED;
  }
  MmioWrite8(Config->IdAddress, 0x90);
  UINT16 IdWord = MmioRead16(Config->IdAddress);
  MmioWrite8(Config->IdAddress, 0xFF);
  return IdWord == (UINT16)Device->Id ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
