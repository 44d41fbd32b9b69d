// SPDX-License-Identifier: BSD-2-Clause-Patent
// TSC calibration against the ACPI power-management timer, published once per
// boot as a configuration table.
#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"
#include "HardwareAccess.h"
#include "PciConfig.h"
#include "TscTimer.h"

UINT64 gTscFrequency;

// One window of 3580 timer ticks; 0 when the timer does not count.
UINT64 MeasureTscOverOneWindow(UINTN TimerPort) {
  UINT32 Start = ReadIoPort32(TimerPort);
  UINT64 T0 = ReadTimeStampCounter();
  UINT32 Previous = Start;
  UINT32 Reading = Start;
  UINT32 Unchanged = 0;
  for (UINT32 Reads = 0;; Reads++) {
    Reading = ReadIoPort32(TimerPort);
    // Bit 23 of the difference is set once 3580 ticks have passed, across the
    // 24-bit wrap too.
    if (((Start + 3579 - Reading) & 0x800000U) != 0) {
      break;
    }
    Unchanged = Reading == Previous ? Unchanged + 1 : 0;
    Previous = Reading;
    if (Unchanged >= PmTimerStuckReadLimit || Reads >= PmTimerReadLimit) {
      return 0;
    }
    PauseCpu();
  }
  UINT64 T1 = ReadTimeStampCounter();
  // Normally the poll sees the 3580th tick (or one a read's time later) and
  // the interval is 1.000127 ms. When the processor was held up during the
  // poll (an SMI, a host that descheduled it), the timer shows many more
  // ticks: measure over those instead of taking the longer interval for the
  // usual one.
  UINT32 Elapsed = (Reading - Start) & 0xFFFFFF;
  if (Elapsed > PmTimerHeldUpTicks) {
    return DivU64ByU32(MulU64ByU32(T1 - T0, ACPI_PM_TIMER_FREQUENCY), Elapsed, NULL);
  }
  return MulU64ByU32(T1 - T0, 1000);
}

static BOOLEAN WindowsAgree(UINT64 A, UINT64 B) {
  UINT64 Difference = A > B ? A - B : B - A;
  UINT64 Larger = A > B ? A : B;
  return Difference <= DivU64ByU32(Larger, PmTimerAgreementDivisor, NULL);
}

UINT64 MeasureTscFrequency(VOID) {
  if ((ReadPciConfig8(LPC_ACPI_CONTROL_REGISTER) & LPC_ACPI_DECODE_ENABLE) == 0) {
    WritePciConfig16(LPC_ACPI_BASE_REGISTER, AcpiIoBaseDefault);
    OrPciConfig8(LPC_ACPI_CONTROL_REGISTER, LPC_ACPI_DECODE_ENABLE);
  }
  UINT16 Base = ReadPciConfig16(LPC_ACPI_BASE_REGISTER) & 0xFF80;
  UINTN TimerPort = (UINTN)Base + ACPI_PM_TIMER_OFFSET;

  // A window that something held up for less than the tick check can see
  // (between the start reading and the first TSC read, say) is off by the
  // hold-up; a second window that agrees shows that neither was.
  UINT64 Last = MeasureTscOverOneWindow(TimerPort);
  for (UINT32 Window = 1; Last != 0 && Window < PmTimerMaxWindows; Window++) {
    UINT64 Next = MeasureTscOverOneWindow(TimerPort);
    if (Next == 0 || WindowsAgree(Last, Next)) {
      return Next == 0 ? 0 : (Last + Next) / 2;
    }
    Last = Next;
  }
  return Last;
}

EFI_STATUS TscFrequencyStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UINT64 *Published = NULL;
  if (!EFI_ERROR(FindConfigTable(&gTscFrequencyTableGuid, (VOID **)&Published)) && Published != NULL) {
    gTscFrequency = *Published;
    return EFI_SUCCESS;
  }
  UINT64 *Body = (UINT64 *)PoolAlloc(sizeof(UINT64));
  gTscFrequency = MeasureTscFrequency();
  if (Body == NULL) {
    return EFI_SUCCESS;
  }
  // A failed measurement publishes nothing, so a later module can still try.
  if (gTscFrequency == 0) {
    PoolFree(Body);
    return EFI_SUCCESS;
  }
  *Body = gTscFrequency;
  if (EFI_ERROR(gBootServices->InstallConfigurationTable(&gTscFrequencyTableGuid, Body))) {
    PoolFree(Body);
  }
  return EFI_SUCCESS;
}
