// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated HII database and HII string protocol: a peer strict enough to
// refuse what a real database refuses. NewPackageList walks the whole list
// (header, every package's length and type, the string blocks of string
// packages, the end package) before it keeps anything. String lookups follow
// the string blocks: an ID a language's package skips is EFI_NOT_FOUND, a
// language the list lacks EFI_INVALID_LANGUAGE. The HII configuration-routing,
// font and image protocols are installed too, so that they can be located;
// they have no working members.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/RecordLog.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"

namespace emu {

class Platform;

struct HiiStringPackage {
  std::vector<uint8_t> Header;  // the package header as it was added, up to the string blocks
  std::string Language;
  EFI_STRING_ID LanguageName = 0;
  std::map<EFI_STRING_ID, std::u16string> Strings;
  // One past the last ID the blocks cover, skipped IDs included.
  uint32_t NextId = 1;
  bool SkipBlocks = false;               // a SKIP1 or SKIP2 block among the blocks
  bool ScsuBlocks = false;               // an SCSU string block among the blocks
  std::map<EFI_STRING_ID, bool> Narrow;  // IDs that came in SCSU blocks
};

struct HiiPackageList {
  EFI_HII_HANDLE Handle;
  EFI_GUID Guid;
  EFI_HANDLE DriverHandle;
  std::vector<HiiStringPackage> StringPackages;  // in package order
  size_t PackageCount;                           // all packages but the end package
  // Every package but the end package as added; a string package's entry is
  // empty, since it is written again from StringPackages.
  std::vector<std::vector<uint8_t>> Packages;
};

// Where real databases answer apart from each other (measured with the test
// application's questions, Tests/Qemu/App/AnswersHii.cpp). The defaults are
// what both OVMF and U-Boot answer, or what UEFI defines where one is silent.
struct HiiAnswers {
  bool SkipBlocksRefused = false;  // U-Boot: a list with skip blocks is EFI_INVALID_PARAMETER
  bool ScsuRefused = false;        // U-Boot: a list with SCSU blocks is EFI_INVALID_PARAMETER
  // OVMF: SCSU bytes from 0x80 up are widened with their sign (0xE9 reads
  // 0xFFE9), and GetString of such a string leaves StringSize as given.
  bool ScsuSignExtended = false;
  bool UnknownLanguageNotFound = false;  // U-Boot: GetString in a language the list lacks
  bool LanguagesReversed = false;        // U-Boot: GetLanguages lists the last package first
  // U-Boot: ExportPackageLists answers EFI_INVALID_PARAMETER without a
  // buffer and EFI_NOT_FOUND with one.
  bool ExportRefused = false;

  static HiiAnswers Ovmf();
  static HiiAnswers UBoot();
};

class HiiDatabase {
 public:
  HiiDatabase();
  HiiDatabase(const HiiDatabase &) = delete;
  HiiDatabase &operator=(const HiiDatabase &) = delete;

  EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol() { return &mDatabase.Protocol; }
  EFI_HII_STRING_PROTOCOL *StringProtocol() { return &mString.Protocol; }

  // Checks a package list as NewPackageList does; empty when it is sound,
  // else what is wrong with it.
  static std::string CheckPackageList(const void *List, size_t AvailableBytes, HiiPackageList *Parsed);

  // Inspection for tests and for the main job.
  std::vector<const HiiPackageList *> Lists() const;
  std::vector<const HiiPackageList *> ListsWithGuid(const EFI_GUID &Guid) const;
  const HiiPackageList *Find(EFI_HII_HANDLE Handle) const;
  const std::string &LastRefusal() const { return mLastRefusal; }
  // Every NewPackageList call, accepted or refused.
  size_t NewPackageListCalls() const { return mNewPackageListCalls; }
  // A database that refuses, with EFI_INVALID_PARAMETER, every list holding a
  // string package with skip blocks, as U-Boot's does.
  void RefuseSkipBlocks(bool Refuse) { mAnswers.SkipBlocksRefused = Refuse; }
  void SetAnswers(const HiiAnswers &Answers) { mAnswers = Answers; }
  // Every SetString call, successful or not, in order.
  struct SetStringCall {
    EFI_HII_HANDLE Handle;
    EFI_STRING_ID StringId;
    std::string Language;
    EFI_STATUS Status;
  };
  const std::vector<SetStringCall> &SetStringCalls() const { return mSetStringCalls; }
  // GetLanguages then fills the buffer with exactly the names and no
  // terminator, so that a caller relying on one reads past its copy.
  void SetLanguagesUnterminated(bool Unterminated) { mLanguagesUnterminated = Unterminated; }

  // The protocol members (This is the embedded protocol table).
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE Handle);
  EFI_STATUS ListPackageLists(UINT8 PackageType, UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle);
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle);
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS GetString(const CHAR8 *Language, EFI_HII_HANDLE List, EFI_STRING_ID StringId, EFI_STRING String,
                       UINTN *StringSize, EFI_FONT_INFO **FontInfo);
  EFI_STATUS SetString(EFI_HII_HANDLE List, EFI_STRING_ID StringId, const CHAR8 *Language, const CHAR16 *String);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE List, CHAR8 *Languages, UINTN *LanguagesSize);

  // Container recovery from a protocol pointer.
  static HiiDatabase *FromDatabase(const EFI_HII_DATABASE_PROTOCOL *This);
  static HiiDatabase *FromString(const EFI_HII_STRING_PROTOCOL *This);

 private:
  struct DatabaseInstance {
    EFI_HII_DATABASE_PROTOCOL Protocol;
    HiiDatabase *Owner;
  };
  struct StringInstance {
    EFI_HII_STRING_PROTOCOL Protocol;
    HiiDatabase *Owner;
  };
  HiiPackageList *Lookup(EFI_HII_HANDLE Handle);
  HiiStringPackage *PackageFor(HiiPackageList &List, const CHAR8 *Language);

  DatabaseInstance mDatabase;
  StringInstance mString;
  std::vector<HiiPackageList> mLists;
  uint64_t mNextHandle = 1;
  std::string mLastRefusal;
  RecordLog<SetStringCall> mSetStringCalls;
  bool mLanguagesUnterminated = false;
  size_t mNewPackageListCalls = 0;
  HiiAnswers mAnswers;
};

// A list as ExportPackageLists writes it: every string package's strings as
// UCS-2 blocks (SCSU ones too), the IDs it lacks as skip blocks.
std::vector<uint8_t> SerializePackageList(const HiiPackageList &List);

// Creates a database that lives as long as Machine and installs the five HII
// protocols on a new handle. Machine.Find<HiiDatabase>() finds it again (null
// when none was installed).
HiiDatabase &InstallHiiDatabase(Platform &Machine);

// UCS-2 text as UTF-8, the glyph-width controls written as \wide and \narrow.
std::string HiiTextAsUtf8(const std::u16string &Text);

}  // namespace emu
