// SPDX-License-Identifier: BSD-2-Clause-Patent
// Barrier-bracketed device accesses on top of the hardware-access layer.
#include "DeviceAccess.h"

#include "HardwareAccess.h"

// Wraps one hardware-layer load or store in two compiler barriers, and builds the byte modify from
// the read and write here.
UINT32 ReadMmio32(UINT64 Address) {
  CompilerBarrier();
  UINT32 Value = MmioRead32(Address);
  CompilerBarrier();
  return Value;
}

UINT16 ReadMmio16(UINT64 Address) {
  CompilerBarrier();
  UINT16 Value = MmioRead16(Address);
  CompilerBarrier();
  return Value;
}

UINT8 ReadMmio8(UINT64 Address) {
  CompilerBarrier();
  UINT8 Value = MmioRead8(Address);
  CompilerBarrier();
  return Value;
}

UINT8 WriteMmio8(UINT64 Address, UINT8 Value) {
  CompilerBarrier();
  MmioWrite8(Address, Value);
  CompilerBarrier();
  return Value;
}

UINT8 ModifyMmio8(UINT64 Address, UINT8 AndMask, UINT8 OrMask) {
  // AndMask selects the bits kept: reading 0xA5 with AndMask 0xF0 and OrMask 0x03 writes 0xA3.
  return WriteMmio8(Address, (UINT8)((ReadMmio8(Address) & AndMask) | OrMask));
}
