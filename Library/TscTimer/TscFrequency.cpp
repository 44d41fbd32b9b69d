// SPDX-License-Identifier: BSD-2-Clause-Patent
// TSC calibration against the ACPI power-management timer, published once per
// boot as a configuration table.
#include "Guid/TscFrequency.h"
#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "HardwareAccess.h"
#include "PciConfig.h"
#include "TscMeasure.h"
#include "TscTimer.h"

static UINT64 mTscFrequency;

// Waits until the timer shows a count at least MinTicks past From and takes
// the TSC at that count's first tick. The TSC is read between two timer
// reads; when their counts follow each other it lies within one tick of the
// moment the count changed, however long each read or the code around it
// takes. A larger step (reads slower than a tick, code run for the first
// time, a hold-up) places it only within that many ticks, so such a step is
// taken only once no better one came: the step allowed doubles after every
// PmTimerEdgeGraceChanges changes refused past the wanted count. FALSE when
// the timer does not count.
static BOOLEAN WaitForTimerEdge(UINTN TimerPort, UINT32 From, UINT32 MinTicks, UINT32 *Count, UINT64 *Tsc) {
  UINT32 Previous = ReadIoPort32(TimerPort) & PM_TIMER_MASK;
  UINT32 Unchanged = 0;
  UINT32 Refused = 0;
  for (UINT32 Reads = 0; Reads < PmTimerReadLimit && Unchanged < PmTimerStuckReadLimit; Reads++) {
    UINT64 Now = ReadTimeStampCounter();
    UINT32 Reading = ReadIoPort32(TimerPort) & PM_TIMER_MASK;
    UINT32 Step = (Reading - Previous) & PM_TIMER_MASK;
    UINT32 Passed = (Reading - From) & PM_TIMER_MASK;
    // Below 2^23 ticks of difference the count is ahead of From, across the 24-bit wrap too.
    if (Passed >= MinTicks && Passed < 0x800000U && Step != 0) {
      UINT32 Doublings = Refused / PmTimerEdgeGraceChanges;
      if (Step <= (1U << (Doublings < 23 ? Doublings : 23))) {
        *Count = Reading;
        *Tsc = Now;
        return TRUE;
      }
      Refused++;
    }
    Unchanged = Step == 0 ? Unchanged + 1 : 0;
    Previous = Reading;
    PauseCpu();
  }
  return FALSE;
}

UINT64 MeasureTscOverOneWindow(UINTN TimerPort) {
  UINT32 First = ReadIoPort32(TimerPort) & PM_TIMER_MASK;
  UINT32 StartCount, EndCount;
  UINT64 T0, T1;
  // Both ends are taken by the same code at a change of count, so delays
  // after a timer read (code run for the first time, a slow port) fall
  // outside the window instead of shortening it at one end only.
  if (!WaitForTimerEdge(TimerPort, First, 1, &StartCount, &T0) ||
      !WaitForTimerEdge(TimerPort, StartCount, PmTimerCalibrationTicks, &EndCount, &T1)) {
    return 0;
  }
  // Ticks of the TSC per 3580 timer ticks, times 1000: exactly the TSC ticks
  // times 1000 when the window ended at the 3580th tick, scaled when a
  // hold-up made it longer.
  UINT32 Elapsed = (EndCount - StartCount) & PM_TIMER_MASK;
  return DivU64ByU32(MulU64ByU32(T1 - T0, PmTimerCalibrationTicks * 1000), Elapsed, NULL);
}

UINT64 MeasureTscFrequency(VOID) {
  if ((ReadPciConfig8(LPC_ACPI_CONTROL_REGISTER) & LPC_ACPI_DECODE_ENABLE) == 0) {
    WritePciConfig16(LPC_ACPI_BASE_REGISTER, AcpiIoBaseDefault);
    OrPciConfig8(LPC_ACPI_CONTROL_REGISTER, LPC_ACPI_DECODE_ENABLE);
  }
  UINT16 Base = ReadPciConfig16(LPC_ACPI_BASE_REGISTER) & 0xFF80;
  return MeasureTscOverOneWindow((UINTN)Base + ACPI_PM_TIMER_OFFSET);
}

EFI_STATUS TscFrequencyStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UINT64 *Published = NULL;
  if (!EFI_ERROR(FindConfigTable(&gTscFrequencyTableGuid, (VOID **)&Published)) && Published != NULL) {
    mTscFrequency = *Published;
    return EFI_SUCCESS;
  }
  UINT64 *Body = (UINT64 *)PoolAlloc(sizeof(UINT64));
  mTscFrequency = MeasureTscFrequency();
  if (Body == NULL) {
    return EFI_SUCCESS;
  }
  // A failed measurement publishes nothing, so a later module can still try.
  if (mTscFrequency == 0) {
    PoolFree(Body);
    return EFI_SUCCESS;
  }
  *Body = mTscFrequency;
  if (EFI_ERROR(gBootServices->InstallConfigurationTable(&gTscFrequencyTableGuid, Body))) {
    PoolFree(Body);
  }
  return EFI_SUCCESS;
}

UINT64 TscFrequency(VOID) { return mTscFrequency; }
