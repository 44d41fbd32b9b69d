// SPDX-License-Identifier: BSD-2-Clause-Patent
// Listing of the published identity and boot-menu strings.
#include "PrintStrings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Core/Guid.h"
#include "Guid/StringPackageLists.h"
#include "Hii/HiiDatabaseModel.h"
#include "TerminalText.h"

namespace emu {

namespace {

// Prints the driver's published strings by asking for them as a client of the HII string protocol
// would. The database model supplies the package lists, their handles and the highest string ID,
// while languages and texts come from protocol calls. Each query runs twice, first with a null
// buffer to learn the size and then to fill a buffer of that size. Every language of a list is
// tried with every ID up to the highest, and combinations without an answer are skipped.
std::vector<std::string> Languages(EFI_HII_STRING_PROTOCOL *Strings, EFI_HII_HANDLE Handle) {
  UINTN Size = 0;
  // The size query is expected to fail with EFI_BUFFER_TOO_SMALL; with another status there is no
  // size to go by, and the list counts as having no languages.
  if (Strings->GetLanguages(Strings, Handle, nullptr, &Size) != EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  std::string Buffer(Size, '\0');
  if (Strings->GetLanguages(Strings, Handle, Buffer.data(), &Size) != EFI_SUCCESS) {
    return {};
  }
  std::vector<std::string> Out;
  std::string Current;
  // Going through c_str() drops the terminator that Size includes. "en-US;fr-FR" yields "en-US" at
  // the semicolon and "fr-FR" after the loop.
  for (char C : std::string(Buffer.c_str())) {
    if (C == ';') {
      Out.push_back(Current);
      Current.clear();
    } else {
      Current += C;
    }
  }
  if (!Current.empty()) {
    Out.push_back(Current);
  }
  return Out;
}

// The highest string ID any language of the list has.
EFI_STRING_ID LastId(const HiiPackageList &List) {
  // Each package's last key is taken as its highest, which relies on Strings being ordered by ID.
  EFI_STRING_ID Last = 0;
  for (const HiiStringPackage &Package : List.StringPackages) {
    if (!Package.Strings.empty() && Package.Strings.rbegin()->first > Last) {
      Last = Package.Strings.rbegin()->first;
    }
  }
  return Last;
}

}  // namespace

void PrintDriverStrings(Platform &Machine) {
  HiiDatabase *Db = Machine.Find<HiiDatabase>();
  VOID *Interface = nullptr;
  if (Db == nullptr ||
      Machine.Protocols().LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Interface) != EFI_SUCCESS) {
    std::printf("strings: no HII database\n");
    return;
  }
  auto *Strings = static_cast<EFI_HII_STRING_PROTOCOL *>(Interface);
  const struct {
    const EFI_GUID *Guid;
    const char *Name;
  } Wanted[] = {{&gIdentityStringsPackageListGuid, "identity strings"},
                {&gBootMenuStringsPackageListGuid, "boot-menu strings"}};
  for (const auto &W : Wanted) {
    std::vector<const HiiPackageList *> Lists = Db->ListsWithGuid(*W.Guid);
    if (Lists.empty()) {
      std::printf("package list %s (%s): not published\n", GuidText(*W.Guid).c_str(), W.Name);
    }
    for (const HiiPackageList *List : Lists) {
      std::vector<std::string> Langs = Languages(Strings, List->Handle);
      std::string Joined;
      for (const std::string &L : Langs) {
        Joined += (Joined.empty() ? "" : ", ") + L;
      }
      std::printf("package list %s (%s): %s\n", GuidText(*W.Guid).c_str(), W.Name, host::TerminalText(Joined).c_str());
      EFI_STRING_ID Last = LastId(*List);
      for (const std::string &Language : Langs) {
        for (EFI_STRING_ID Id = 1; Id != 0 && Id <= Last; Id++) {
          UINTN Size = 0;
          if (Strings->GetString(Strings, Language.c_str(), List->Handle, Id, nullptr, &Size, nullptr) !=
              EFI_BUFFER_TOO_SMALL) {
            continue;
          }
          std::u16string Text(Size / sizeof(CHAR16), u'\0');
          if (Strings->GetString(Strings, Language.c_str(), List->Handle, Id, Text.data(), &Size, nullptr) !=
              EFI_SUCCESS) {
            continue;
          }
          Text.resize(Text.find(u'\0') == std::u16string::npos ? Text.size() : Text.find(u'\0'));
          // The identity strings carry the BVDT's bytes.
          std::printf("  %-5s %3u  %s\n", host::TerminalText(Language).c_str(), (unsigned)Id,
                      host::TerminalText(HiiTextAsUtf8(Text)).c_str());
        }
      }
    }
  }
}

}  // namespace emu
