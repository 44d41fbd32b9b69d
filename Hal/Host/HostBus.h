// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host side of the hardware-access layer: the emulated platform registers
// one table of callbacks, and every access of the driver goes through it. The
// table carries the state of whoever answers (Context), and every callback
// gets it back, so no model has to find its state through a global.
// An access with no table connected aborts with a message; the control
// registers, which belong to the processor rather than to a device, answer
// for the host processor then.
#pragma once

#include "Uefi/UefiBaseType.h"

typedef struct {
  VOID *Context;
  UINT64 (*MmioRead)(VOID *Context, UINT64 Address, UINT32 Width);  // Width in bytes: 1, 2 or 4
  VOID (*MmioWrite)(VOID *Context, UINT64 Address, UINT32 Width, UINT64 Value);
  UINT32 (*IoRead)(VOID *Context, UINT16 Port, UINT32 Width);
  VOID (*IoWrite)(VOID *Context, UINT16 Port, UINT32 Width, UINT32 Value);
  BOOLEAN (*GetInterruptFlag)(VOID *Context);
  VOID (*SetInterruptFlag)(VOID *Context, BOOLEAN Enabled);
  UINT64 (*ReadTsc)(VOID *Context);
  VOID (*Pause)(VOID *Context);
  // Number is 0 or 4. May be left null: the processor the host build runs on
  // then answers, as a 64-bit firmware with the vector unit enabled leaves it.
  UINT64 (*ReadControlRegister)(VOID *Context, UINT32 Number);
  // The driver is about to use the vector unit. May be left null.
  VOID (*UseVectorUnit)(VOID *Context);
} HOST_HARDWARE_BUS;

// Exported by every host build of the driver (and linked into unit tests);
// the emulated platform calls it right after loading an image.
extern "C" VOID HalHostConnect(const HOST_HARDWARE_BUS *Bus);
