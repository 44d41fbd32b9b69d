// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII protocols, located once at start-up; building a package list from
// package arrays, and per-language string updates through the HII string
// protocol.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "IdentityStrings.h"
#include "IdentityStringsInternal.h"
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

// Writes the string package at Out with its SCSU strings widened to UCS-2
// and returns its new length. The image's packages carry SCSU in its initial
// state only, where each byte is its own character. 0 for a package whose
// blocks are anything but strings, 2-byte skips (strings alone with
// WithoutSkips) and a last end block inside its length.
static UINT32 WidenStringPackage(const UINT8 *Package, UINT32 Length, UINT8 *Out, BOOLEAN WithoutSkips) {
  UINT32 Read = Length < OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language)
                    ? 0
                    : LoadU32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset));
  if (Read < OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) || Read > Length) {
    return 0;
  }
  MemCopy(Out, Package, Read);
  UINT32 Write = Read;
  while (Read < Length) {
    UINT8 Type = Package[Read++];
    Out[Write++] = Type == EFI_HII_SIBT_STRING_SCSU ? EFI_HII_SIBT_STRING_UCS2 : Type;
    if (Type == EFI_HII_SIBT_END) {
      if (Read != Length || Write > PACKAGE_LENGTH_MASK) {
        return 0;
      }
      // The type byte above the 24-bit length stays as copied.
      Out[0] = (UINT8)Write;
      Out[1] = (UINT8)(Write >> 8);
      Out[2] = (UINT8)(Write >> 16);
      return Write;
    }
    if (Type == EFI_HII_SIBT_SKIP2 ? WithoutSkips
                                   : Type != EFI_HII_SIBT_STRING_SCSU && Type != EFI_HII_SIBT_STRING_UCS2) {
      return 0;
    }
    // A string up to its terminator, or the skip's one 16-bit count.
    UINT32 Unit = Type == EFI_HII_SIBT_STRING_SCSU ? 1 : 2;
    UINT16 Unit16;
    do {
      if (Length - Read < Unit) {
        return 0;
      }
      Unit16 = Unit == 1 ? Package[Read] : LoadU16(Package + Read);
      Read += Unit;
      Out[Write++] = (UINT8)Unit16;
      Out[Write++] = (UINT8)(Unit16 >> 8);
    } while (Unit16 != 0 && Type != EFI_HII_SIBT_SKIP2);
  }
  return 0;
}

// Writes the packages of the arrays (Args, up to a null pointer) after the
// list header at List, string packages widened, then the end package, and
// returns the list's length; with WithoutSkipBlocks only the packages a
// database that refuses skip blocks may take (string packages of strings
// alone). 0 when a package length is shorter than a package header or runs
// past its array.
static UINT64 BuildPackageList(UINT8 *List, VA_LIST Args, BOOLEAN WithoutSkipBlocks) {
  UINT64 Write = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (const UINT8 *Array = VA_ARG(Args, const UINT8 *); Array != NULL; Array = VA_ARG(Args, const UINT8 *)) {
    UINT32 End = LoadU32(Array);
    for (UINT32 At = PACKAGE_ARRAY_LENGTH_SIZE; At < End;) {
      const UINT8 *Package = Array + At;
      UINT32 Length = End - At < sizeof(EFI_HII_PACKAGE_HEADER) ? 0 : LoadU32(Package) & PACKAGE_LENGTH_MASK;
      if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > End - At) {
        return 0;
      }
      At += Length;
      UINT32 Listed = 0;
      if ((LoadU32(Package) >> PACKAGE_TYPE_SHIFT) == EFI_HII_PACKAGE_STRINGS) {
        Listed = WidenStringPackage(Package, Length, List + Write, WithoutSkipBlocks);
        // One it cannot widen goes as it is, and is left out of the retry.
        if (Listed == 0 && WithoutSkipBlocks) {
          continue;
        }
      }
      if (Listed == 0) {
        Listed = Length;
        MemCopy(List + Write, Package, Length);
      }
      Write += Listed;
    }
  }
  EFI_HII_PACKAGE_HEADER *EndPackage = (EFI_HII_PACKAGE_HEADER *)(List + Write);
  EndPackage->Length = sizeof(EFI_HII_PACKAGE_HEADER);
  EndPackage->Type = EFI_HII_PACKAGE_END;
  Write += sizeof(EFI_HII_PACKAGE_HEADER);
  ((EFI_HII_PACKAGE_LIST_HEADER *)List)->PackageLength = (UINT32)Write;
  return Write;
}

EFI_HII_HANDLE AddPackageList(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...) {
  if (mHii.Database == NULL || PackageListGuid == NULL) {
    return NULL;
  }
  // The arrays' total size. Widening at most doubles a package, so twice
  // that holds the list; an array shorter than its own length word, or a list
  // that might pass the 32-bit PackageLength, is refused.
  VA_LIST Args;
  VA_START(Args, DeviceHandle);
  UINT64 Sum = 0;
  BOOLEAN Malformed = FALSE;
  for (const UINT8 *Array = VA_ARG(Args, const UINT8 *); Array != NULL; Array = VA_ARG(Args, const UINT8 *)) {
    UINT32 Length = LoadU32(Array);
    Malformed |= Length < PACKAGE_ARRAY_LENGTH_SIZE;
    Sum += Length - PACKAGE_ARRAY_LENGTH_SIZE;
  }
  VA_END(Args);
  if (Malformed || Sum == 0 || Sum > (MAX_PACKAGE_LIST - PACKAGE_LIST_OVERHEAD) / 2) {
    return NULL;
  }
  UINT8 *List = (UINT8 *)PoolAllocZeroed((UINTN)(2 * Sum + PACKAGE_LIST_OVERHEAD));
  if (List == NULL) {
    return NULL;
  }
  EFI_HII_PACKAGE_LIST_HEADER *Header = (EFI_HII_PACKAGE_LIST_HEADER *)List;
  GuidCopy(&Header->PackageListGuid, PackageListGuid);
  EFI_HII_HANDLE Handle = NULL;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  VA_START(Args, DeviceHandle);
  UINT64 Whole = BuildPackageList(List, Args, FALSE);
  VA_END(Args);
  if (Whole != 0) {
    Status = mHii.Database->NewPackageList(mHii.Database, Header, DeviceHandle, &Handle);
  }
  // A database that refuses the whole list gets one more try with the packages
  // it may take, so that at least those languages are published: when some
  // are left out (the list is shorter) and some kept.
  if (EFI_ERROR(Status) && Whole != 0) {
    VA_START(Args, DeviceHandle);
    UINT64 Kept = BuildPackageList(List, Args, TRUE);
    VA_END(Args);
    if (Kept > PACKAGE_LIST_OVERHEAD && Kept != Whole) {
      Status = mHii.Database->NewPackageList(mHii.Database, Header, DeviceHandle, &Handle);
    }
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
