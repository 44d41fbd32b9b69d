// SPDX-License-Identifier: BSD-2-Clause-Patent
// The status codes the driver reports (caller identity
// 1CB0E708-509D-4B28-99C3-A584505531EF): a progress code per SPI cycle, and
// an error code (EFI_ERROR_CODE | EFI_ERROR_MINOR, instance: the low 32 bits
// of the EFI_STATUS behind it) for each piece of load-time work the platform
// did not let it do, once per load.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr UINT32 SpiCycleProgressCode = 0xD004;
// Class EFI_SOFTWARE (0x03) and subclass EFI_SOFTWARE_DXE_BS_DRIVER (0x05) of
// the PI status-code values, so that a status-code listener files the error
// codes as a DXE boot-service driver's software errors; the operation lies
// in the OEM range (0x8000 up).
inline constexpr UINT32 DxeBootServiceDriverSoftware = 0x03050000;
// The flash candidate scan ended on a database error, a cycle or its bound.
inline constexpr UINT32 FlashCandidatesUnlistedCode = DxeBootServiceDriverSoftware | 0xD005;
// The boot-script record's PCD entry could not be confirmed: this load
// records no S3 boot-script entries.
inline constexpr UINT32 BootScriptUnsharedCode = DxeBootServiceDriverSoftware | 0xD006;
// No SPI controller is set up: the LPC bridge is no chipset known to have
// it at root-complex base + 0x3800 (EFI_UNSUPPORTED), or its block is not
// enabled or not reported (EFI_NOT_FOUND).
inline constexpr UINT32 SpiControllerUnsupportedCode = DxeBootServiceDriverSoftware | 0xD007;
