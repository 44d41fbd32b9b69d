// SPDX-License-Identifier: BSD-2-Clause-Patent
// UPDATE_FILE_SELECT_PROTOCOL: provided by other firmware; lets the user pick
// an update file and delivers it as one pool buffer. The screen calls only
// SelectUpdateFile (offset 8). On success *Buffer is a pool buffer with the
// whole file, *Size its length, and the provider has written the variables
// BiosUpdateFileName and BiosUpdateFilePath (attributes BS|RT) for it.
#pragma once

#include "Uefi/UefiTables.h"

typedef EFI_STATUS(EFIAPI *SELECT_UPDATE_FILE)(VOID **Buffer, UINTN *Size);

typedef struct {
  VOID *Reserved;  // first entry: not used by the screen
  SELECT_UPDATE_FILE SelectUpdateFile;
} UPDATE_FILE_SELECT_PROTOCOL;
static_assert(sizeof(UPDATE_FILE_SELECT_PROTOCOL) == 16, "UPDATE_FILE_SELECT_PROTOCOL");

inline constexpr EFI_GUID gUpdateFileSelectProtocolGuid = {
    0xC9C42895, 0x1596, 0x4ED8, {0x96, 0x8B, 0xAC, 0x4C, 0xC0, 0x59, 0x1A, 0xE7}};

// Vendor GUID of BiosUpdateFileName and BiosUpdateFilePath.
inline constexpr EFI_GUID gBiosUpdateVariableGuid = {
    0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};

#define BIOS_UPDATE_FILE_NAME_VARIABLE u"BiosUpdateFileName"
#define BIOS_UPDATE_FILE_PATH_VARIABLE u"BiosUpdateFilePath"
#define BIOS_UPDATE_VARIABLE_ATTRIBUTES (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)
