// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TSC frequency for the whole firmware: taken from its configuration
// table, or measured against the ACPI power-management timer (windows of
// 3580 ticks, about 1 ms, until two agree) and published there. A timer that does not count (no LPC
// bridge, ACPI block not decoded) is given up on after a bounded poll; then
// nothing is published and gTscFrequency stays 0.
#pragma once

#include "Guid/TscFrequency.h"
#include "Uefi/UefiTables.h"

// The LPC bridge (bus 0, device 31, function 0) registers the calibration uses.
#define LPC_ACPI_BASE_REGISTER 0xF8040U     // 16 bits, base in bits 7-15
#define LPC_ACPI_CONTROL_REGISTER 0xF8044U  // bit 7 enables ACPI I/O decoding
#define LPC_ACPI_DECODE_ENABLE 0x80U
#define ACPI_PM_TIMER_OFFSET 8U
#define ACPI_PM_TIMER_FREQUENCY 3579545U

// Ticks the poll waits for: 1.000127 ms, so that ticks of the TSC times 1000
// are its frequency in hertz.
inline constexpr UINT32 PmTimerCalibrationTicks = 3580;
// A poll that ends more than this many ticks after its start was held up
// (by 62 us or more; no port read takes that long).
inline constexpr UINT32 PmTimerHeldUpTicks = PmTimerCalibrationTicks + PmTimerCalibrationTicks / 16;

// The poll gives up once the timer reads the same value this many times in a
// row (a live timer changes every 279 ns, far faster than this many port
// reads take), or after this many reads in all.
inline constexpr UINT32 PmTimerStuckReadLimit = 0x10000;
inline constexpr UINT32 PmTimerReadLimit = 0x1000000;

// Two consecutive windows must agree within 1/PmTimerAgreementDivisor; the
// last of at most PmTimerMaxWindows is taken when none do.
inline constexpr UINT32 PmTimerAgreementDivisor = 200;  // 0.5 %
inline constexpr UINT32 PmTimerMaxWindows = 4;

extern UINT64 gTscFrequency;

// TSC ticks per second over one window of 3580 timer ticks (more when the
// poll was held up); 0 when the timer did not count.
UINT64 MeasureTscOverOneWindow(UINTN TimerPort);
// The average of the first two consecutive windows that agree; 0 when the
// timer did not count.
UINT64 MeasureTscFrequency(VOID);

// Always EFI_SUCCESS.
EFI_STATUS TscFrequencyStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
