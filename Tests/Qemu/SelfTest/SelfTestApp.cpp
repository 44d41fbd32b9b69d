// SPDX-License-Identifier: BSD-2-Clause-Patent
// The self-test image: an EFI application built with the driver image's own
// flags from the driver's library sources, which runs the self-test tables on
// the firmware it is started on and reports each vector as a marker line on
// the console ("@@FUS CHECK PASS|FAIL <name> <result>", then "@@FUS DONE"),
// through the test application's own report unit.
#include "App.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Report.h"
#include "SelfTests.h"

namespace {

VOID ReportLine(BOOLEAN Passed, const CHAR8 *Name, const CHAR8 *Result) { CheckAscii(Passed, Name, Result); }

}  // namespace

extern "C" EFI_STATUS EFIAPI SelfTestEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  TakeTables(ImageHandle, SystemTable);
  // The library code under test finds the firmware through its own tables.
  ServiceTablesStartup(ImageHandle, SystemTable);
  RuntimeServicesStartup(ImageHandle, SystemTable);
  UINTN Failed = RunSelfTests(ReportLine);
  ReportDone(u"selftest");
  return Failed == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
