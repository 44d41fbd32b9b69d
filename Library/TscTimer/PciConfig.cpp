// SPDX-License-Identifier: BSD-2-Clause-Patent
// Legacy PCI configuration access. The address port is shared with any other
// user on this processor, so its content is put back after every access.
#include "PciConfig.h"

#include "CpuControl.h"

// Funnels every configuration access through one routine that selects the register, moves the data
// and restores the address port, all with interrupts off; the public functions pick the operation
// and narrow its result.
UINT32 PciConfigAddressWord(UINTN Address) {
  // Bus, device and function move down four bits: packed 0xF8044 becomes 0x8000F844.
  return (UINT32)(((Address >> 4) & 0xFFFF00) | (Address & 0xFC) | 0x80000000U);
}

typedef enum { PciRead8, PciRead16, PciWrite16, PciOr8 } PCI_CONFIG_OPERATION;

static UINT32 PciConfigAccess(PCI_CONFIG_OPERATION Operation, UINTN Address, UINT32 Value) {
  BOOLEAN State = SuspendInterrupts();
  UINT32 Saved = ReadIoPort32(PCI_CONFIG_ADDRESS_PORT);
  WriteIoPort32(PCI_CONFIG_ADDRESS_PORT, PciConfigAddressWord(Address));
  UINT32 Result;
  switch (Operation) {
    case PciRead8:
      // The address word drops offset bits 0-1, so they select the byte lane here: offset 0x45
      // uses port 0xCFD.
      Result = ReadIoPort8(PCI_CONFIG_DATA_PORT + (Address & 3));
      break;
    case PciRead16:
      Result = ReadIoPort16(PCI_CONFIG_DATA_PORT + (Address & 2));
      break;
    case PciWrite16:
      Result = WriteIoPort16(PCI_CONFIG_DATA_PORT + (Address & 2), (UINT16)Value);
      break;
    default:
      Result = OrIoPort8(PCI_CONFIG_DATA_PORT + (Address & 3), (UINT8)Value);
      break;
  }
  // Must precede the interrupt restore, or a handler could run with the address port still
  // changed.
  WriteIoPort32(PCI_CONFIG_ADDRESS_PORT, Saved);
  ResumeInterrupts(State);
  return Result;
}

UINT8 ReadPciConfig8(UINTN Address) { return (UINT8)PciConfigAccess(PciRead8, Address, 0); }
UINT16 ReadPciConfig16(UINTN Address) { return (UINT16)PciConfigAccess(PciRead16, Address, 0); }
UINT16 WritePciConfig16(UINTN Address, UINT16 Value) { return (UINT16)PciConfigAccess(PciWrite16, Address, Value); }
UINT8 OrPciConfig8(UINTN Address, UINT8 Mask) { return (UINT8)PciConfigAccess(PciOr8, Address, Mask); }
