// SPDX-License-Identifier: BSD-2-Clause-Patent
// The tables the application was started with and the routines its commands
// share; the self-test image links it too.
#include "App.h"

#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Report.h"

// Holds the firmware pointers the application's commands work through. TakeTables has to run
// first, because LocateBoth and LocateHii call through gBS, which is null until then.
EFI_HANDLE gAppImage;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

VOID TakeTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gAppImage = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
}

BOOLEAN LocateBoth(const CHAR16 *CheckName, const EFI_GUID *First, VOID **FirstInterface, const EFI_GUID *Second,
                   VOID **SecondInterface) {
  // When the first lookup fails the second is skipped, so *SecondInterface keeps whatever the
  // caller had in it.
  return Check(!EFI_ERROR(gBS->LocateProtocol(First, nullptr, FirstInterface)) &&
                   !EFI_ERROR(gBS->LocateProtocol(Second, nullptr, SecondInterface)),
               CheckName, u"");
}

BOOLEAN LocateHii(VOID **Database, VOID **Strings) {
  return LocateBoth(u"hii-protocols", &gEfiHiiDatabaseProtocolGuid, Database, &gEfiHiiStringProtocolGuid, Strings);
}

BOOLEAN SameText(const CHAR16 *A, const CHAR16 *B) {
  // Testing A alone for the terminator is enough: if B ends first, the characters differ and the
  // loop stops.
  while (*A != 0 && *A == *B) {
    A++;
    B++;
  }
  // Equal only when both stopped at their terminators: "tsc" against "tsc-loads" stops at 0
  // against '-', which gives FALSE.
  return *A == *B;
}
