// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a .uni string source the way a person reads it, independently of the
// generator: language -> string ID (order of first appearance) -> text.
#pragma once

#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

// Turns the #string lines of a source into lookup tables. ReadUniSource takes one line at a time
// and skips those that do not match: it numbers the string ID, records a new language, and stores
// the quoted text once DecodeUniText has resolved its escapes and turned UTF-8 into 16-bit units.
// Numbers are shared by all languages, so a language has a gap where an ID has no text.
struct UniSource {
  std::vector<std::string> Languages;  // order of first appearance
  std::map<std::string, unsigned> Ids;
  std::map<std::string, std::map<unsigned, std::u16string>> Strings;
  unsigned MaxId = 0;
};

inline std::u16string DecodeUniText(const std::string &Raw) {
  std::string Utf8;
  for (size_t I = 0; I < Raw.size(); I++) {
    if (Raw[I] != '\\') {
      Utf8 += Raw[I];
    } else if (Raw.compare(I, 5, "\\wide") == 0) {
      // These bytes become U+FFF1 in the second pass, and those for \narrow become U+FFF0. The
      // loop's own increment skips the last character of the escape.
      Utf8 += "\xEF\xBF\xB1";
      I += 4;
    } else if (Raw.compare(I, 7, "\\narrow") == 0) {
      Utf8 += "\xEF\xBF\xB0";
      I += 6;
    } else {
      // A lone backslash at the end of the text makes at() throw std::out_of_range.
      char C = Raw.at(++I);
      Utf8 += C == 'n' ? '\n' : C == 'r' ? '\r' : C == 't' ? '\t' : C;
    }
  }
  std::u16string Out;
  for (size_t I = 0; I < Utf8.size();) {
    unsigned char B = Utf8[I];
    unsigned Code, Extra;
    if (B < 0x80) {
      Code = B, Extra = 0;
    } else if ((B & 0xE0) == 0xC0) {
      Code = B & 0x1F, Extra = 1;
    } else {
      Code = B & 0x0F, Extra = 2;
    }
    for (unsigned K = 1; K <= Extra; K++) {
      Code = (Code << 6) | (Utf8.at(I + K) & 0x3F);
    }
    Out.push_back((char16_t)Code);
    I += Extra + 1;
  }
  return Out;
}

inline UniSource ReadUniSource(const std::string &Path) {
  std::ifstream In(Path);
  if (!In) {
    throw std::runtime_error("cannot read " + Path);
  }
  static const std::regex Entry(R"re(^#string\s+(\w+)\s+#language\s+([\w-]+)\s+"(.*)"\s*$)re");
  UniSource Source;
  std::string Line;
  while (std::getline(In, Line)) {
    std::smatch M;
    if (!std::regex_match(Line, M, Entry)) {
      continue;
    }
    // The size is read before the insertion, so the first ID gets 1. For a known ID emplace
    // changes nothing and It leads to the number given earlier.
    auto [It, New] = Source.Ids.emplace(M[1].str(), (unsigned)Source.Ids.size() + 1);
    if (Source.Strings.find(M[2].str()) == Source.Strings.end()) {
      Source.Languages.push_back(M[2].str());
    }
    Source.Strings[M[2].str()][It->second] = DecodeUniText(M[3].str());
    Source.MaxId = std::max(Source.MaxId, It->second);
  }
  return Source;
}
