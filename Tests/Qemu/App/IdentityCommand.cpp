// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's string package lists as the platform's HII database holds
// them: how many of each, their sizes, the languages, and strings 13 to 15
// (BIOS version, product name, CCB version) in every language, next to the
// BVDT the application reads from flash itself.
#include "App.h"
#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Report.h"

namespace {

// IDs 1 to this many of the identity list are read back in every language.
constexpr EFI_STRING_ID kIdentityStringsChecked = 26;

constexpr EFI_GUID kIdentityListGuid = {0x3B4D9B23, 0x95AC, 0x44F6, {0x9F, 0xCD, 0x0E, 0x95, 0x94, 0x58, 0x6C, 0x72}};
constexpr EFI_GUID kBootMenuListGuid = {0x55F53162, 0x7301, 0x48A2, {0x89, 0x2D, 0x97, 0xEC, 0xEA, 0xD6, 0xC8, 0xF2}};

constexpr UINTN kMaxHandles = 128;
EFI_HII_HANDLE mHandles[kMaxHandles];
alignas(8) UINT8 mExport[64 * 1024];

// The BVDT text at Offset, as the application reads it from flash.
VOID FlashText(UINTN Offset, UINTN Field, CHAR16 *Out) {
  const volatile CHAR8 *P = (const volatile CHAR8 *)(UINTN)(BvdtBaseAddress + Offset);
  UINTN I = 0;
  for (; I + 1 < Field && P[I] != 0; I++) {
    Out[I] = (CHAR16)(UINT8)P[I];
  }
  Out[I] = 0;
}

}  // namespace

VOID CmdIdentity(const CHAR16 *Argument) {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  if (!LocateHii((VOID **)&Database, (VOID **)&Strings)) {
    return;
  }
  UINTN Length = sizeof(mHandles);
  EFI_STATUS Status = Database->ListPackageLists(Database, 0 /* all types */, nullptr, &Length, mHandles);
  if (!Check(!EFI_ERROR(Status), u"hii-list", u"%r", Status)) {
    return;
  }
  UINTN Count = Length / sizeof(EFI_HII_HANDLE);
  UINTN IdentityLists = 0;
  UINTN BootMenuLists = 0;
  UINTN Exported = 0;
  EFI_HII_HANDLE Identity = nullptr;
  for (UINTN I = 0; I < Count; I++) {
    UINTN Size = sizeof(mExport);
    Status = Database->ExportPackageLists(Database, mHandles[I], &Size, (EFI_HII_PACKAGE_LIST_HEADER *)mExport);
    if (EFI_ERROR(Status)) {
      continue;
    }
    Exported++;
    const EFI_HII_PACKAGE_LIST_HEADER *List = (const EFI_HII_PACKAGE_LIST_HEADER *)mExport;
    if (GuidEqual(&List->PackageListGuid, &kIdentityListGuid)) {
      IdentityLists++;
      Identity = mHandles[I];
      Info(u"identity-list", u"exported %u bytes", (UINT64)List->PackageLength);
    } else if (GuidEqual(&List->PackageListGuid, &kBootMenuListGuid)) {
      BootMenuLists++;
      Info(u"boot-menu-list", u"exported %u bytes", (UINT64)List->PackageLength);
    }
  }
  Info(u"hii-database", u"%u package lists, %u exported", (UINT64)Count, (UINT64)Exported);
  CHAR16 Flash[3][32];
  FlashText(14, 25, Flash[0]);
  FlashText(39, 26, Flash[1]);
  FlashText(65, 32, Flash[2]);
  Info(u"flash-bvdt", u"version [%s] product [%s] ccb [%s]", Flash[0], Flash[1], Flash[2]);
  if (Exported == 0 && Count > 0) {
    // A database that exports nothing (U-Boot's) hides the list GUIDs: the
    // identity list is then the one whose English product name is the flash's.
    for (UINTN I = 0; I < Count; I++) {
      static CHAR8 ListLanguages[256];
      UINTN LanguagesSize = sizeof(ListLanguages) - 1;
      if (!EFI_ERROR(Strings->GetLanguages(Strings, mHandles[I], ListLanguages, &LanguagesSize))) {
        ListLanguages[sizeof(ListLanguages) - 1] = 0;
        Info(u"list-languages", u"list %u: %a", (UINT64)I, ListLanguages);
      }
      CHAR16 Text[64];
      UINTN Size = sizeof(Text);
      if (!EFI_ERROR(Strings->GetString(Strings, "en-US", mHandles[I], 14, Text, &Size, nullptr)) &&
          SameText(Text, Flash[1])) {
        IdentityLists++;
        Identity = mHandles[I];
      }
    }
    Check(IdentityLists == 1, u"identity-list-by-strings", u"%u of %u lists carry the flash's product name",
          (UINT64)IdentityLists, (UINT64)Count);
  } else {
    Check(IdentityLists == 1 && BootMenuLists == 1, u"package-lists-published", u"identity %u, boot menu %u",
          (UINT64)IdentityLists, (UINT64)BootMenuLists);
  }
  if (Identity == nullptr) {
    return;
  }

  static CHAR8 Languages[256];
  UINTN LanguagesSize = sizeof(Languages);
  Status = Strings->GetLanguages(Strings, Identity, Languages, &LanguagesSize);
  if (!Check(!EFI_ERROR(Status), u"languages", u"%r", Status)) {
    return;
  }
  Info(u"languages", u"%a", Languages);
  UINTN Carrying = 0;
  UINTN Wrong = 0;
  CHAR8 *Language = Languages;
  while (*Language != 0) {
    CHAR8 *End = Language;
    while (*End != 0 && *End != ';') {
      End++;
    }
    BOOLEAN Last = *End == 0;
    *End = 0;
    for (UINTN Index = 0; Index < 3; Index++) {
      EFI_STRING_ID Id = (EFI_STRING_ID)(13 + Index);
      CHAR16 Text[64];
      UINTN Size = sizeof(Text);
      Status = Strings->GetString(Strings, Language, Identity, Id, Text, &Size, nullptr);
      if (EFI_ERROR(Status)) {
        Info(u"string", u"%a %u: %r", Language, (UINT64)Id, Status);
        continue;
      }
      Info(u"string", u"%a %u: [%s]", Language, (UINT64)Id, Text);
      BOOLEAN Same = TRUE;
      for (UINTN C = 0; Same; C++) {
        Same = Text[C] == Flash[Index][C];
        if (Text[C] == 0 || Flash[Index][C] == 0) {
          break;
        }
      }
      if (Same) {
        Carrying++;
      } else {
        Wrong++;
      }
    }
    // Every other string as the database decodes it (SCSU blocks among
    // them), as a hash of its UCS-2 code units the scenario compares.
    for (EFI_STRING_ID Id = 1; Id <= kIdentityStringsChecked; Id++) {
      CHAR16 Text[128];
      UINTN Size = sizeof(Text);
      if (!EFI_ERROR(Strings->GetString(Strings, Language, Identity, Id, Text, &Size, nullptr))) {
        UINT32 Hash = 2166136261U;  // FNV-1a over the code units' bytes, low byte first
        for (UINTN C = 0; Text[C] != 0; C++) {
          Hash = (Hash ^ (Text[C] & 0xFF)) * 16777619U;
          Hash = (Hash ^ (Text[C] >> 8)) * 16777619U;
        }
        Info(u"text-hash", u"%a %u %x", Language, (UINT64)Id, (UINT64)Hash);
      }
    }
    if (Last) {
      break;
    }
    Language = End + 1;
  }
  Check(Carrying >= 3 && Wrong == 0, u"strings-carry-bvdt", u"%u strings carry the flash values, %u differ",
        (UINT64)Carrying, (UINT64)Wrong);
}
