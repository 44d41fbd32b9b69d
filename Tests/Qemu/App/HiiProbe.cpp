// SPDX-License-Identifier: BSD-2-Clause-Patent
// How the platform's HII database answers at the edges the driver reaches:
// a string ID that a language's package skips, an ID past the package's end,
// a language the list does not have. A small package list of the
// application's own (en-US 1, 2, 4 with 3 skipped; fr-FR 1, 4 with 2 and 3
// skipped) is added, asked and set, then removed.
#include "App.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Report.h"

namespace {

constexpr EFI_GUID kProbeListGuid = {0x2C7F4E19, 0x83A2, 0x4B6D, {0x9E, 0x51, 0x0A, 0x3C, 0x77, 0xB4, 0x15, 0xD2}};

alignas(8) UINT8 mList[512];
UINTN mLength;

VOID Put8(UINT8 V) { mList[mLength++] = V; }
VOID Put16(UINT16 V) {
  Put8((UINT8)V);
  Put8((UINT8)(V >> 8));
}
VOID Put32(UINT32 V) {
  Put16((UINT16)V);
  Put16((UINT16)(V >> 16));
}
VOID PutString(const CHAR16 *S) {
  Put8(0x14);  // UCS-2 string block
  for (; *S != 0; S++) {
    Put16(*S);
  }
  Put16(0);
}
VOID PutSkip(UINT16 Count) {
  Put8(0x21);  // skip block, 16-bit count
  Put16(Count);
}

// One string package: header, then the blocks written by Body.
template <typename BODY>
VOID PutPackage(const CHAR8 *Language, BODY Body) {
  UINTN Start = mLength;
  Put32(0);  // length and type, patched below
  UINTN LanguageLength = 0;
  while (Language[LanguageLength] != 0) {
    LanguageLength++;
  }
  UINT32 HeaderSize = (UINT32)(4 + 4 + 4 + 32 + 2 + LanguageLength + 1);
  Put32(HeaderSize);
  Put32(HeaderSize);
  for (UINTN I = 0; I < 16; I++) {
    Put16(0);
  }
  Put16(1);  // the language's name is string 1
  for (UINTN I = 0; I <= LanguageLength; I++) {
    Put8((UINT8)Language[I]);
  }
  Body();
  Put8(0x00);  // end block
  UINT32 Length = (UINT32)(mLength - Start);
  UINT32 Header = Length | (0x04U << 24);
  for (UINTN I = 0; I < 4; I++) {
    mList[Start + I] = (UINT8)(Header >> (8 * I));
  }
}

VOID BuildList() {
  mLength = 0;
  const UINT8 *G = (const UINT8 *)&kProbeListGuid;
  for (UINTN I = 0; I < 16; I++) {
    Put8(G[I]);
  }
  Put32(0);  // patched below
  PutPackage("en-US", [] {
    PutString(u"English");
    PutString(u"Two");
    PutSkip(1);
    PutString(u"Four");
  });
  PutPackage("fr-FR", [] {
    PutString(u"Francais");
    PutSkip(2);
    PutString(u"Quatre");
  });
  Put32(4U | (0xDFU << 24));  // end package
  UINT32 Total = (UINT32)mLength;
  for (UINTN I = 0; I < 4; I++) {
    mList[16 + I] = (UINT8)(Total >> (8 * I));
  }
}

VOID Get(EFI_HII_STRING_PROTOCOL *Strings, EFI_HII_HANDLE Handle, const CHAR8 *Language, EFI_STRING_ID Id) {
  CHAR16 Text[64];
  UINTN Size = sizeof(Text);
  EFI_STATUS Status = Strings->GetString(Strings, Language, Handle, Id, Text, &Size, nullptr);
  if (EFI_ERROR(Status)) {
    Info(u"get", u"%a %u: %r", Language, (UINT64)Id, Status);
  } else {
    Info(u"get", u"%a %u: [%s]", Language, (UINT64)Id, Text);
  }
}

VOID Set(EFI_HII_STRING_PROTOCOL *Strings, EFI_HII_HANDLE Handle, const CHAR8 *Language, EFI_STRING_ID Id,
         const CHAR16 *Text) {
  EFI_STATUS Status = Strings->SetString(Strings, Handle, Id, Language, Text, nullptr);
  Info(u"set", u"%a %u [%s]: %r", Language, (UINT64)Id, Text, Status);
}

}  // namespace

VOID CmdHiiProbe(const CHAR16 *Argument) {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  if (!LocateHii((VOID **)&Database, (VOID **)&Strings)) {
    return;
  }
  BuildList();
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      Database->NewPackageList(Database, (const EFI_HII_PACKAGE_LIST_HEADER *)mList, gAppImage, &Handle);
  if (!Check(!EFI_ERROR(Status), u"probe-list-added", u"%r, %u bytes", Status, (UINT64)mLength)) {
    return;
  }
  Get(Strings, Handle, "en-US", 3);  // skipped in en-US
  Get(Strings, Handle, "fr-FR", 2);  // skipped in fr-FR
  Get(Strings, Handle, "fr-FR", 9);  // past the end
  Get(Strings, Handle, "de-DE", 1);  // no such language
  Set(Strings, Handle, "en-US", 3, u"Three");
  Get(Strings, Handle, "en-US", 3);
  Get(Strings, Handle, "en-US", 4);
  Set(Strings, Handle, "fr-FR", 2, u"Deux");
  Get(Strings, Handle, "fr-FR", 2);
  Get(Strings, Handle, "fr-FR", 4);
  Set(Strings, Handle, "en-US", 9, u"Nine");
  Get(Strings, Handle, "en-US", 9);
  Set(Strings, Handle, "de-DE", 1, u"Deutsch");
  UINTN Size = 0;
  Database->ExportPackageLists(Database, Handle, &Size, nullptr);
  Info(u"exported", u"%u bytes after the sets (%u as added)", (UINT64)Size, (UINT64)mLength);
  Check(!EFI_ERROR(Database->RemovePackageList(Database, Handle)), u"probe-list-removed", u"");
}
