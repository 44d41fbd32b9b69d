// SPDX-License-Identifier: BSD-2-Clause-Patent
// The only way the driver touches hardware: memory-mapped I/O, port I/O, the
// interrupt flag, the time-stamp counter, the pause hint and the processor's
// control registers. The image build
// implements these as volatile accesses and instructions; the host build
// routes them to the emulated platform's device models. Nothing above this
// layer knows which build it is in.
#pragma once

#include "Uefi/UefiBaseType.h"

// Each memory-mapped access is one load or store of its width, and the
// compiler neither merges it nor moves other memory accesses across it, so
// device registers see the program's order. No processor fences: the
// driver's registers are uncached.
UINT8 MmioRead8(UINT64 Address);
UINT16 MmioRead16(UINT64 Address);
UINT32 MmioRead32(UINT64 Address);
VOID MmioWrite8(UINT64 Address, UINT8 Value);
VOID MmioWrite16(UINT64 Address, UINT16 Value);
VOID MmioWrite32(UINT64 Address, UINT32 Value);

UINT8 ReadIoPort8(UINTN Port);
UINT16 ReadIoPort16(UINTN Port);
UINT32 ReadIoPort32(UINTN Port);
UINT8 WriteIoPort8(UINTN Port, UINT8 Value);
UINT16 WriteIoPort16(UINTN Port, UINT16 Value);
UINT32 WriteIoPort32(UINTN Port, UINT32 Value);

// Bit 9 (IF) of the flags register.
BOOLEAN InterruptsEnabled(VOID);
VOID DisableInterrupts(VOID);
VOID EnableInterrupts(VOID);

UINT64 ReadTimeStampCounter(VOID);
VOID PauseCpu(VOID);

// Control registers 0 and 4 as the firmware left them: whether the vector
// unit may be used (firmware is not bound to enable it).
UINT64 ReadControlRegister0(VOID);
UINT64 ReadControlRegister4(VOID);
// Called before code that the control registers allowed to use the vector
// unit runs: nothing in the image; in the host build the emulated processor
// counts it, so tests see which path ran.
VOID NoteVectorUnitUse(VOID);
