// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_HII_DATABASE_PROTOCOL (UEFI 2.x, 34.8). The driver calls only
// NewPackageList; the rest of the table is laid out for peers.
#pragma once

#include "Uefi/UefiHii.h"
#include "Uefi/UefiTables.h"

// Describes the call table of the HII database, in which drivers publish package lists and from
// which peers read, replace or watch them. NewPackageList yields an EFI_HII_HANDLE, and that
// handle names the list in the later update, export and remove calls. Members are found by
// position, so the unused ones must stay in place.
struct EFI_HII_DATABASE_PROTOCOL;

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL {
  // DriverHandle ties the list to a driver's handle, which GetPackageListHandle later reports; the
  // new list's own handle comes back through Handle.
  EFI_STATUS(EFIAPI *NewPackageList)
  (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
   EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
  EFI_STATUS(EFIAPI *UpdatePackageList)
  (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // HandleBufferLength is in bytes, in and out: room for three handles is 24, and a buffer that is
  // too small yields EFI_BUFFER_TOO_SMALL with the length needed.
  EFI_STATUS(EFIAPI *ListPackageLists)
  (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
   EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *ExportPackageLists)
  (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
   EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  // NotifyHandle is a plain EFI_HANDLE that identifies this registration, not a package list; keep
  // it for UnregisterPackageNotify.
  EFI_STATUS(EFIAPI *RegisterPackageNotify)
  (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
   EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  EFI_STATUS(EFIAPI *UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
  EFI_STATUS(EFIAPI *FindKeyboardLayouts)
  (const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer);
  EFI_STATUS(EFIAPI *GetKeyboardLayout)
  (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength, VOID *KeyboardLayout);
  EFI_STATUS(EFIAPI *SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);
  EFI_STATUS(EFIAPI *GetPackageListHandle)
  (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle);
};
// Eleven pointers of 8 bytes with no revision field, so the first function sits at offset 0.
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "EFI_HII_DATABASE_PROTOCOL");
static_assert(OFFSET_OF(EFI_HII_DATABASE_PROTOCOL, NewPackageList) == 0, "NewPackageList");
static_assert(OFFSET_OF(EFI_HII_DATABASE_PROTOCOL, ExportPackageLists) == 32, "ExportPackageLists");
static_assert(OFFSET_OF(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 80, "GetPackageListHandle");

inline constexpr EFI_GUID gEfiHiiDatabaseProtocolGuid = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
