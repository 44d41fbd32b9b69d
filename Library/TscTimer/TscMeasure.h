// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside the TSC calibration: the timer's registers and bounds and the
// measurement itself, shared by its start-up and its tests. One window of
// 3580 ticks, about 1 ms, from one change of the count to another; a timer
// that does not count (no LPC bridge, ACPI block not decoded) is given up on
// after a bounded poll.
#pragma once

#include "Uefi/UefiBaseType.h"

// The LPC bridge (bus 0, device 31, function 0) registers the calibration uses.
#define LPC_ACPI_BASE_REGISTER 0xF8040U     // 16 bits, base in bits 7-15
#define LPC_ACPI_CONTROL_REGISTER 0xF8044U  // bit 7 enables ACPI I/O decoding
#define LPC_ACPI_DECODE_ENABLE 0x80U
#define ACPI_PM_TIMER_OFFSET 8U
#define ACPI_PM_TIMER_FREQUENCY 3579545U

#define PM_TIMER_MASK 0xFFFFFFU  // the count is taken as 24 bits wide

// Ticks of the window: 1.000127 ms, so that ticks of the TSC times 1000 are
// its frequency in hertz.
inline constexpr UINT32 PmTimerCalibrationTicks = 3580;
// After this many changes of count by more than allowed, a change by twice
// as many is taken for an end of the window (see WaitForTimerEdge).
inline constexpr UINT32 PmTimerEdgeGraceChanges = 16;

// A wait for the timer gives up once it reads the same value this many times
// in a row (a live timer changes every 279 ns, far faster than this many port
// reads take), or after this many reads in all.
inline constexpr UINT32 PmTimerStuckReadLimit = 0x10000;
inline constexpr UINT32 PmTimerReadLimit = 0x1000000;

// TSC ticks per second over one window of 3580 timer ticks (more when the
// poll was held up); 0 when the timer did not count.
UINT64 MeasureTscOverOneWindow(UINTN TimerPort);
// ACPI decoding switched on when off, then one window; 0 when the timer did
// not count.
UINT64 MeasureTscFrequency(VOID);
