// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside the identity strings: the package arrays and the package-list
// routines that the start-up and its tests share.
#pragma once

#include "Guid/StringPackageLists.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Uefi/UefiTables.h"

// Package arrays in the image: a 32-bit total length, then string packages.
extern const UINT8 gIdentityStringsPackages[];
extern const UINT8 gBootMenuStringsPackages[];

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

// Sets an existing string in every language of the list, in the order the
// database reports them, stopping at the first refusal. StringId, or 0 when
// any language refused or there were none.
EFI_STRING_ID SetHiiString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *Text);

// Pool copy of the list's languages ("en-US;fr-FR", terminated), or null.
CHAR8 *GetPackageLanguages(EFI_HII_HANDLE Handle);
