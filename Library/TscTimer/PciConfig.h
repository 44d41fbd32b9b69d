// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration access through the legacy 0xCF8/0xCFC mechanism. A packed
// address holds the register offset in bits 0-11, the function in 12-14, the
// device in 15-19 and the bus in 20-27; offset bits 8-11 are dropped, so only
// the first 256 bytes of a function are reachable. Every access runs with
// interrupts off and leaves port 0xCF8 and the interrupt flag as it found them.
#pragma once

#include "Uefi/UefiBaseType.h"

#define PCI_CONFIG_ADDRESS_PORT 0xCF8U
#define PCI_CONFIG_DATA_PORT 0xCFCU

#define PCI_PACKED_ADDRESS(Bus, Device, Function, Register) \
  ((((UINTN)(Bus)) << 20) | (((UINTN)(Device)) << 15) | (((UINTN)(Function)) << 12) | ((UINTN)(Register)))

// The word written to port 0xCF8 for a packed address (enable bit set).
UINT32 PciConfigAddressWord(UINTN Address);

UINT8 ReadPciConfig8(UINTN Address);
UINT16 ReadPciConfig16(UINTN Address);
UINT16 WritePciConfig16(UINTN Address, UINT16 Value);
// Read, OR Mask, write back; the byte written.
UINT8 OrPciConfig8(UINTN Address, UINT8 Mask);
