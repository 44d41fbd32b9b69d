// SPDX-License-Identifier: BSD-2-Clause-Patent
// UTF-8 is decoded by the well-formed byte sequences of Unicode's table 3-7:
// overlong forms, surrogates and codes past U+10FFFF are refused byte by byte.
#include "TerminalText.h"

namespace host {

namespace {

// The length of the well-formed sequence at Text[At] and its code; 0 when
// the byte there starts none.
size_t DecodeAt(std::string_view Text, size_t At, uint32_t *Code) {
  auto Byte = [&](size_t Index) { return At + Index < Text.size() ? (uint8_t)Text[At + Index] : 0; };
  uint8_t Lead = Byte(0);
  if (Lead < 0x80) {
    *Code = Lead;
    return 1;
  }
  size_t Length = Lead >= 0xC2 && Lead <= 0xDF   ? 2
                  : Lead >= 0xE0 && Lead <= 0xEF ? 3
                  : Lead >= 0xF0 && Lead <= 0xF4 ? 4
                                                 : 0;
  if (Length == 0) {
    return 0;
  }
  // The second byte's range depends on the lead; the others are 0x80-0xBF.
  uint8_t Low = Lead == 0xE0 ? 0xA0 : Lead == 0xF0 ? 0x90 : 0x80;
  uint8_t High = Lead == 0xED ? 0x9F : Lead == 0xF4 ? 0x8F : 0xBF;
  uint32_t Value = Lead & (0x7F >> Length);
  for (size_t Index = 1; Index < Length; Index++) {
    uint8_t Next = Byte(Index);
    if (Next < (Index == 1 ? Low : 0x80) || Next > (Index == 1 ? High : 0xBF)) {
      return 0;
    }
    Value = (Value << 6) | (Next & 0x3F);
  }
  *Code = Value;
  return Length;
}

std::string Shown(std::string_view Text, bool KeepLineFeeds) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t At = 0; At < Text.size();) {
    uint32_t Code = 0;
    size_t Length = DecodeAt(Text, At, &Code);
    if (Length == 0 || (ActedOnByTerminal(Code) && !(KeepLineFeeds && Code == '\n'))) {
      Out += kShownInsteadUtf8;
      At += Length == 0 ? 1 : Length;
    } else {
      Out.append(Text.substr(At, Length));
      At += Length;
    }
  }
  return Out;
}

}  // namespace

bool ActedOnByTerminal(uint32_t Code) {
  return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F) || Code == 0xFFF0 || Code == 0xFFF1;
}

std::string TerminalText(std::string_view Text) { return Shown(Text, false); }

std::string TerminalLines(std::string_view Text) { return Shown(Text, true); }

}  // namespace host
