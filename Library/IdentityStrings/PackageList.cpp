// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII protocols, located once at start-up; building a package list from
// package arrays, and per-language string updates through the HII string
// protocol.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "IdentityStrings.h"
#include "Protocol/HiiConfigRouting.h"
#include "Protocol/HiiFont.h"
#include "Protocol/HiiImage.h"

#define PACKAGE_ARRAY_LENGTH_SIZE 4
#define PACKAGE_LIST_OVERHEAD (sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER))
#define MAX_PACKAGE_LIST 0xFFFFFFFFULL
#define PACKAGE_LENGTH_MASK 0x00FFFFFFU
#define PACKAGE_TYPE_SHIFT 24

// Set by every LocateHiiProtocols; a missing protocol leaves its pointer
// null. Nothing in the driver reads the last three.
static struct {
  EFI_HII_STRING_PROTOCOL *String;
  EFI_HII_DATABASE_PROTOCOL *Database;
  VOID *ConfigRouting;
  VOID *Font;
  VOID *Image;
} mHii;

static VOID *Locate(const EFI_GUID *Guid) { return gBootServices == NULL ? NULL : LocateInterface(Guid); }

EFI_STATUS LocateHiiProtocols(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mHii.String = (EFI_HII_STRING_PROTOCOL *)Locate(&gEfiHiiStringProtocolGuid);
  mHii.Database = (EFI_HII_DATABASE_PROTOCOL *)Locate(&gEfiHiiDatabaseProtocolGuid);
  mHii.ConfigRouting = Locate(&gEfiHiiConfigRoutingProtocolGuid);
  mHii.Font = Locate(&gEfiHiiFontProtocolGuid);
  mHii.Image = Locate(&gEfiHiiImageProtocolGuid);
  return EFI_SUCCESS;
}

// Whether the package can go to a database that refuses skip blocks (U-Boot's
// refuses a whole list for one string package holding them): a string
// package qualifies when its blocks reach their end inside the package with
// strings alone; a block of another kind counts against it.
static BOOLEAN PackageWithoutSkipBlocks(const UINT8 *Package, UINT32 Length) {
  if ((LoadU32(Package) >> PACKAGE_TYPE_SHIFT) != EFI_HII_PACKAGE_STRINGS) {
    return TRUE;
  }
  if (Length < OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language)) {
    return FALSE;
  }
  UINT32 Position = LoadU32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset));
  while (Position < Length) {
    UINT8 Type = Package[Position++];
    if (Type == EFI_HII_SIBT_END) {
      return TRUE;
    }
    if (Type != EFI_HII_SIBT_STRING_UCS2) {
      return FALSE;
    }
    while (Length - Position >= 2 && LoadU16(Package + Position) != 0) {
      Position += 2;
    }
    if (Length - Position < 2) {
      return FALSE;
    }
    Position += 2;
  }
  return FALSE;
}

// Moves the packages without skip blocks to the front of the list and ends it
// after them. TRUE when that left out some packages and kept others; the list
// is unchanged otherwise.
static BOOLEAN KeepPackagesWithoutSkipBlocks(EFI_HII_PACKAGE_LIST_HEADER *Header) {
  UINT8 *List = (UINT8 *)Header;
  UINT32 End = Header->PackageLength - sizeof(EFI_HII_PACKAGE_HEADER);
  UINT32 Read = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  UINT32 Write = Read;
  BOOLEAN LeftOut = FALSE;
  // A first walk checks every length, so a malformed package changes nothing.
  for (UINT32 At = Read; At < End;) {
    UINT32 Length = LoadU32(List + At) & PACKAGE_LENGTH_MASK;
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > End - At) {
      return FALSE;
    }
    At += Length;
  }
  while (Read < End) {
    UINT32 Length = LoadU32(List + Read) & PACKAGE_LENGTH_MASK;
    if (PackageWithoutSkipBlocks(List + Read, Length)) {
      MemCopy(List + Write, List + Read, Length);
      Write += Length;
    } else {
      LeftOut = TRUE;
    }
    Read += Length;
  }
  if (!LeftOut || Write == sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return FALSE;
  }
  EFI_HII_PACKAGE_HEADER *EndPackage = (EFI_HII_PACKAGE_HEADER *)(List + Write);
  EndPackage->Length = sizeof(EFI_HII_PACKAGE_HEADER);
  EndPackage->Type = EFI_HII_PACKAGE_END;
  Header->PackageLength = Write + sizeof(EFI_HII_PACKAGE_HEADER);
  return TRUE;
}

EFI_HII_HANDLE AddPackageList(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...) {
  if (mHii.Database == NULL || PackageListGuid == NULL) {
    return NULL;
  }
  // First pass: the packages' total size. An array shorter than its own
  // length word, or a list beyond the 32-bit PackageLength, is refused.
  VA_LIST Args;
  VA_START(Args, DeviceHandle);
  UINT64 Sum = 0;
  BOOLEAN Malformed = FALSE;
  for (const UINT8 *Array = VA_ARG(Args, const UINT8 *); Array != NULL; Array = VA_ARG(Args, const UINT8 *)) {
    UINT32 Length = LoadU32(Array);
    if (Length < PACKAGE_ARRAY_LENGTH_SIZE) {
      Malformed = TRUE;
    } else {
      Sum += Length - PACKAGE_ARRAY_LENGTH_SIZE;
    }
  }
  VA_END(Args);
  if (Malformed || Sum == 0 || Sum > MAX_PACKAGE_LIST - PACKAGE_LIST_OVERHEAD) {
    return NULL;
  }

  UINT32 ListLength = (UINT32)(Sum + PACKAGE_LIST_OVERHEAD);
  UINT8 *List = (UINT8 *)PoolAllocZeroed(ListLength);
  if (List == NULL) {
    return NULL;
  }
  EFI_HII_PACKAGE_LIST_HEADER *Header = (EFI_HII_PACKAGE_LIST_HEADER *)List;
  GuidCopy(&Header->PackageListGuid, PackageListGuid);
  Header->PackageLength = ListLength;
  UINT8 *Position = List + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  VA_START(Args, DeviceHandle);
  for (const UINT8 *Array = VA_ARG(Args, const UINT8 *); Array != NULL; Array = VA_ARG(Args, const UINT8 *)) {
    UINT32 Length = LoadU32(Array) - PACKAGE_ARRAY_LENGTH_SIZE;
    MemCopy(Position, Array + PACKAGE_ARRAY_LENGTH_SIZE, Length);
    Position += Length;
  }
  VA_END(Args);
  EFI_HII_PACKAGE_HEADER *End = (EFI_HII_PACKAGE_HEADER *)Position;
  End->Length = sizeof(EFI_HII_PACKAGE_HEADER);
  End->Type = EFI_HII_PACKAGE_END;

  // A database that refuses the whole list gets one more try with the packages
  // it may take, so that at least those languages are published.
  EFI_HII_HANDLE Handle = NULL;
  EFI_STATUS Status = mHii.Database->NewPackageList(mHii.Database, Header, DeviceHandle, &Handle);
  if (EFI_ERROR(Status) && KeepPackagesWithoutSkipBlocks(Header)) {
    Handle = NULL;
    Status = mHii.Database->NewPackageList(mHii.Database, Header, DeviceHandle, &Handle);
  }
  if (EFI_ERROR(Status)) {
    Handle = NULL;
  }
  PoolFree(List);
  return Handle;
}

CHAR8 *GetPackageLanguages(EFI_HII_HANDLE Handle) {
  if (mHii.String == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  // The size comes from the database: one that leaves no room for the added
  // terminator would wrap the allocation below to nothing.
  if (mHii.String->GetLanguages(mHii.String, Handle, NULL, &Size) != EFI_BUFFER_TOO_SMALL || Size == 0 ||
      Size + 1 < Size) {
    return NULL;
  }
  // One byte more than asked for and zeroed, so the copy is terminated
  // whatever the database wrote.
  CHAR8 *Languages = (CHAR8 *)PoolAllocZeroed(Size + 1);
  if (Languages == NULL) {
    return NULL;
  }
  UINTN Filled = Size;
  if (EFI_ERROR(mHii.String->GetLanguages(mHii.String, Handle, Languages, &Filled))) {
    PoolFree(Languages);
    return NULL;
  }
  return Languages;
}

EFI_STRING_ID SetHiiString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *Text) {
  CHAR8 *Languages = GetPackageLanguages(Handle);
  if (Languages == NULL) {
    return 0;
  }
  BOOLEAN Succeeded = FALSE;
  for (CHAR8 *Language = Languages; *Language != 0;) {
    CHAR8 *Next = Language;
    while (*Next != 0 && *Next != ';') {
      Next++;
    }
    BOOLEAN More = *Next == ';';
    *Next = 0;
    Succeeded = !EFI_ERROR(mHii.String->SetString(mHii.String, Handle, StringId, Language, Text, NULL));
    if (!Succeeded || !More) {
      break;
    }
    Language = Next + 1;
  }
  PoolFree(Languages);
  return Succeeded ? StringId : 0;
}
