// SPDX-License-Identifier: BSD-2-Clause-Patent
// Publication of the driver's two HII string package lists at load: the
// identity list (strings 13-15 replaced by the BVDT's BIOS version, product
// name and CCB version) and the boot-menu list, unchanged. The lists outlive
// the driver; only the awaited-protocol event is closed at tear-down.
#pragma once

#include "Guid/StringPackageLists.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Uefi/UefiTables.h"

// Package arrays in the image: a 32-bit total length, then string packages.
extern const UINT8 gIdentityStringsPackages[];
extern const UINT8 gBootMenuStringsPackages[];

// Start-up and tear-down routines; each always returns EFI_SUCCESS except
// IdentityStringsInit, which returns EFI_ABORTED when its list cannot be added.
// LocateHiiProtocols sets the protocols everything below uses (absent ones to
// null); the two Init routines publish their list and IdentityStringsInit
// starts waiting for gAwaitedProtocolGuid (an event that closes itself once
// the protocol is found, or at the tear-down).
EFI_STATUS LocateHiiProtocols(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS IdentityStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS BootMenuStringsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS IdentityStringsTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The awaited protocol once found since IdentityStringsInit, else null.
VOID *AwaitedProtocol(VOID);

// Registers one package list built from package arrays (const UINT8 *, the
// last argument NULL), their SCSU strings widened to UCS-2, so that databases
// receive UCS-2 strings, skips and end blocks only. When the database refuses
// the list, it is offered once more without the string packages that hold
// skip blocks (or blocks other than strings). Null when there is no database,
// no package, a malformed array or package length, no pool, or the database
// refuses the list.
EFI_HII_HANDLE AddPackageList(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...);

// Strings 13, 14 and 15 from the BVDT; an item that cannot be read keeps the
// package's text.
VOID PublishBvdtStrings(EFI_HII_HANDLE Handle);

// Sets an existing string in every language of the list, in the order the
// database reports them, stopping at the first refusal. StringId, or 0 when
// any language refused or there were none.
EFI_STRING_ID SetHiiString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *Text);

// Pool copy of the list's languages ("en-US;fr-FR", terminated), or null.
CHAR8 *GetPackageLanguages(EFI_HII_HANDLE Handle);
