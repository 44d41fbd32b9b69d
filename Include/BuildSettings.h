// SPDX-License-Identifier: BSD-2-Clause-Patent
// Settings fixed when the driver is built. The host build maps its emulated
// flash and chipset windows where the host can have them (below 2 GiB, clear
// of the sanitizers' shadow memory) and passes the addresses in as
// definitions; the image uses the platform's.
#pragma once

#include "Uefi/UefiBaseType.h"

#ifndef FUS_BVDT_BASE_ADDRESS
#define FUS_BVDT_BASE_ADDRESS 0xFFDAB000ULL
#endif
#ifndef FUS_PCI_EXPRESS_BASE
#define FUS_PCI_EXPRESS_BASE 0x80000000ULL
#endif
#ifndef FUS_FLASH_BASE_ADDRESS
#define FUS_FLASH_BASE_ADDRESS 0xFF800000ULL
#endif

inline constexpr UINT32 MinimumSystemTableRevision = 0;
inline constexpr UINT32 BvdtBaseAddress = (UINT32)FUS_BVDT_BASE_ADDRESS;
inline constexpr UINT32 BvdtSize = 0x200;
inline constexpr UINT64 PciExpressBase = FUS_PCI_EXPRESS_BASE;
inline constexpr UINT32 FlashBaseAddress = (UINT32)FUS_FLASH_BASE_ADDRESS;
inline constexpr UINT8 SmmServiceLookupEnabled = 0;
inline constexpr UINT16 BootScriptReservePages = 2;
inline constexpr UINT16 AcpiIoBaseDefault = 0x0400;
inline constexpr UINT8 StatusCodeEnableMask = 7;
