// SPDX-License-Identifier: BSD-2-Clause-Patent
// Service-table globals and pool memory.
#include "FirmwareServices.h"

#include "BaseMemory/BaseMemory.h"

// Fills the shared service-table pointers and wraps the boot services' pool calls.
// ServiceTablesStartup has to run first: the DXE services and HOB list steps search through
// gSystemTable, not through their own SystemTable argument, and the pool helpers call through
// gBootServices.
EFI_SYSTEM_TABLE *gSystemTable;
EFI_BOOT_SERVICES *gBootServices;
EFI_RUNTIME_SERVICES *gRuntimeServices;
EFI_DXE_SERVICES *gDxeServices;

static EFI_HANDLE mDriverImageHandle;
static VOID *mHobList;

EFI_STATUS ServiceTablesStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mDriverImageHandle = ImageHandle;
  gSystemTable = SystemTable;
  gBootServices = SystemTable->BootServices;
  return EFI_SUCCESS;
}

EFI_STATUS RuntimeServicesStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gRuntimeServices = SystemTable->RuntimeServices;
  return EFI_SUCCESS;
}

EFI_STATUS DxeServicesStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The status can be dropped because a failed lookup has already set the pointer to null.
  FindConfigTable(&gEfiDxeServicesTableGuid, (VOID **)&gDxeServices);
  return EFI_SUCCESS;
}

EFI_STATUS HobListStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FindConfigTable(&gEfiHobListGuid, &mHobList);
  return EFI_SUCCESS;
}

VOID *PoolAlloc(UINTN Size) {
  VOID *Buffer = NULL;
  // The firmware's error code is reduced to null here. Boot-services data is reclaimed by the
  // operating system, so nothing needed at runtime may live in this pool.
  if (EFI_ERROR(gBootServices->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return NULL;
  }
  return Buffer;
}

VOID *PoolAllocZeroed(UINTN Size) {
  VOID *Buffer = PoolAlloc(Size);
  if (Buffer != NULL) {
    MemZero(Buffer, Size);
  }
  return Buffer;
}

VOID *PoolAllocCopy(UINTN Size, const VOID *Source) {
  VOID *Buffer = PoolAlloc(Size);
  if (Buffer != NULL) {
    MemCopy(Buffer, Source, Size);
  }
  return Buffer;
}

EFI_STATUS PoolFree(VOID *Buffer) { return gBootServices->FreePool(Buffer); }
