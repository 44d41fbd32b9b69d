// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_HII_STRING_PROTOCOL (UEFI 2.x, 34.2). Sizes are in bytes; languages are
// RFC 4646 tags, a list of them separated by ';'.
#pragma once

#include "Uefi/UefiHii.h"
#include "Uefi/UefiTables.h"

// Describes the service that adds, reads and changes strings in a package list already held by the
// HII database. A string is named by its list's handle, its EFI_STRING_ID and a language, so one
// ID can have a text in several languages.
struct EFI_HII_STRING_PROTOCOL;

typedef UINT32 EFI_HII_FONT_STYLE;
typedef struct {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  // Start of a zero-terminated name that runs past the struct; allocate for the whole name, as
  // sizeof covers only its first character.
  CHAR16 FontName[1];
} EFI_FONT_INFO;
static_assert(OFFSET_OF(EFI_FONT_INFO, FontName) == 6, "EFI_FONT_INFO");

struct EFI_HII_STRING_PROTOCOL {
  EFI_STATUS(EFIAPI *NewString)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId, const CHAR8 *Language,
   const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
  // StringSize is in and out and counts bytes, terminator included: "Boot" needs 10.
  // EFI_BUFFER_TOO_SMALL reports the size to allocate before a second call.
  EFI_STATUS(EFIAPI *GetString)
  (const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
   EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);
  EFI_STATUS(EFIAPI *SetString)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8 *Language,
   const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
  EFI_STATUS(EFIAPI *GetLanguages)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages, UINTN *LanguagesSize);
  EFI_STATUS(EFIAPI *GetSecondaryLanguages)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, const CHAR8 *PrimaryLanguage,
   CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize);
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 40, "EFI_HII_STRING_PROTOCOL");
static_assert(OFFSET_OF(EFI_HII_STRING_PROTOCOL, GetString) == 8, "GetString");
static_assert(OFFSET_OF(EFI_HII_STRING_PROTOCOL, SetString) == 16, "SetString");
static_assert(OFFSET_OF(EFI_HII_STRING_PROTOCOL, GetLanguages) == 24, "GetLanguages");

inline constexpr EFI_GUID gEfiHiiStringProtocolGuid = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};
