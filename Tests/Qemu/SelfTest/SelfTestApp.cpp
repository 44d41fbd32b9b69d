// SPDX-License-Identifier: BSD-2-Clause-Patent
// The self-test image: an EFI application built with the driver image's own
// flags from the driver's library sources, which runs the self-test tables on
// the firmware it is started on and reports each vector as a marker line on
// the console ("@@FUS CHECK PASS|FAIL <name> <result>", then "@@FUS DONE").
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SimpleTextOut.h"
#include "SelfTests.h"

namespace {

UINTN mChecks;

VOID Print(const CHAR8 *Text) {
  CHAR16 Line[256];
  UINTN Length = 0;
  for (; Text[Length] != 0 && Length + 1 < sizeof(Line) / sizeof(Line[0]); Length++) {
    Line[Length] = (CHAR16)(UINT8)Text[Length];
  }
  Line[Length] = 0;
  gSystemTable->ConOut->OutputString(gSystemTable->ConOut, Line);
}

VOID PrintNumber(UINTN Value) {
  CHAR8 Digits[24];
  UINTN At = sizeof(Digits) - 1;
  Digits[At] = 0;
  do {
    Digits[--At] = (CHAR8)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  Print(&Digits[At]);
}

VOID ReportLine(BOOLEAN Passed, const CHAR8 *Name, const CHAR8 *Result) {
  mChecks++;
  Print(Passed ? "@@FUS CHECK PASS " : "@@FUS CHECK FAIL ");
  Print(Name);
  Print(" ");
  Print(Result);
  Print("\r\n");
}

}  // namespace

extern "C" EFI_STATUS EFIAPI SelfTestEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gDriverImageHandle = ImageHandle;
  gSystemTable = SystemTable;
  gBootServices = SystemTable->BootServices;
  gRuntimeServices = SystemTable->RuntimeServices;
  UINTN Failed = RunSelfTests(ReportLine);
  Print("@@FUS DONE selftest checks=");
  PrintNumber(mChecks);
  Print(" failed=");
  PrintNumber(Failed);
  Print("\r\n");
  return Failed == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
