// SPDX-License-Identifier: BSD-2-Clause-Patent
// Small hand-made HII package lists for the emulated database's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Uefi/UefiHii.h"

using Bytes = std::vector<uint8_t>;

// Composes byte vectors from the inside out: the block helpers yield string blocks, Join strings
// them together, StringPackage puts a header before them, and PackageList puts a GUID and the
// total length before the finished packages. Values go in low byte first. StringPackage adds no
// end block, so the caller joins EndBlock last.
inline void Put16(Bytes &B, uint16_t V) {
  B.push_back(V & 0xFF);
  B.push_back(V >> 8);
}
inline void Put32(Bytes &B, uint32_t V) {
  for (int I = 0; I < 4; I++) {
    B.push_back((V >> (8 * I)) & 0xFF);
  }
}
inline void Set32(Bytes &B, size_t Offset, uint32_t V) { std::memcpy(B.data() + Offset, &V, 4); }

inline Bytes Ucs2Block(const std::u16string &Text) {
  Bytes B{EFI_HII_SIBT_STRING_UCS2};
  for (char16_t C : Text) {
    Put16(B, C);
  }
  // The terminator is written for empty text too, which gives a three-byte block.
  Put16(B, 0);
  return B;
}
inline Bytes Skip2Block(uint16_t Count) {
  Bytes B{EFI_HII_SIBT_SKIP2};
  Put16(B, Count);
  return B;
}
inline Bytes EndBlock() { return Bytes{EFI_HII_SIBT_END}; }
inline Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &P : Parts) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  return Out;
}

// A string package: header with Language, all-zero window, then Blocks.
inline Bytes StringPackage(const std::string &Language, const Bytes &Blocks) {
  // The fixed part before Language takes 46 bytes, so "en-US" gives 46 + 5 + 1 = 52.
  uint32_t HdrSize = OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) + Language.size() + 1;
  Bytes P;
  // Length fills the low 24 bits and the type the top byte, so a package must stay below 2^24
  // bytes.
  Put32(P, (uint32_t)(HdrSize + Blocks.size()) | (EFI_HII_PACKAGE_STRINGS << 24));
  Put32(P, HdrSize);
  Put32(P, HdrSize);
  P.resize(P.size() + 32, 0);
  Put16(P, 1);
  P.insert(P.end(), Language.begin(), Language.end());
  P.push_back(0);
  P.insert(P.end(), Blocks.begin(), Blocks.end());
  return P;
}

inline Bytes EndPackage() { return Bytes{4, 0, 0, EFI_HII_PACKAGE_END}; }

// Header with GUID and PackageLength over the given packages, end package included by the caller.
inline Bytes PackageList(const EFI_GUID &Guid, std::initializer_list<Bytes> Packages) {
  Bytes L(sizeof(EFI_GUID));
  std::memcpy(L.data(), &Guid, sizeof(Guid));
  Put32(L, 0);
  for (const Bytes &P : Packages) {
    L.insert(L.end(), P.begin(), P.end());
  }
  // The length is known only now, and it counts its own 20-byte header: a list holding just
  // EndPackage gives 24.
  Set32(L, 16, (uint32_t)L.size());
  return L;
}
