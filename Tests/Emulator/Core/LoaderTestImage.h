// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the loader test image offers: a protocol on its image handle whose
// members live in the image, and variables that steer its entry and unload.
#pragma once

#include "HostBus.h"
#include "Uefi/UefiTables.h"

typedef struct {
  UINTN(EFIAPI *EntryCount)(VOID);  // ImageEntry calls seen by this copy
  EFI_EVENT_NOTIFY Notify;          // a notify function inside the image
  const HOST_HARDWARE_BUS *(EFIAPI *Bus)(VOID);
} LOADER_TEST_IMAGE_PROTOCOL;

inline constexpr EFI_GUID gLoaderTestImageProtocolGuid = {
    0x6D1F0A52, 0x3C7E, 0x4B8A, {0x9E, 0x11, 0x4F, 0x2A, 0x77, 0x0C, 0xD3, 0x91}};
// UINT64 variables: the status ImageEntry returns; the status Unload returns;
// any value: leave Unload unset; any value: Unload leaves the protocol installed.
inline constexpr EFI_GUID gLoaderTestImageVariableGuid = {
    0x6D1F0A53, 0x3C7E, 0x4B8A, {0x9E, 0x11, 0x4F, 0x2A, 0x77, 0x0C, 0xD3, 0x91}};
#define LOADER_TEST_ENTRY_STATUS u"EntryStatus"
#define LOADER_TEST_UNLOAD_STATUS u"UnloadStatus"
#define LOADER_TEST_NO_UNLOAD u"NoUnload"
#define LOADER_TEST_KEEP_PROTOCOL u"KeepProtocol"
