// SPDX-License-Identifier: BSD-2-Clause-Patent
// Flash-part detection at load: which of the platform's PCD candidates is
// the fitted part, probed through the chipset (an SPI probe also programs the
// controller and records it for S3 resume), the matching token stored back,
// and the current device kept for runtime conversion.
#pragma once

#include "Uefi/UefiBaseType.h"

// Start-up and tear-down routines. The start-up sets the library's state
// afresh (no current device, SPI flash state zero) and registers the
// current-device pointer for runtime conversion; the tear-down withdraws it.
EFI_STATUS RegisterCurrentFlashDevice(VOID);
EFI_STATUS UnregisterCurrentFlashDevice(VOID);

// The driver's start-up routine: runs the detection and reports a scan
// status that is an error as status code FlashCandidatesUnlistedCode; always
// EFI_SUCCESS.
EFI_STATUS DetectFlashDevice(VOID);
