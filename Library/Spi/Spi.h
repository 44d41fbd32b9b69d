// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset's SPI flash controller as the rest of the driver uses it: its
// start-up and tear-down, and what a probe of one part programs and reads,
// with the boot-phase flag the probes consult. No driver code outside this
// library knows the controller's registers or runs a cycle of its own.
// No SPI routine may run before SpiStartup. The controller is taken as
// present (SpiControllerPresent) only where the LPC bridge is a chipset known
// to keep it at root-complex base + 0x3800 and reports an enabled block;
// otherwise every cycle fails, no SPI register is touched and the block's
// memory attributes are left alone.
#pragma once

#include "Uefi/UefiTables.h"

// The driver's start-up and tear-down routines for this layer; always
// EFI_SUCCESS. The start-up sets every piece of the layer's state: the
// register base and a copy of FlashBaseAddress (both registered for runtime
// conversion), the boot-phase tracking and the controller's responsiveness. The tear-down closes the event and
// withdraws the two registrations; the bases and the boot-phase flag stay as they are.
EFI_STATUS SpiStartup(VOID);
EFI_STATUS SpiTeardown(VOID);

// The bridge's density field width found by SpiStartup; the region fields
// (BFPR, FREG) are 13 bits wide with 3-bit densities and 15 with 4-bit ones.
UINT8 SpiDensityFieldBits(VOID);

// True once the firmware has signalled ExitBootServices after SpiStartup.
BOOLEAN IsAfterExitBootServices(VOID);

// Number of flash components (1-4) from the descriptor map; EFI_UNSUPPORTED
// without a valid descriptor (Count then untouched).
EFI_STATUS SpiGetComponentCount(UINT8 *Count);

// What probing one SPI part needs of the controller. Except for
// SpiControllerPresent, none may be called while it answers FALSE.
BOOLEAN SpiControllerPresent(VOID);
// Opcode menu entries 0-3 and 4-7, their types, the two prefix opcodes (low
// byte first), and the capabilities written for both component halves. The
// lock bits are read first: a locked-down menu (FLOCKDN) and locked
// capabilities (VCL) are not written, and not recorded for S3 resume.
VOID SpiProgramOpcodes(UINT32 OpcodeMenu0, UINT32 OpcodeMenu1, UINT16 OpcodeTypes, UINT16 PrefixOpcodes,
                       UINT32 ComponentCapabilities);
// The menu entry to send Opcode by after SpiProgramOpcodes: 0 when the menu
// was programmed; in a locked-down menu the entry that holds Opcode as a read
// without address, or SpiNoMenuEntry when none does.
inline constexpr UINT8 SpiNoMenuEntry = 8;
UINT8 SpiReadIdEntry(UINT8 Opcode);
// The read-ID cycle (menu Entry, software sequencing, no prefix, with data)
// for ByteCount as SpiRunCycle takes it; the cycle's status. *Id is the
// first four data bytes, set unless the status is EFI_TIMEOUT.
EFI_STATUS SpiReadId(UINT8 ByteCount, UINT8 Entry, UINT32 *Id);
// The BIOS region's first and last 4 KiB page, as byte addresses in flash,
// from fields of the bridge's width.
VOID SpiReadBiosRegion(UINT64 *Base, UINT64 *Limit);
BOOLEAN SpiDescriptorValid(VOID);
// Dword 0 of the descriptor's master and component sections.
UINT32 SpiReadDescriptorMaster(VOID);
UINT32 SpiReadDescriptorComponent(VOID);
// Clears the chipset's SPI read-configuration bits (BIOS control bits 3:2),
// keeping its other bits as read.
VOID SpiClearBiosReadConfiguration(VOID);
// Records the controller registers S3 resume restores, with their present
// content: of the opcode registers and capabilities only those programmed.
VOID SpiRecordRegistersForResume(VOID);
