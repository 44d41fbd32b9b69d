// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TSC frequency the driver publishes, against the application's own
// measurement: the TSC over 100 ms of the chipset's ACPI power-management
// timer (3.579545 MHz, 24 bits), whose port the LPC bridge's ACPI base gives.
#include "App.h"
#include "Guid/TscFrequency.h"
#include "HardwareAccess.h"
#include "Report.h"

namespace {

constexpr UINT32 kPmTimerHz = 3579545;
constexpr UINT32 kWindowTicks = kPmTimerHz / 10;  // 100 ms

// Legacy configuration access to bus 0, device 31, function 0.
UINT32 ReadLpcConfig32(UINT32 Register) {
  BOOLEAN Enabled = InterruptsEnabled();
  DisableInterrupts();
  UINT32 Saved = ReadIoPort32(0xCF8);
  WriteIoPort32(0xCF8, 0x80000000U | (31U << 11) | (Register & 0xFC));
  UINT32 Value = ReadIoPort32(0xCFC);
  WriteIoPort32(0xCF8, Saved);
  if (Enabled) {
    EnableInterrupts();
  }
  return Value;
}

VOID *FindTable(const EFI_GUID *Guid) {
  for (UINTN I = 0; I < gST->NumberOfTableEntries; I++) {
    const EFI_GUID *G = &gST->ConfigurationTable[I].VendorGuid;
    if (G->Data1 == Guid->Data1 && G->Data2 == Guid->Data2 && G->Data3 == Guid->Data3 &&
        *(const UINT64 *)G->Data4 == *(const UINT64 *)Guid->Data4) {
      return gST->ConfigurationTable[I].VendorTable;
    }
  }
  return nullptr;
}

}  // namespace

VOID CmdTsc(const CHAR16 *Argument) {
  const UINT64 *Table = (const UINT64 *)FindTable(&gTscFrequencyTableGuid);
  if (!Check(Table != nullptr, u"tsc-table-present", u"")) {
    return;
  }
  UINT32 Base = ReadLpcConfig32(0x40) & 0xFF80;
  BOOLEAN Decoded = (ReadLpcConfig32(0x44) & 0x80) != 0;
  if (!Check(Decoded && Base != 0, u"acpi-io-decoded", u"base %x", (UINT64)Base)) {
    return;
  }
  UINTN Port = Base + 8;
  UINT32 Start = ReadIoPort32(Port) & 0xFFFFFF;
  UINT64 T0 = ReadTimeStampCounter();
  UINT32 Elapsed = 0;
  while (Elapsed < kWindowTicks) {
    Elapsed = ((ReadIoPort32(Port) & 0xFFFFFF) - Start) & 0xFFFFFF;
  }
  UINT64 T1 = ReadTimeStampCounter();
  UINT64 Measured = (T1 - T0) * kPmTimerHz / Elapsed;
  UINT64 Published = *Table;
  UINT64 Difference = Published > Measured ? Published - Measured : Measured - Published;
  // Parts per million of the application's measurement.
  UINT64 ErrorPpm = Measured == 0 ? ~0ULL : Difference * 1000000 / Measured;
  UINT64 TolerancePpm = 20000;  // 2 %: the driver measures over 1 ms, under an emulator's timing noise
  Info(u"tsc", u"published %u Hz, measured %u Hz over %u timer ticks, error %u ppm", Published, Measured,
       (UINT64)Elapsed, ErrorPpm);
  Check(ErrorPpm <= TolerancePpm, u"tsc-within-tolerance", u"error %u ppm, tolerance %u ppm", ErrorPpm,
        TolerancePpm);
}
