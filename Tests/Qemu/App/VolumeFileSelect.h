// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's UPDATE_FILE_SELECT_PROTOCOL, as another firmware component
// would offer it: each call delivers the next file of a list given by the
// harness, read from the application's volume into pool, and writes the two
// update-file variables for it. A list entry "fail" makes that selection
// fail. The provider remembers every buffer it delivered, so the caller can
// give back the whole buffer whatever part of it the screen hands on.
#pragma once

#include "Uefi/UefiBaseType.h"

// Files: names separated by commas, each relative to Folder (which ends in "\").
EFI_STATUS InstallFileSelectProvider(const CHAR16 *Folder, const CHAR16 *Files);
VOID UninstallFileSelectProvider(VOID);
UINTN FileSelections(VOID);
// The delivered buffer that holds Address, its start and size; FALSE when none does.
BOOLEAN FindDeliveredBuffer(const VOID *Address, VOID **Start, UINTN *Size);
// Forgets a delivered buffer (after the caller has freed it).
VOID ForgetDeliveredBuffer(const VOID *Start);
