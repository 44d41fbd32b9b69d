// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hardware access in the host build: every access goes to the device models of
// the emulated platform through the connected bus table.
#include <stdio.h>
#include <stdlib.h>

#include "HardwareAccess.h"
#include "HostBus.h"

static const HOST_HARDWARE_BUS *mBus;

extern "C" __attribute__((visibility("default"))) VOID HalHostConnect(const HOST_HARDWARE_BUS *Bus) { mBus = Bus; }

static const HOST_HARDWARE_BUS *Bus(const char *What) {
  if (mBus == NULL) {
    fprintf(stderr, "hardware access (%s) with no emulated platform connected\n", What);
    abort();
  }
  return mBus;
}

// Each access is a call into the emulated platform, which the compiler cannot
// see into: no memory access moves across it. The callee is evaluated before
// its arguments, so Bus() has refused a missing table before mBus->Context is read.
UINT8 MmioRead8(UINT64 Address) { return (UINT8)Bus("mmio")->MmioRead(mBus->Context, Address, 1); }
UINT16 MmioRead16(UINT64 Address) { return (UINT16)Bus("mmio")->MmioRead(mBus->Context, Address, 2); }
UINT32 MmioRead32(UINT64 Address) { return (UINT32)Bus("mmio")->MmioRead(mBus->Context, Address, 4); }
VOID MmioWrite8(UINT64 Address, UINT8 Value) { Bus("mmio")->MmioWrite(mBus->Context, Address, 1, Value); }
VOID MmioWrite16(UINT64 Address, UINT16 Value) { Bus("mmio")->MmioWrite(mBus->Context, Address, 2, Value); }
VOID MmioWrite32(UINT64 Address, UINT32 Value) { Bus("mmio")->MmioWrite(mBus->Context, Address, 4, Value); }

UINT8 ReadIoPort8(UINTN Port) { return (UINT8)Bus("port")->IoRead(mBus->Context, (UINT16)Port, 1); }
UINT16 ReadIoPort16(UINTN Port) { return (UINT16)Bus("port")->IoRead(mBus->Context, (UINT16)Port, 2); }
UINT32 ReadIoPort32(UINTN Port) { return Bus("port")->IoRead(mBus->Context, (UINT16)Port, 4); }
UINT8 WriteIoPort8(UINTN Port, UINT8 Value) {
  Bus("port")->IoWrite(mBus->Context, (UINT16)Port, 1, Value);
  return Value;
}
UINT16 WriteIoPort16(UINTN Port, UINT16 Value) {
  Bus("port")->IoWrite(mBus->Context, (UINT16)Port, 2, Value);
  return Value;
}
UINT32 WriteIoPort32(UINTN Port, UINT32 Value) {
  Bus("port")->IoWrite(mBus->Context, (UINT16)Port, 4, Value);
  return Value;
}

BOOLEAN InterruptsEnabled(VOID) { return Bus("interrupt flag")->GetInterruptFlag(mBus->Context); }
VOID DisableInterrupts(VOID) { Bus("interrupt flag")->SetInterruptFlag(mBus->Context, FALSE); }
VOID EnableInterrupts(VOID) { Bus("interrupt flag")->SetInterruptFlag(mBus->Context, TRUE); }

UINT64 ReadTimeStampCounter(VOID) { return Bus("tsc")->ReadTsc(mBus->Context); }
VOID PauseCpu(VOID) { Bus("pause")->Pause(mBus->Context); }

// What a 64-bit firmware that enabled the vector unit leaves: paging,
// protection, numeric errors, write protection, no emulation (CR0); PAE, the
// vector state saves and their exceptions (CR4). The host processor itself
// runs so.
static const UINT64 kHostCr0 = 0x80010033;
static const UINT64 kHostCr4 = 0x00000668;

static UINT64 ReadControlRegister(UINT32 Number) {
  if (mBus != NULL && mBus->ReadControlRegister != NULL) {
    return mBus->ReadControlRegister(mBus->Context, Number);
  }
  return Number == 0 ? kHostCr0 : kHostCr4;
}

UINT64 ReadControlRegister0(VOID) { return ReadControlRegister(0); }
UINT64 ReadControlRegister4(VOID) { return ReadControlRegister(4); }

VOID NoteVectorUnitUse(VOID) {
  if (mBus != NULL && mBus->UseVectorUnit != NULL) {
    mBus->UseVectorUnit(mBus->Context);
  }
}
