// SPDX-License-Identifier: BSD-2-Clause-Patent
// Register offsets (from the SPI base) and bits of the chipset's SPI flash
// controller, the chipset registers around it that the driver touches, and
// this library's accessors of the controller's registers.
#pragma once

#include "Uefi/UefiBaseType.h"

// LPC bridge (bus 0, device 31, function 0) in memory-mapped configuration space.
inline constexpr UINT64 LpcBridgeConfigOffset = (0ULL << 20) | (31ULL << 15) | (0ULL << 12);
inline constexpr UINT32 LpcIdentificationRegister = 0x00;  // vendor ID, device ID in bits 31:16
inline constexpr UINT16 IntelVendorId = 0x8086;
inline constexpr UINT32 LpcBiosControlRegister = 0xDC;
inline constexpr UINT32 LpcRootComplexBaseRegister = 0xF0;
inline constexpr UINT32 RootComplexBaseEnable = 0x1;
inline constexpr UINT32 RootComplexBlockSize = 0x4000;
inline constexpr UINT32 RootComplexSpiOffset = 0x3800;

// Register file, by offset from the SPI base.
inline constexpr UINT32 SpiBfpr = 0x00;     // 32: BIOS region base and limit, 4 KiB units
inline constexpr UINT32 SpiHsfs = 0x04;     // 16: hardware-sequencing status (FDV read as 32)
inline constexpr UINT32 SpiHsfc = 0x06;     // 16: hardware-sequencing control
inline constexpr UINT32 SpiFaddr = 0x08;    // 32: linear flash address
inline constexpr UINT32 SpiFdata0 = 0x10;   // 32: first four data bytes
inline constexpr UINT32 SpiSsfs = 0x90;     // 8: software-sequencing status
inline constexpr UINT32 SpiSsfc = 0x91;     // 16: low half of the 24-bit software-sequencing control
inline constexpr UINT32 SpiPreop = 0x94;    // 16: prefix opcodes
inline constexpr UINT32 SpiOptype = 0x96;   // 16: opcode types
inline constexpr UINT32 SpiOpmenu0 = 0x98;  // 32: opcode menu entries 0-3
inline constexpr UINT32 SpiOpmenu1 = 0x9C;  // 32: opcode menu entries 4-7
inline constexpr UINT32 SpiFdoc = 0xB0;     // 32: descriptor observability control
inline constexpr UINT32 SpiFdod = 0xB4;     // 32: descriptor observability data
inline constexpr UINT32 SpiLvscc = 0xC4;    // 32: lower vendor-specific component capabilities
inline constexpr UINT32 SpiUvscc = 0xC8;    // 32: upper vendor-specific component capabilities

// HSFS / HSFC.
inline constexpr UINT16 HsfsDone = 0x0001;
inline constexpr UINT16 HsfsCycleError = 0x0002;
inline constexpr UINT16 HsfsAccessError = 0x0004;
inline constexpr UINT16 HsfsCycleInProgress = 0x0020;
inline constexpr UINT32 HsfsDescriptorValid = 0x4000;
inline constexpr UINT16 HsfsFlashLockDown = 0x8000;  // FLOCKDN: PREOP, OPTYPE, OPMENU ignore writes
inline constexpr UINT16 HsfcGo = 0x0001;

// SSFS / SSFC.
inline constexpr UINT8 SsfsCycleInProgress = 0x01;
inline constexpr UINT8 SsfsDone = 0x04;
inline constexpr UINT8 SsfsCycleError = 0x08;
inline constexpr UINT8 SsfsAccessError = 0x10;
inline constexpr UINT16 SsfcGo = 0x0002;
inline constexpr UINT16 SsfcAtomic = 0x0004;
inline constexpr UINT16 SsfcPrefix1 = 0x0008;
inline constexpr UINT16 SsfcDataCycle = 0x4000;
inline constexpr UINT16 SsfcKeptBits = 0x8083;

// LVSCC bit 23 (VCL): LVSCC and UVSCC ignore writes.
inline constexpr UINT32 LvsccVendorComponentLock = 0x00800000;

// FDOC section selects (bits 14:12) with dword index 0; the map's dword 1.
inline constexpr UINT32 FdocMapDword1 = 0x0004;
inline constexpr UINT32 FdocComponentDword0 = 0x1000;
inline constexpr UINT32 FdocMasterDword0 = 0x3000;

// One load or store of the register at Offset from the controller's base.
UINT8 SpiRead8(UINT32 Offset);
UINT16 SpiRead16(UINT32 Offset);
UINT32 SpiRead32(UINT32 Offset);
VOID SpiWrite8(UINT32 Offset, UINT8 Value);
VOID SpiWrite16(UINT32 Offset, UINT16 Value);
VOID SpiWrite32(UINT32 Offset, UINT32 Value);
