// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hardware access on the real platform: single volatile accesses and the
// x86 instructions themselves.
#include "HardwareAccess.h"

// A point the compiler may not move memory accesses across; it emits nothing.
static inline VOID CompilerBarrier(VOID) { __asm__ __volatile__("" ::: "memory"); }

UINT8 MmioRead8(UINT64 Address) {
  // Volatile orders this access only against other volatile ones. The barrier before it keeps
  // earlier ordinary stores, such as filling a buffer a device will fetch, from sinking below it,
  // and the one after keeps later accesses from rising above it.
  CompilerBarrier();
  UINT8 Value = *(volatile UINT8 *)(UINTN)Address;
  CompilerBarrier();
  return Value;
}
UINT16 MmioRead16(UINT64 Address) {
  CompilerBarrier();
  UINT16 Value = *(volatile UINT16 *)(UINTN)Address;
  CompilerBarrier();
  return Value;
}
UINT32 MmioRead32(UINT64 Address) {
  CompilerBarrier();
  UINT32 Value = *(volatile UINT32 *)(UINTN)Address;
  CompilerBarrier();
  return Value;
}
VOID MmioWrite8(UINT64 Address, UINT8 Value) {
  CompilerBarrier();
  *(volatile UINT8 *)(UINTN)Address = Value;
  CompilerBarrier();
}
VOID MmioWrite16(UINT64 Address, UINT16 Value) {
  CompilerBarrier();
  *(volatile UINT16 *)(UINTN)Address = Value;
  CompilerBarrier();
}
VOID MmioWrite32(UINT64 Address, UINT32 Value) {
  CompilerBarrier();
  *(volatile UINT32 *)(UINTN)Address = Value;
  CompilerBarrier();
}

UINT8 ReadIoPort8(UINTN Port) {
  UINT8 Value;
  // The port operand may be an immediate when it is a constant up to 255 and goes through DX
  // otherwise. The cast keeps the low 16 bits, so 0x10080 would reach port 0x80.
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"((UINT16)Port));
  return Value;
}
UINT16 ReadIoPort16(UINTN Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"((UINT16)Port));
  return Value;
}
UINT32 ReadIoPort32(UINTN Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"((UINT16)Port));
  return Value;
}
UINT8 WriteIoPort8(UINTN Port, UINT8 Value) {
  // The result is the argument handed back; the port is not read again, so it says nothing about
  // what the device stored.
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"((UINT16)Port));
  return Value;
}
UINT16 WriteIoPort16(UINTN Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"((UINT16)Port));
  return Value;
}
UINT32 WriteIoPort32(UINTN Port, UINT32 Value) {
  __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"((UINT16)Port));
  return Value;
}

BOOLEAN InterruptsEnabled(VOID) {
  UINT64 Flags;
  __asm__ __volatile__("pushfq; popq %0" : "=r"(Flags));
  // Flags of 0x246 have 0x200 set and give TRUE; 0x46 gives FALSE.
  return (Flags & 0x200) != 0;
}
// The memory clobber here and in EnableInterrupts keeps the compiler from moving loads and stores
// out of the stretch between the two.
VOID DisableInterrupts(VOID) { __asm__ __volatile__("cli" ::: "memory"); }
VOID EnableInterrupts(VOID) { __asm__ __volatile__("sti" ::: "memory"); }

UINT64 ReadTimeStampCounter(VOID) {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  // The counter arrives split over EDX and EAX. Widening High before the shift is needed, as a
  // 32-bit value cannot be shifted by 32: High 1 and Low 2 give 0x100000002.
  return ((UINT64)High << 32) | Low;
}
VOID PauseCpu(VOID) { __asm__ __volatile__("pause"); }

UINT64 ReadControlRegister0(VOID) {
  UINT64 Value;
  // Reading a control register is privileged and faults outside ring 0.
  __asm__ __volatile__("movq %%cr0, %0" : "=r"(Value));
  return Value;
}
UINT64 ReadControlRegister4(VOID) {
  UINT64 Value;
  __asm__ __volatile__("movq %%cr4, %0" : "=r"(Value));
  return Value;
}

VOID NoteVectorUnitUse(VOID) {}
