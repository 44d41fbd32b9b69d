// SPDX-License-Identifier: BSD-2-Clause-Patent
// The per-type probes behind ProbeFlashDevice; each gets a device whose
// TypeConfig is set and answers EFI_SUCCESS or EFI_UNSUPPORTED.
#pragma once

#include "FlashDeviceRecords.h"

EFI_STATUS ProbeJedecMappedDevice(FLASH_DEVICE *Device);
EFI_STATUS ProbeCommandMappedDevice(FLASH_DEVICE *Device);
EFI_STATUS ProbeSpiDevice(FLASH_DEVICE *Device);

// Part of RegisterCurrentFlashDevice: the SPI flash state all zero.
VOID ResetSpiFlashState(VOID);
