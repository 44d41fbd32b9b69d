// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TSC frequency the driver publishes, against the application's own
// measurement: the TSC over 100 ms of the chipset's ACPI power-management
// timer (3.579545 MHz, 24 bits), whose port the LPC bridge's ACPI base gives,
// taken at changes of its count (so within a tick, 2 ppm of 100 ms).
#include "App.h"
#include "Guid/TscFrequency.h"
#include "HardwareAccess.h"
#include "Report.h"
#include "VolumeFiles.h"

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

// The TSC read between two timer reads of consecutive counts: within a tick
// of the moment the later count began, whatever the reads cost.
UINT64 TscAtEdge(UINTN Port, UINT32 From, UINT32 MinTicks, UINT32 *Count) {
  UINT32 Previous = ReadIoPort32(Port) & 0xFFFFFF;
  for (;;) {
    UINT64 Now = ReadTimeStampCounter();
    UINT32 Reading = ReadIoPort32(Port) & 0xFFFFFF;
    if (Reading == ((Previous + 1) & 0xFFFFFF) && ((Reading - From) & 0xFFFFFF) >= MinTicks) {
      *Count = Reading;
      return Now;
    }
    Previous = Reading;
  }
}

// TSC ticks per second over 100 ms of the timer.
UINT64 ReferenceFrequency(UINTN Port, UINT32 *Elapsed) {
  UINT32 Start, End;
  UINT64 T0 = TscAtEdge(Port, ReadIoPort32(Port) & 0xFFFFFF, 1, &Start);
  UINT64 T1 = TscAtEdge(Port, Start, kWindowTicks, &End);
  *Elapsed = (End - Start) & 0xFFFFFF;
  return (T1 - T0) * kPmTimerHz / *Elapsed;
}

// Parts per million of the reference, signed.
INT64 ErrorPpm(UINT64 Published, UINT64 Reference) {
  return ((INT64)Published - (INT64)Reference) * 1000000 / (INT64)Reference;
}

// The LPC bridge's timer port, or 0 (reported) when ACPI I/O is not decoded.
UINTN TimerPort(VOID) {
  UINT32 Base = ReadLpcConfig32(0x40) & 0xFF80;
  BOOLEAN Decoded = (ReadLpcConfig32(0x44) & 0x80) != 0;
  if (!Check(Decoded && Base != 0, u"acpi-io-decoded", u"base %x", (UINT64)Base)) {
    return 0;
  }
  return Base + 8;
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

constexpr INT64 kTolerancePpm = 1000;

}  // namespace

VOID CmdTsc(const CHAR16 *Argument) {
  const UINT64 *Table = (const UINT64 *)FindTable(&gTscFrequencyTableGuid);
  if (!Check(Table != nullptr, u"tsc-table-present", u"")) {
    return;
  }
  UINTN Port = TimerPort();
  if (Port == 0) {
    return;
  }
  UINT32 Elapsed = 0;
  UINT64 Measured = ReferenceFrequency(Port, &Elapsed);
  INT64 Error = ErrorPpm(*Table, Measured);
  Info(u"tsc", u"published %u Hz, measured %u Hz over %u timer ticks, error %d ppm", *Table, Measured, (UINT64)Elapsed,
       Error);
  Check(Error <= kTolerancePpm && Error >= -kTolerancePpm, u"tsc-within-tolerance", u"error %d ppm, tolerance %d ppm",
        Error, kTolerancePpm);
}

// Loads of the driver, each with the published table taken away first so
// that each copy measures: every figure within the tolerance of the
// reference taken right after it; the spread is reported.
VOID CmdTscLoads(const CHAR16 *Argument) {
  constexpr UINTN kLoads = 10;
  VOID *File = nullptr;
  UINTN FileSize = 0;
  EFI_STATUS Status = ReadVolumeFile(DRIVER_FILE_PATH, &File, &FileSize);
  UINTN Port = TimerPort();
  if (!Check(!EFI_ERROR(Status), u"driver-file-read", u"%r", Status) || Port == 0) {
    return;
  }
  INT64 Errors[kLoads];
  UINTN Measured = 0;
  for (UINTN Load = 0; Load < kLoads; Load++) {
    gBS->InstallConfigurationTable((EFI_GUID *)&gTscFrequencyTableGuid, nullptr);
    EFI_HANDLE Image = nullptr;
    Status = gBS->LoadImage(FALSE, gAppImage, nullptr, File, FileSize, &Image);
    if (!EFI_ERROR(Status)) {
      Status = gBS->StartImage(Image, nullptr, nullptr);
    }
    const UINT64 *Table = (const UINT64 *)FindTable(&gTscFrequencyTableGuid);
    if (!EFI_ERROR(Status) && Table != nullptr) {
      UINT32 Elapsed = 0;
      Errors[Measured] = ErrorPpm(*Table, ReferenceFrequency(Port, &Elapsed));
      Info(u"tsc-load", u"load %u: published %u Hz, error %d ppm", (UINT64)Load, *Table, Errors[Measured]);
      Measured++;
    }
    if (Image != nullptr) {
      gBS->UnloadImage(Image);
    }
  }
  if (!Check(Measured == kLoads, u"tsc-loads-measured", u"%u of %u loads published a figure", (UINT64)Measured,
             (UINT64)kLoads)) {
    return;
  }
  // Sorted for the spread.
  for (UINTN I = 1; I < kLoads; I++) {
    for (UINTN J = I; J > 0 && Errors[J - 1] > Errors[J]; J--) {
      INT64 Swap = Errors[J];
      Errors[J] = Errors[J - 1];
      Errors[J - 1] = Swap;
    }
  }
  Info(u"tsc-spread", u"%u loads: min %d, median %d, max %d ppm", (UINT64)kLoads, Errors[0], Errors[kLoads / 2],
       Errors[kLoads - 1]);
  Check(Errors[0] >= -kTolerancePpm && Errors[kLoads - 1] <= kTolerancePpm, u"tsc-loads-within-tolerance",
        u"min %d, max %d ppm, tolerance %d ppm", Errors[0], Errors[kLoads - 1], kTolerancePpm);
}
