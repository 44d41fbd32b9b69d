// SPDX-License-Identifier: BSD-2-Clause-Patent
// Parsing and checking of HII package lists and string packages.
#include <cstring>

#include "Hii/HiiDatabaseModel.h"

namespace emu {

namespace {

// Offset of the variable-length Language array, that is, the size of the fixed part of the header.
// The header checks add 2 to it, since the shortest language is one character and its terminator.
constexpr size_t kStringHeaderFixed = OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language);

// Copies instead of casting, because packages start at arbitrary byte offsets and a direct 32-bit
// read could be misaligned.
uint32_t Load32(const uint8_t *P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
uint16_t Load16(const uint8_t *P) {
  uint16_t V;
  std::memcpy(&V, P, 2);
  return V;
}

// Type 0 and the gap between the animation type (0x08) and the system range (0xE0) are refused.
// The end type 0xDF lies in that gap, so CheckPackageList has to handle it before asking here.
bool KnownPackageType(uint8_t Type) {
  return (Type >= EFI_HII_PACKAGE_TYPE_GUID && Type <= EFI_HII_PACKAGE_ANIMATIONS) ||
         Type >= EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN;
}

// A zero-terminated UCS-2 string at P, inside [P, End); false when unterminated.
bool ReadUcs2(const uint8_t *&P, const uint8_t *End, std::u16string &Out) {
  // Callers reuse one buffer for many strings, so what the last one left has to go first.
  Out.clear();
  for (; P + 2 <= End; P += 2) {
    char16_t C = Load16(P);
    if (C == 0) {
      // Steps over the terminator, so that P stands on the next block or the next string of a
      // list.
      P += 2;
      return true;
    }
    Out.push_back(C);
  }
  return false;
}

// 8-bit (SCSU without control bytes) strings are widened byte by byte.
bool ReadNarrow(const uint8_t *&P, const uint8_t *End, std::u16string &Out) {
  Out.clear();
  for (; P < End; P++) {
    if (*P == 0) {
      P++;
      return true;
    }
    Out.push_back(*P);
  }
  return false;
}

std::string ParseStringBlocks(const uint8_t *P, const uint8_t *End, HiiStringPackage &Package) {
  uint32_t Id = 1;
  auto Add = [&](const std::u16string &Text, bool Narrow = false) -> std::string {
    if (Id > 0xFFFF) {
      return "string IDs run past 0xFFFF";
    }
    if (Narrow) {
      Package.Narrow[(EFI_STRING_ID)Id] = true;
      Package.ScsuBlocks = true;
    }
    Package.Strings[(EFI_STRING_ID)Id++] = Text;
    return "";
  };
  std::u16string Text;
  while (P < End) {
    uint8_t Type = *P++;
    std::string Error;
    switch (Type) {
      case EFI_HII_SIBT_END:
        Package.NextId = Id;
        return "";
      case EFI_HII_SIBT_STRING_UCS2_FONT:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
        if (P >= End) {
          return "string block cut short";
        }
        P++;  // font identifier
        [[fallthrough]];
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_SCSU: {
        bool Wide = Type == EFI_HII_SIBT_STRING_UCS2 || Type == EFI_HII_SIBT_STRING_UCS2_FONT;
        if (!(Wide ? ReadUcs2(P, End, Text) : ReadNarrow(P, End, Text))) {
          return "unterminated string in a string block";
        }
        Error = Add(Text, !Wide);
        break;
      }
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_SCSU: {
        bool Font = Type == EFI_HII_SIBT_STRINGS_UCS2_FONT || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT;
        bool Wide = Type == EFI_HII_SIBT_STRINGS_UCS2 || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
        if (P + (Font ? 3 : 2) > End) {
          return "string block cut short";
        }
        P += Font ? 1 : 0;
        uint16_t Count = Load16(P);
        P += 2;
        for (uint16_t I = 0; I < Count && Error.empty(); I++) {
          if (!(Wide ? ReadUcs2(P, End, Text) : ReadNarrow(P, End, Text))) {
            return "unterminated string in a string block";
          }
          Error = Add(Text, !Wide);
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        if (P + 2 > End) {
          return "string block cut short";
        }
        EFI_STRING_ID Of = Load16(P);
        P += 2;
        auto It = Package.Strings.find(Of);
        if (It == Package.Strings.end()) {
          return "duplicate of a string that is not there";
        }
        Error = Add(std::u16string(It->second));
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        if (P + 1 > End) {
          return "string block cut short";
        }
        Id += *P++;
        Package.SkipBlocks = true;
        break;
      case EFI_HII_SIBT_SKIP2:
        if (P + 2 > End) {
          return "string block cut short";
        }
        Id += Load16(P);
        P += 2;
        Package.SkipBlocks = true;
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // Length counts the whole block from its type byte.
        size_t Header = Type == EFI_HII_SIBT_EXT1 ? 3 : Type == EFI_HII_SIBT_EXT2 ? 4 : 6;
        if (P - 1 + Header > End) {
          return "string block cut short";
        }
        uint32_t Length = Type == EFI_HII_SIBT_EXT1 ? P[1] : Type == EFI_HII_SIBT_EXT2 ? Load16(P + 1) : Load32(P + 1);
        if (Length < Header || (size_t)(End - (P - 1)) < Length) {
          return "extended string block with a bad length";
        }
        P = P - 1 + Length;
        break;
      }
      default:
        return "unknown string block type " + std::to_string(Type);
    }
    if (!Error.empty()) {
      return Error;
    }
  }
  return "string blocks without an end block";
}

std::string ParseStringPackage(const uint8_t *Package, uint32_t Length, HiiStringPackage &Out) {
  if (Length < kStringHeaderFixed + 2) {
    return "string package shorter than its header";
  }
  uint32_t HdrSize = Load32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize));
  uint32_t StringInfo = Load32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset));
  if (HdrSize < kStringHeaderFixed + 2 || HdrSize > Length) {
    return "string package with a bad HdrSize";
  }
  if (StringInfo < HdrSize || StringInfo >= Length) {
    return "string package with a bad StringInfoOffset";
  }
  const char *Language = (const char *)Package + kStringHeaderFixed;
  size_t MaxLanguage = HdrSize - kStringHeaderFixed;
  size_t LanguageLength = strnlen(Language, MaxLanguage);
  if (LanguageLength == MaxLanguage || LanguageLength == 0) {
    return "string package language is empty or not terminated inside the header";
  }
  Out.Language.assign(Language, LanguageLength);
  Out.Header.assign(Package, Package + StringInfo);
  Out.LanguageName = Load16(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageName));
  std::string Error = ParseStringBlocks(Package + StringInfo, Package + Length, Out);
  return Error.empty() ? "" : Out.Language + ": " + Error;
}

}  // namespace

std::string HiiDatabase::CheckPackageList(const void *List, size_t AvailableBytes, HiiPackageList *Parsed) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(List);
  constexpr size_t kListHeader = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  if (AvailableBytes < kListHeader) {
    return "shorter than a package list header";
  }
  uint32_t Total = Load32(Bytes + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
  if (Total < kListHeader + sizeof(EFI_HII_PACKAGE_HEADER)) {
    return "PackageLength " + std::to_string(Total) + " leaves no room for the end package";
  }
  if (Total > AvailableBytes) {
    return "PackageLength runs past the list";
  }
  HiiPackageList Result{};
  std::memcpy(&Result.Guid, Bytes, sizeof(EFI_GUID));
  size_t Offset = kListHeader;
  bool Ended = false;
  while (Offset < Total) {
    if (Total - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      return "package header cut short at offset " + std::to_string(Offset);
    }
    uint32_t Word = Load32(Bytes + Offset);
    uint32_t Length = Word & 0xFFFFFF;
    uint8_t Type = (uint8_t)(Word >> 24);
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Total - Offset) {
      return "package at offset " + std::to_string(Offset) + " has length " + std::to_string(Length);
    }
    if (Type == EFI_HII_PACKAGE_END) {
      if (Length != sizeof(EFI_HII_PACKAGE_HEADER) || Offset + Length != Total) {
        return "end package is not the last 4 bytes of the list";
      }
      Ended = true;
      break;
    }
    if (!KnownPackageType(Type)) {
      return "package at offset " + std::to_string(Offset) + " has unknown type " + std::to_string(Type);
    }
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      HiiStringPackage Package;
      std::string Error = ParseStringPackage(Bytes + Offset, Length, Package);
      if (!Error.empty()) {
        return "string package at offset " + std::to_string(Offset) + ": " + Error;
      }
      Result.StringPackages.push_back(std::move(Package));
      Result.Packages.emplace_back();
    } else {
      Result.Packages.emplace_back(Bytes + Offset, Bytes + Offset + Length);
    }
    Result.PackageCount++;
    Offset += Length;
  }
  if (!Ended) {
    return "no end package";
  }
  if (Parsed != nullptr) {
    *Parsed = std::move(Result);
  }
  return "";
}

std::vector<uint8_t> SerializePackageList(const HiiPackageList &List) {
  std::vector<uint8_t> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  std::memcpy(Out.data(), &List.Guid, sizeof(EFI_GUID));
  auto Put16 = [](std::vector<uint8_t> &To, uint16_t V) {
    To.push_back((uint8_t)V);
    To.push_back((uint8_t)(V >> 8));
  };
  auto Patch32 = [](std::vector<uint8_t> &To, size_t At, uint32_t V) { std::memcpy(To.data() + At, &V, 4); };
  size_t Next = 0;
  for (const std::vector<uint8_t> &Raw : List.Packages) {
    if (!Raw.empty()) {
      Out.insert(Out.end(), Raw.begin(), Raw.end());
      continue;
    }
    const HiiStringPackage &Package = List.StringPackages[Next++];
    size_t Start = Out.size();
    Out.insert(Out.end(), Package.Header.begin(), Package.Header.end());
    for (uint32_t Id = 1; Id < Package.NextId;) {
      auto It = Package.Strings.find((EFI_STRING_ID)Id);
      if (It == Package.Strings.end()) {
        uint32_t Run = 0;
        while (Id + Run < Package.NextId && Package.Strings.count((EFI_STRING_ID)(Id + Run)) == 0) {
          Run++;
        }
        Out.push_back(EFI_HII_SIBT_SKIP2);
        Put16(Out, (uint16_t)Run);
        Id += Run;
        continue;
      }
      Out.push_back(EFI_HII_SIBT_STRING_UCS2);
      for (char16_t C : It->second) {
        Put16(Out, C);
      }
      Put16(Out, 0);
      Id++;
    }
    Out.push_back(EFI_HII_SIBT_END);
    Patch32(Out, Start, (uint32_t)(Out.size() - Start) | ((uint32_t)EFI_HII_PACKAGE_STRINGS << 24));
  }
  Out.insert(Out.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  Patch32(Out, OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), (uint32_t)Out.size());
  return Out;
}

}  // namespace emu
