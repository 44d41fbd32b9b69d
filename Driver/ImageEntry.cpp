// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PE/COFF entry point: start-up chain, then the driver entry; a failed
// entry runs the tear-down chain at once.
#include "BuildSettings.h"
#include "Chains.h"
#include "DriverEntry.h"

extern "C" EFI_STATUS EFIAPI ImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (MinimumSystemTableRevision != 0 && SystemTable->Hdr.Revision < MinimumSystemTableRevision) {
    return EFI_INCOMPATIBLE_VERSION;
  }
  RunStartupChain(ImageHandle, SystemTable);
  EFI_STATUS Status = DriverEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    RunTeardownChain(ImageHandle, SystemTable);
  }
  return Status;
}
