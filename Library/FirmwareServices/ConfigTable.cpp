// SPDX-License-Identifier: BSD-2-Clause-Patent
// Lookup in the system table's configuration table.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices.h"

// Walks the configuration table linearly through gSystemTable, so ServiceTablesStartup must have
// run first. Clearing the output up front lets a caller ignore the status and test the pointer.
EFI_STATUS FindConfigTable(const EFI_GUID *TableGuid, VOID **Table) {
  *Table = NULL;
  for (UINTN Index = 0; Index < gSystemTable->NumberOfTableEntries; Index++) {
    if (GuidEqual(&gSystemTable->ConfigurationTable[Index].VendorGuid, TableGuid)) {
      *Table = gSystemTable->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
