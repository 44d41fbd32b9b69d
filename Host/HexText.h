// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one hexadecimal form of numbers in the emulator's and the programs'
// messages: "0x" and upper-case digits, at least Digits of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

inline std::string Hex(uint64_t Value, int Digits = 0) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, (unsigned long long)Value);
  return Text;
}

}  // namespace host
