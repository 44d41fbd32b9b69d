// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMM_SYSTEM_TABLE2 (PI 1.x, volume 4): the SMM counterpart of the boot
// services. Code that runs inside SMM reaches it through
// EFI_SMM_BASE2_PROTOCOL.GetSmstLocation. Layout asserted member by member.
#pragma once

#include "Uefi/UefiTables.h"

// Describes the table through which code inside SMM allocates memory, publishes and finds
// protocols, and registers SMI handlers. SMM keeps its own protocol and configuration-table lists,
// so what is installed here is separate from the boot services' database. Members are reached by
// offset, so a changed type or order would send calls to the wrong service.
#define SMM_SMST_SIGNATURE 0x54534D53ULL  // "SMST"

// Called when an instance of the watched protocol is installed; unlike a boot-services
// notification it receives the interface and handle directly, so no event or lookup is needed.
typedef EFI_STATUS(EFIAPI *EFI_SMM_NOTIFY_FN)(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle);

typedef struct {
  VOID *Read;
  VOID *Write;
} EFI_SMM_IO_ACCESS2;

// Embedded by value in the system table, not pointed to: its four pointers take 32 bytes and move
// SmmAllocatePool from 48 to 80.
typedef struct {
  EFI_SMM_IO_ACCESS2 Mem;
  EFI_SMM_IO_ACCESS2 Io;
} EFI_SMM_CPU_IO2_PROTOCOL;
static_assert(sizeof(EFI_SMM_CPU_IO2_PROTOCOL) == 32, "EFI_SMM_CPU_IO2_PROTOCOL");

typedef struct EFI_SMM_SYSTEM_TABLE2 {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *SmmFirmwareVendor;
  // Four bytes of padding follow this UINT32, because the next pointer needs 8-byte alignment: 32
  // + 4 is rounded up to 40.
  UINT32 SmmFirmwareRevision;
  // Takes a TableSize, which the boot-services function of the same purpose does not have.
  EFI_STATUS(EFIAPI *SmmInstallConfigurationTable)
  (const struct EFI_SMM_SYSTEM_TABLE2 *SystemTable, const EFI_GUID *Guid, VOID *Table, UINTN TableSize);
  EFI_SMM_CPU_IO2_PROTOCOL SmmIo;
  EFI_STATUS(EFIAPI *SmmAllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS(EFIAPI *SmmFreePool)(VOID *Buffer);
  // Pages counts 4 KiB units, not bytes, and SmmFreePages needs the same count again: a 10000-byte
  // buffer takes 3 pages.
  EFI_STATUS(EFIAPI *SmmAllocatePages)
  (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS(EFIAPI *SmmFreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  EFI_STATUS(EFIAPI *SmmStartupThisAp)
  (VOID(EFIAPI *Procedure)(VOID *ProcArguments), UINTN CpuNumber, VOID *ProcArguments);
  // Index of the running processor, below NumberOfCpus; it also selects that processor's entry in
  // CpuSaveStateSize and CpuSaveState.
  UINTN CurrentlyExecutingCpu;
  UINTN NumberOfCpus;
  UINTN *CpuSaveStateSize;
  VOID **CpuSaveState;
  // Number of valid elements in SmmConfigurationTable; a search by GUID must stop there, as the
  // array has no end marker.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *SmmConfigurationTable;
  // Handle is in and out: pointing it at a null handle asks for a new one, which is written back
  // and is needed to uninstall the protocol.
  EFI_STATUS(EFIAPI *SmmInstallProtocolInterface)
  (EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
  EFI_STATUS(EFIAPI *SmmUninstallProtocolInterface)(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS(EFIAPI *SmmHandleProtocol)(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  // A null Function with an existing Registration unhooks that registration.
  EFI_STATUS(EFIAPI *SmmRegisterProtocolNotify)
  (const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration);
  // BufferSize is in bytes, in and out. A buffer that is too small gives EFI_BUFFER_TOO_SMALL and
  // the size needed; 24 bytes returned means three handles.
  EFI_STATUS(EFIAPI *SmmLocateHandle)
  (EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS(EFIAPI *SmmLocateProtocol)(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS(EFIAPI *SmiManage)
  (const EFI_GUID *HandlerType, const VOID *Context, VOID *CommBuffer, UINTN *CommBufferSize);
  // Handler is typed VOID *, so the compiler does not check its signature. Keep the
  // DispatchHandle, the only key SmiHandlerUnRegister accepts.
  EFI_STATUS(EFIAPI *SmiHandlerRegister)(VOID *Handler, const EFI_GUID *HandlerType, EFI_HANDLE *DispatchHandle);
  EFI_STATUS(EFIAPI *SmiHandlerUnRegister)(EFI_HANDLE DispatchHandle);
} EFI_SMM_SYSTEM_TABLE2;

static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmFirmwareVendor) == 24, "SmmFirmwareVendor");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmFirmwareRevision) == 32, "SmmFirmwareRevision");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmInstallConfigurationTable) == 40, "SmmInstallConfigurationTable");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmIo) == 48, "SmmIo");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePool) == 80, "SmmAllocatePool");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmFreePool) == 88, "SmmFreePool");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePages) == 96, "SmmAllocatePages");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmFreePages) == 104, "SmmFreePages");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmStartupThisAp) == 112, "SmmStartupThisAp");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, CurrentlyExecutingCpu) == 120, "CurrentlyExecutingCpu");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, NumberOfCpus) == 128, "NumberOfCpus");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, CpuSaveStateSize) == 136, "CpuSaveStateSize");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, CpuSaveState) == 144, "CpuSaveState");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, NumberOfTableEntries) == 152, "NumberOfTableEntries");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmConfigurationTable) == 160, "SmmConfigurationTable");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmInstallProtocolInterface) == 168, "SmmInstallProtocolInterface");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmUninstallProtocolInterface) == 176, "SmmUninstallProtocolInterface");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmHandleProtocol) == 184, "SmmHandleProtocol");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmRegisterProtocolNotify) == 192, "SmmRegisterProtocolNotify");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmLocateHandle) == 200, "SmmLocateHandle");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol) == 208, "SmmLocateProtocol");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmiManage) == 216, "SmiManage");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmiHandlerRegister) == 224, "SmiHandlerRegister");
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmiHandlerUnRegister) == 232, "SmiHandlerUnRegister");
static_assert(sizeof(EFI_SMM_SYSTEM_TABLE2) == 240, "EFI_SMM_SYSTEM_TABLE2");
