// SPDX-License-Identifier: BSD-2-Clause-Patent
// DXE services table (PI 1.x, volume 2, chapter 9) and the HOB list GUID.
#pragma once

#include "Uefi/UefiTables.h"

// Lays out the DXE services table so that SetMemorySpaceAttributes can be called at its
// firmware-defined slot, and names the GUIDs under which this table and the HOB list appear among
// the system's configuration tables. Slots typed VOID * only hold their places and need a real
// prototype before use.
typedef struct {
  EFI_TABLE_HEADER Hdr;
  VOID *AddMemorySpace;
  VOID *AllocateMemorySpace;
  VOID *FreeMemorySpace;
  VOID *RemoveMemorySpace;
  VOID *GetMemorySpaceDescriptor;
  EFI_STATUS(EFIAPI *SetMemorySpaceAttributes)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes);
  VOID *GetMemorySpaceMap;
  VOID *AddIoSpace;
  VOID *AllocateIoSpace;
  VOID *FreeIoSpace;
  VOID *RemoveIoSpace;
  VOID *GetIoSpaceDescriptor;
  VOID *GetIoSpaceMap;
  VOID *Dispatch;
  VOID *Schedule;
  VOID *Trust;
  VOID *ProcessFirmwareVolume;
  VOID *SetMemorySpaceCapabilities;
} EFI_DXE_SERVICES;
// 24 header bytes plus 18 pointers of 8 bytes make 168, or 0xA8.
static_assert(sizeof(EFI_DXE_SERVICES) == 0xA8, "EFI_DXE_SERVICES");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, SetMemorySpaceAttributes) == 0x40, "SetMemorySpaceAttributes");

#define DXE_SERVICES_SIGNATURE 0x565245535f455844ULL

inline constexpr EFI_GUID gEfiDxeServicesTableGuid = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
inline constexpr EFI_GUID gEfiHobListGuid = {
    0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
