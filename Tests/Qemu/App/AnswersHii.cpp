// SPDX-License-Identifier: BSD-2-Clause-Patent
// Questions to the HII database and string protocols, on three package lists
// of the questions' own: UCS-2 blocks only; SCSU blocks, ASCII and a byte
// from 0x80 up; skip blocks. Each list is removed again.
#include "Answers.h"
#include "App.h"
#include "HiiListBuilder.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Report.h"

namespace {

constexpr EFI_GUID kPlainGuid = {0x7D3E91A2, 0x4C05, 0x4B8F, {0x9A, 0x61, 0x2E, 0x5B, 0xC7, 0x30, 0xF4, 0x18}};
constexpr EFI_GUID kScsuGuid = {0x1A6F0C3B, 0x92D4, 0x4E7A, {0xB5, 0x08, 0x63, 0xDE, 0x21, 0x9F, 0x7C, 0x45}};
constexpr EFI_GUID kSkipGuid = {0xC45B27E8, 0x3F19, 0x4D62, {0x87, 0xA3, 0x5D, 0x0C, 0xE6, 0x41, 0x9B, 0x2F}};

alignas(8) UINT8 mList[1024];
alignas(8) UINT8 mExport[2048];

EFI_HII_DATABASE_PROTOCOL *mDatabase;
EFI_HII_STRING_PROTOCOL *mStrings;

UINTN BuildPlain() {
  HII_LIST_BUILDER B;
  HiiListStart(&B, mList, sizeof(mList), &kPlainGuid);
  HiiPackageStart(&B, "en-US");
  HiiPutUcs2(&B, u"English");
  HiiPutUcs2(&B, u"Two");
  HiiPutUcs2(&B, u"caf\u00E9 \u4E00");
  HiiPackageEnd(&B);
  HiiPackageStart(&B, "fr-FR");
  HiiPutUcs2(&B, u"Fran\u00E7ais");
  HiiPutUcs2(&B, u"Deux");
  HiiPutUcs2(&B, u"Trois");
  HiiPackageEnd(&B);
  return HiiListEnd(&B);
}

UINTN BuildScsu() {
  HII_LIST_BUILDER B;
  HiiListStart(&B, mList, sizeof(mList), &kScsuGuid);
  HiiPackageStart(&B, "en-US");
  HiiPutUcs2(&B, u"English");
  HiiPutScsu(&B, "plain");
  HiiPutScsu(&B, "caf\xE9");
  HiiPutUcs2(&B, u"Four");
  HiiPackageEnd(&B);
  return HiiListEnd(&B);
}

UINTN BuildSkip() {
  HII_LIST_BUILDER B;
  HiiListStart(&B, mList, sizeof(mList), &kSkipGuid);
  HiiPackageStart(&B, "en-US");
  HiiPutUcs2(&B, u"English");
  HiiPutUcs2(&B, u"Two");
  HiiPutSkip(&B, 1);
  HiiPutUcs2(&B, u"Four");
  HiiPackageEnd(&B);
  HiiPackageStart(&B, "fr-FR");
  HiiPutUcs2(&B, u"Fran\u00E7ais");
  HiiPutSkip(&B, 2);
  HiiPutUcs2(&B, u"Quatre");
  HiiPackageEnd(&B);
  return HiiListEnd(&B);
}

EFI_HII_HANDLE Add(const CHAR16 *Name, UINTN Length, UINTN *Added) {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      mDatabase->NewPackageList(mDatabase, (const EFI_HII_PACKAGE_LIST_HEADER *)mList, gAppImage, &Handle);
  Answer(u"hii.new", u"%s: %r", Name, Status);
  *Added = Length;
  return EFI_ERROR(Status) ? nullptr : Handle;
}

VOID Get(const CHAR16 *Name, EFI_HII_HANDLE Handle, const CHAR8 *Language, EFI_STRING_ID Id) {
  CHAR16 Text[64];
  CHAR16 Quoted[128];
  UINTN Size = sizeof(Text);
  EFI_STATUS Status = mStrings->GetString(mStrings, Language, Handle, Id, Text, &Size, nullptr);
  if (EFI_ERROR(Status)) {
    Answer(u"hii.get", u"%s %a %u: %r", Name, Language, (UINT64)Id, Status);
    return;
  }
  QuoteText(Quoted, 128, Text);
  Answer(u"hii.get", u"%s %a %u: %r size %u [%s]", Name, Language, (UINT64)Id, Status, (UINT64)Size, Quoted);
}

VOID Set(const CHAR16 *Name, EFI_HII_HANDLE Handle, const CHAR8 *Language, EFI_STRING_ID Id, const CHAR16 *Text) {
  EFI_STATUS Status = mStrings->SetString(mStrings, Handle, Id, Language, Text, nullptr);
  Answer(u"hii.set", u"%s %a %u: %r", Name, Language, (UINT64)Id, Status);
}

VOID Export(const CHAR16 *When, EFI_HII_HANDLE Handle, UINTN Added) {
  UINTN Size = 0;
  EFI_STATUS Status = mDatabase->ExportPackageLists(mDatabase, Handle, &Size, nullptr);
  Answer(u"hii.export", u"%s, size query: %r, size %d against the list as added", When, Status,
         (INT64)Size - (INT64)Added);
  Size = sizeof(mExport);
  Status = mDatabase->ExportPackageLists(mDatabase, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)mExport);
  Answer(u"hii.export", u"%s, into a buffer: %r, size %d against the list as added", When, Status,
         (INT64)Size - (INT64)Added);
}

VOID Languages(EFI_HII_HANDLE Handle) {
  CHAR8 Buffer[64];
  UINTN Size = 0;
  EFI_STATUS Status = mStrings->GetLanguages(mStrings, Handle, nullptr, &Size);
  Answer(u"hii.languages", u"no buffer: %r, size %u", Status, (UINT64)Size);
  Size = 3;
  Buffer[0] = 'Z';
  Status = mStrings->GetLanguages(mStrings, Handle, Buffer, &Size);
  Answer(u"hii.languages", u"3 bytes: %r, size %u, buffer %s", Status, (UINT64)Size,
         Buffer[0] == 'Z' ? u"untouched" : u"written");
  for (UINTN I = 0; I < sizeof(Buffer); I++) {
    Buffer[I] = 'Z';
  }
  Size = sizeof(Buffer) - 1;
  Status = mStrings->GetLanguages(mStrings, Handle, Buffer, &Size);
  Buffer[sizeof(Buffer) - 1] = 0;
  UINTN Length = 0;
  while (Length < Size && Buffer[Length] != 0) {
    Length++;
  }
  Buffer[Length < sizeof(Buffer) - 1 ? Length : sizeof(Buffer) - 1] = 0;
  Answer(u"hii.languages", u"large buffer: %r, size %u, [%a], terminated %u", Status, (UINT64)Size, Buffer,
         (UINT64)(Length < Size));
}

VOID Remove(const CHAR16 *Name, EFI_HII_HANDLE Handle) {
  Answer(u"hii.remove", u"%s: %r", Name, mDatabase->RemovePackageList(mDatabase, Handle));
}

}  // namespace

VOID AskHii(VOID) {
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&mDatabase);
  EFI_STATUS StringStatus = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&mStrings);
  if (EFI_ERROR(Status) || EFI_ERROR(StringStatus)) {
    Answer(u"hii.protocols", u"database %r, string %r", Status, StringStatus);
    return;
  }
  UINTN Added = 0;
  EFI_HII_HANDLE Plain = Add(u"ucs2", BuildPlain(), &Added);
  if (Plain != nullptr) {
    Get(u"ucs2", Plain, "en-US", 1);
    Get(u"ucs2", Plain, "en-US", 3);
    Get(u"ucs2", Plain, "fr-FR", 1);
    Get(u"ucs2", Plain, "en-US", 4);
    Get(u"ucs2", Plain, "de-DE", 1);
    Get(u"ucs2", Plain, "en", 2);
    CHAR16 Small[1];
    UINTN Size = sizeof(Small);
    Status = mStrings->GetString(mStrings, "en-US", Plain, 2, Small, &Size, nullptr);
    Answer(u"hii.get-small", u"2-byte buffer: %r, size %u", Status, (UINT64)Size);
    Languages(Plain);
    Export(u"as added", Plain, Added);
    Set(u"ucs2", Plain, "en-US", 2, u"Twelve");
    Get(u"ucs2", Plain, "en-US", 2);
    Get(u"ucs2", Plain, "en-US", 3);
    // Refused on every firmware, but OVMF's status varies from boot to boot
    // (EFI_OUT_OF_RESOURCES or EFI_NOT_FOUND), so only the refusal is an answer.
    Status = mStrings->SetString(mStrings, Plain, 9, "en-US", u"Nine", nullptr);
    Answer(u"hii.set", u"ucs2 en-US 9, past the end: %s", EFI_ERROR(Status) ? u"refused" : u"taken");
    Get(u"ucs2", Plain, "en-US", 9);
    Set(u"ucs2", Plain, "de-DE", 1, u"Deutsch");
    Export(u"after the sets", Plain, Added);
    Remove(u"ucs2", Plain);
  }
  EFI_HII_HANDLE Scsu = Add(u"scsu", BuildScsu(), &Added);
  if (Scsu != nullptr) {
    Get(u"scsu", Scsu, "en-US", 2);
    Get(u"scsu", Scsu, "en-US", 3);
    Get(u"scsu", Scsu, "en-US", 4);
    Set(u"scsu", Scsu, "en-US", 2, u"Wide");
    Get(u"scsu", Scsu, "en-US", 2);
    Get(u"scsu", Scsu, "en-US", 3);
    Remove(u"scsu", Scsu);
  }
  EFI_HII_HANDLE Skip = Add(u"skip", BuildSkip(), &Added);
  if (Skip != nullptr) {
    Get(u"skip", Skip, "en-US", 3);
    Get(u"skip", Skip, "en-US", 4);
    Get(u"skip", Skip, "fr-FR", 2);
    Get(u"skip", Skip, "fr-FR", 4);
    Set(u"skip", Skip, "fr-FR", 2, u"Deux");
    Get(u"skip", Skip, "fr-FR", 2);
    Get(u"skip", Skip, "fr-FR", 4);
    Set(u"skip", Skip, "en-US", 3, u"Three");
    Get(u"skip", Skip, "en-US", 3);
    Remove(u"skip", Skip);
  }
}
