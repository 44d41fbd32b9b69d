// SPDX-License-Identifier: BSD-2-Clause-Patent
// A minimal EFI image carrying its own identity table, as update images do.
// Built twice: as an application (the update the screen accepts) and as a
// boot-service driver (which it must refuse).
#include "Protocol/SimpleTextOut.h"
#include "Uefi/UefiTables.h"

// Generated from the table's bytes; see Tools/Samples/CMakeLists.txt.
static const UINT8 mIdentityTable[] = {
#include "SampleBvdt.inc"
};

// An absolute address, so that the image carries base relocations as loadable images do.
static const UINT8 *const volatile mIdentityTableAddress = mIdentityTable;

extern "C" EFI_STATUS EFIAPI SampleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The read keeps the table in the image through the linker's dead-code pass.
  volatile UINT8 First = mIdentityTableAddress[0];
  (void)First;
  if (SystemTable != NULL && SystemTable->ConOut != NULL) {
    SystemTable->ConOut->OutputString(SystemTable->ConOut, u"Tavro BIOS update sample\r\n");
  }
  return EFI_SUCCESS;
}
