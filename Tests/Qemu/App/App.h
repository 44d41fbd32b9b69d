// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test application's view of the firmware it runs on: the tables it was
// started with, and the routines every check shares.
#pragma once

#include "Uefi/UefiTables.h"

extern EFI_HANDLE gAppImage;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Where the driver image lies on the application's own volume.
#define DRIVER_FILE_PATH u"\\FlashUpdateScreenDxe.efi"

// Keeps the tables the application was started with.
VOID TakeTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Locates two protocols; one check named CheckName says whether both are there.
BOOLEAN LocateBoth(const CHAR16 *CheckName, const EFI_GUID *First, VOID **FirstInterface, const EFI_GUID *Second,
                   VOID **SecondInterface);
// The HII database and string protocols, as the check hii-protocols.
BOOLEAN LocateHii(VOID **Database, VOID **Strings);
BOOLEAN SameText(const CHAR16 *A, const CHAR16 *B);

// Each command of the application: returns nothing; its findings are the
// check lines it reports.
typedef VOID (*APP_COMMAND)(const CHAR16 *Argument);

VOID CmdProbeFirst(const CHAR16 *Argument);
VOID CmdProbeSecond(const CHAR16 *Argument);
VOID CmdAfterUnload(const CHAR16 *Argument);
VOID CmdUnloadDriver(const CHAR16 *Argument);
VOID CmdLoadCycles(const CHAR16 *Argument);
VOID CmdPcdProbe(const CHAR16 *Argument);
VOID CmdPcdIntegrity(const CHAR16 *Argument);
VOID CmdTsc(const CHAR16 *Argument);
VOID CmdFlashProbe(const CHAR16 *Argument);
VOID CmdExitBoot(const CHAR16 *Argument);
VOID CmdScreen(const CHAR16 *Argument);
VOID CmdIdentity(const CHAR16 *Argument);
VOID CmdConsoleProbe(const CHAR16 *Argument);
VOID CmdTscLoads(const CHAR16 *Argument);
VOID CmdAnswers(const CHAR16 *Argument);
