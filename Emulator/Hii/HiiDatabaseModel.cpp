// SPDX-License-Identifier: BSD-2-Clause-Patent
// The database's protocol members and the inspection interface.
#include "Hii/HiiDatabaseModel.h"

#include <strings.h>
#include <cstddef>
#include <cstring>

#include "Core/Guid.h"
#include "Core/Platform.h"
#include "Core/ServiceFaults.h"
#include "Core/TextConsole.h"
#include "Protocol/HiiConfigRouting.h"
#include "Protocol/HiiFont.h"
#include "Protocol/HiiImage.h"

namespace emu {

namespace {

// Located but never called: tables of null members of a plausible size.
struct UncalledProtocol {
  VOID *Members[8];
};
// Namespace-scope objects start zeroed, which is what makes the members null. The three tables are
// shared by every platform in the process and hold no state.
UncalledProtocol gConfigRouting, gFont, gImage;

EFI_STATUS EFIAPI DbNewPackageList(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *List,
                                   EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("NewPackageList"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  return HiiDatabase::FromDatabase(This)->NewPackageList(List, DriverHandle, Handle);
}
EFI_STATUS EFIAPI DbRemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("RemovePackageList"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  return HiiDatabase::FromDatabase(This)->RemovePackageList(Handle);
}
EFI_STATUS EFIAPI DbUpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE,
                                      const EFI_HII_PACKAGE_LIST_HEADER *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DbListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *,
                                     UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  return HiiDatabase::FromDatabase(This)->ListPackageLists(PackageType, HandleBufferLength, Handle);
}
EFI_STATUS EFIAPI DbExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *Size,
                                       EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  return HiiDatabase::FromDatabase(This)->ExportPackageLists(Handle, Size, Buffer);
}
EFI_STATUS EFIAPI DbRegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *,
                                          EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DbUnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI DbFindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *, UINT16 *, EFI_GUID *) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DbGetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *, UINT16 *, VOID *) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DbSetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI DbGetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                         EFI_HANDLE *DriverHandle) {
  return HiiDatabase::FromDatabase(This)->GetPackageListHandle(Handle, DriverHandle);
}

EFI_STATUS EFIAPI StrNewString(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, EFI_STRING_ID *, const CHAR8 *,
                               const CHAR16 *, const CHAR16 *, const EFI_FONT_INFO *) {
  return EFI_UNSUPPORTED;
}
// String wrappers find the database through FromString, since This points into mString rather than
// mDatabase.
EFI_STATUS EFIAPI StrGetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE List,
                               EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **FontInfo) {
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("GetString"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  return HiiDatabase::FromString(This)->GetString(Language, List, StringId, String, StringSize, FontInfo);
}
EFI_STATUS EFIAPI StrSetString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE List, EFI_STRING_ID StringId,
                               const CHAR8 *Language, const CHAR16 *String, const EFI_FONT_INFO *) {
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SetString"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  return HiiDatabase::FromString(This)->SetString(List, StringId, Language, String);
}
EFI_STATUS EFIAPI StrGetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE List, CHAR8 *Languages,
                                  UINTN *LanguagesSize) {
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("GetLanguages"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  return HiiDatabase::FromString(This)->GetLanguages(List, Languages, LanguagesSize);
}
EFI_STATUS EFIAPI StrGetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, const CHAR8 *, CHAR8 *,
                                           UINTN *) {
  return EFI_NOT_FOUND;
}

}  // namespace

// Each protocol table is stored next to an Owner pointer, which is how the static wrappers get
// back to this object. The tables are filled by position, so the functions must stand in the order
// of the protocol's members. Owner holds this object's address, so the object must not move while
// the protocols are in use.
HiiDatabase::HiiDatabase() {
  mDatabase.Owner = this;
  mDatabase.Protocol = {DbNewPackageList,     DbRemovePackageList,     DbUpdatePackageList,       DbListPackageLists,
                        DbExportPackageLists, DbRegisterPackageNotify, DbUnregisterPackageNotify, DbFindKeyboardLayouts,
                        DbGetKeyboardLayout,  DbSetKeyboardLayout,     DbGetPackageListHandle};
  mString.Owner = this;
  mString.Protocol = {StrNewString, StrGetString, StrSetString, StrGetLanguages, StrGetSecondaryLanguages};
}

// The cast relies on Protocol being at the very start of DatabaseInstance, and on This being the
// pointer handed out by this database. A caller's own copy of the table would have no Owner behind
// it.
HiiDatabase *HiiDatabase::FromDatabase(const EFI_HII_DATABASE_PROTOCOL *This) {
  return reinterpret_cast<const DatabaseInstance *>(This)->Owner;
}
HiiDatabase *HiiDatabase::FromString(const EFI_HII_STRING_PROTOCOL *This) {
  return reinterpret_cast<const StringInstance *>(This)->Owner;
}

// A null handle matches nothing. The result points into mLists, so it must not be used after the
// list has been removed.
HiiPackageList *HiiDatabase::Lookup(EFI_HII_HANDLE Handle) {
  for (HiiPackageList &List : mLists) {
    if (List.Handle == Handle && Handle != nullptr) {
      return &List;
    }
  }
  return nullptr;
}

// Casting const away is only a way to share Lookup, which changes nothing itself.
const HiiPackageList *HiiDatabase::Find(EFI_HII_HANDLE Handle) const {
  return const_cast<HiiDatabase *>(this)->Lookup(Handle);
}

// Tags are compared whole and without regard to case: "en-us" finds "en-US", but "en" does not. If
// two packages carry the same language, the first one wins.
HiiStringPackage *HiiDatabase::PackageFor(HiiPackageList &List, const CHAR8 *Language) {
  for (HiiStringPackage &Package : List.StringPackages) {
    if (strcasecmp(Package.Language.c_str(), Language) == 0) {
      return &Package;
    }
  }
  return nullptr;
}

// Returns pointers to the stored entries, not copies, so later SetString calls show through them.
std::vector<const HiiPackageList *> HiiDatabase::Lists() const {
  std::vector<const HiiPackageList *> Out;
  for (const HiiPackageList &List : mLists) {
    Out.push_back(&List);
  }
  return Out;
}

std::vector<const HiiPackageList *> HiiDatabase::ListsWithGuid(const EFI_GUID &Guid) const {
  std::vector<const HiiPackageList *> Out;
  for (const HiiPackageList &List : mLists) {
    if (SameGuid(List.Guid, Guid)) {
      Out.push_back(&List);
    }
  }
  return Out;
}

EFI_STATUS HiiDatabase::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle,
                                       EFI_HII_HANDLE *Handle) {
  mNewPackageListCalls++;
  if (List == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList Parsed;
  // The list says how long it is; the check reads no further than that.
  mLastRefusal = CheckPackageList(List, List->PackageLength, &Parsed);
  for (const HiiStringPackage &Package : Parsed.StringPackages) {
    if (!mLastRefusal.empty()) {
      break;
    }
    if (mAnswers.SkipBlocksRefused && Package.SkipBlocks) {
      mLastRefusal = "the " + Package.Language + " string package holds skip blocks, which this database refuses";
    } else if (mAnswers.ScsuRefused && Package.ScsuBlocks) {
      mLastRefusal = "the " + Package.Language + " string package holds SCSU blocks, which this database refuses";
    }
  }
  if (!mLastRefusal.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  Parsed.Handle = reinterpret_cast<EFI_HII_HANDLE>((uintptr_t)(0x4849490000ULL + 0x10 * mNextHandle++));
  Parsed.DriverHandle = DriverHandle;
  mLists.push_back(std::move(Parsed));
  *Handle = mLists.back().Handle;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::RemovePackageList(EFI_HII_HANDLE Handle) {
  for (auto It = mLists.begin(); It != mLists.end(); ++It) {
    if (It->Handle == Handle) {
      mLists.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Follows the UEFI two-call pattern: a first call with length 0 returns EFI_BUFFER_TOO_SMALL and
// the bytes needed, a second one fills the buffer. With 8-byte handles, three matching lists need
// 24 bytes, and a 16-byte buffer gets the size but no handles.
EFI_STATUS HiiDatabase::ListPackageLists(UINT8 PackageType, UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  if (HandleBufferLength == nullptr || (*HandleBufferLength > 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (PackageType != EFI_HII_PACKAGE_TYPE_ALL && PackageType != EFI_HII_PACKAGE_STRINGS) {
    return EFI_UNSUPPORTED;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (const HiiPackageList &List : mLists) {
    // A request for string packages skips lists that have none; a request for all types also
    // returns those.
    if (PackageType == EFI_HII_PACKAGE_TYPE_ALL || !List.StringPackages.empty()) {
      Found.push_back(List.Handle);
    }
  }
  // Comes before the size check, so an empty result leaves the caller's length untouched.
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Handle, Found.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

// An unknown handle counts as a bad parameter here, whereas GetString and GetLanguages answer
// EFI_NOT_FOUND.
EFI_STATUS HiiDatabase::GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle) {
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Lookup(Handle);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::GetString(const CHAR8 *Language, EFI_HII_HANDLE Handle, EFI_STRING_ID StringId,
                                  EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **FontInfo) {
  if (Language == nullptr || StringId == 0 || StringSize == nullptr || (String == nullptr && *StringSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Lookup(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiStringPackage *Package = PackageFor(*List, Language);
  if (Package == nullptr) {
    return mAnswers.UnknownLanguageNotFound ? EFI_NOT_FOUND : EFI_INVALID_LANGUAGE;
  }
  auto It = Package->Strings.find(StringId);
  if (It == Package->Strings.end()) {
    // As OVMF answers, and as UEFI defines EFI_INVALID_LANGUAGE: a string another language has is not in this one.
    for (const HiiStringPackage &Other : List->StringPackages) {
      if (Other.Strings.count(StringId) != 0) {
        return EFI_INVALID_LANGUAGE;
      }
    }
    return EFI_NOT_FOUND;
  }
  std::u16string Text = It->second;
  bool Narrow = Package->Narrow.count(StringId) != 0 && mAnswers.ScsuSignExtended;
  if (Narrow) {
    for (char16_t &C : Text) {
      C = C >= 0x80 && C <= 0xFF ? (char16_t)(0xFF00 | C) : C;
    }
  }
  UINTN Needed = (Text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(String, Text.c_str(), Needed);
  if (!Narrow) {
    *StringSize = Needed;
  }
  if (FontInfo != nullptr) {
    *FontInfo = nullptr;
  }
  return EFI_SUCCESS;
}

// Uses one chain with a single exit so that refused calls are logged along with successful ones.
// List and Package are declared in the conditions and stay in scope for the later branches. IDs
// from 1 up to NextId - 1 can be set: with NextId 5, ID 4 is accepted and ID 5 is not. An injected
// fault returns in the wrapper and is not logged.
EFI_STATUS HiiDatabase::SetString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language,
                                  const CHAR16 *String) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Language == nullptr || String == nullptr || StringId == 0) {
    Status = EFI_INVALID_PARAMETER;
  } else if (HiiPackageList *List = Lookup(Handle); List == nullptr) {
    Status = EFI_NOT_FOUND;
  } else if (HiiStringPackage *Package = PackageFor(*List, Language); Package == nullptr) {
    Status = EFI_NOT_FOUND;  // as OVMF answers for a language the list does not have
  } else if (StringId >= Package->NextId) {
    Status = EFI_NOT_FOUND;  // past the package's last ID
  } else {
    // An ID the package skips is filled in, as OVMF's database does.
    Package->Strings[StringId] = String;
  }
  // A null Language is logged as an empty string, so the entry never has to be built from a null
  // pointer.
  mSetStringCalls.push_back({Handle, StringId, Language != nullptr ? Language : "", Status});
  return Status;
}

EFI_STATUS HiiDatabase::GetLanguages(EFI_HII_HANDLE Handle, CHAR8 *Languages, UINTN *LanguagesSize) {
  if (LanguagesSize == nullptr || (Languages == nullptr && *LanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Lookup(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Joined;
  for (const HiiStringPackage &Package : List->StringPackages) {
    Joined = mAnswers.LanguagesReversed ? Package.Language + (Joined.empty() ? "" : ";") + Joined
                                        : Joined + (Joined.empty() ? "" : ";") + Package.Language;
  }
  UINTN Needed = Joined.size() + (mLanguagesUnterminated ? 0 : 1);
  if (*LanguagesSize < Needed) {
    *LanguagesSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Both OVMF and U-Boot leave the size as given when the names fit.
  std::memcpy(Languages, Joined.c_str(), Needed);
  return EFI_SUCCESS;
}

// As OVMF answers: the size a list needs when the buffer is too small; the
// size as given when it fits.
EFI_STATUS HiiDatabase::ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                           EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (mAnswers.ExportRefused) {
    return Buffer == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  if (BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> Bytes;
  for (const HiiPackageList &List : mLists) {
    if (Handle == nullptr || List.Handle == Handle) {
      std::vector<uint8_t> One = SerializePackageList(List);
      Bytes.insert(Bytes.end(), One.begin(), One.end());
    }
  }
  if (Handle != nullptr && Bytes.empty()) {
    return EFI_NOT_FOUND;
  }
  if (*BufferSize < Bytes.size()) {
    *BufferSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Bytes.data(), Bytes.size());
  return EFI_SUCCESS;
}

HiiAnswers HiiAnswers::Ovmf() {
  HiiAnswers A;
  A.ScsuSignExtended = true;
  return A;
}

HiiAnswers HiiAnswers::UBoot() {
  HiiAnswers A;
  A.SkipBlocksRefused = true;
  A.ScsuRefused = true;
  A.UnknownLanguageNotFound = true;
  A.LanguagesReversed = true;
  A.ExportRefused = true;
  return A;
}

// Creates the database, ties it to the platform and publishes it. The returned reference is good
// for as long as the platform keeps the object.
HiiDatabase &InstallHiiDatabase(Platform &Machine) {
  // The platform owns it, so it stays attached for the platform's life.
  auto Database = std::make_shared<HiiDatabase>();
  Machine.Keep(Database);
  Machine.Attach(*Database);
  EFI_HANDLE Handle = nullptr;
  // All five protocols go onto one handle. The first two lead to this database; the other three
  // are the tables of null members, there so that locating them succeeds.
  EFI_STATUS Status =
      Machine.Protocols().InstallMultiple(&Handle, {{&gEfiHiiDatabaseProtocolGuid, Database->DatabaseProtocol()},
                                                    {&gEfiHiiStringProtocolGuid, Database->StringProtocol()},
                                                    {&gEfiHiiConfigRoutingProtocolGuid, &gConfigRouting},
                                                    {&gEfiHiiFontProtocolGuid, &gFont},
                                                    {&gEfiHiiImageProtocolGuid, &gImage}});
  // A failure here is reported through Machine.Fatal instead of a status, as the function returns
  // only a reference.
  if (EFI_ERROR(Status)) {
    Machine.Fatal("HII protocols could not be installed");
  }
  return *Database;
}

// Makes the width markers visible as literal text: an "A" followed by WIDE_CHAR becomes "A\wide".
// Other characters are converted one 16-bit unit at a time.
std::string HiiTextAsUtf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C == WIDE_CHAR) {
      Out += "\\wide";
    } else if (C == NARROW_CHAR) {
      Out += "\\narrow";
    } else {
      Out += Utf8((CHAR16)C);
    }
  }
  return Out;
}

}  // namespace emu
