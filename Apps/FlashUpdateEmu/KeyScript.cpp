// SPDX-License-Identifier: BSD-2-Clause-Patent
// Parsing of --keys lists.
#include "KeyScript.h"

#include <map>

namespace fus {

namespace {

// Built on the first call and then shared. A key carries either a scan code or a character, with
// the other half null. Names match exactly, so "tab" is not found.
const std::map<std::string, EFI_INPUT_KEY> &NamedKeys() {
  static const std::map<std::string, EFI_INPUT_KEY> Keys = {
      {"TAB", {SCAN_NULL, CHAR_TAB}},   {"ENTER", {SCAN_NULL, CHAR_CARRIAGE_RETURN}},
      {"ESC", {SCAN_ESC, CHAR_NULL}},   {"BS", {SCAN_NULL, CHAR_BACKSPACE}},
      {"UP", {SCAN_UP, CHAR_NULL}},     {"DOWN", {SCAN_DOWN, CHAR_NULL}},
      {"LEFT", {SCAN_LEFT, CHAR_NULL}}, {"RIGHT", {SCAN_RIGHT, CHAR_NULL}},
      {"SPACE", {SCAN_NULL, u' '}},
  };
  return Keys;
}

}  // namespace

// An empty list is a valid script without keys and differs from nullopt, which means a bad item.
std::optional<std::vector<EFI_INPUT_KEY>> ParseKeyList(const std::string &List, std::string *Error) {
  std::vector<EFI_INPUT_KEY> Keys;
  if (List.empty()) {
    return Keys;
  }
  size_t Start = 0;
  for (;;) {
    size_t Comma = List.find(',', Start);
    // A comma right after a separator is the key itself: "a,,,b" types a comma.
    if (Comma == Start && Start < List.size()) {
      // In "a,,,b" the second item starts at index 2, itself a comma; searching on from 3 finds
      // the separator there, so the item is "," and the next one starts at 4. A trailing comma, as
      // in "a,", leaves an empty item, which is refused.
      Comma = List.find(',', Start + 1);
    }
    std::string Item = List.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
    auto Named = NamedKeys().find(Item);
    if (Named != NamedKeys().end()) {
      Keys.push_back(Named->second);
    } else if (Item.size() == 1 && Item[0] >= 0x21 && Item[0] <= 0x7E) {
      Keys.push_back({SCAN_NULL, static_cast<CHAR16>(Item[0])});
    } else {
      *Error = "unknown key name \"" + Item +
               "\" (use TAB, ENTER, ESC, BS, UP, DOWN, LEFT, RIGHT, SPACE or one "
               "printable character)";
      return std::nullopt;
    }
    if (Comma == std::string::npos) {
      break;
    }
    Start = Comma + 1;
  }
  return Keys;
}

}  // namespace fus
