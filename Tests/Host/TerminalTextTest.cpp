// SPDX-License-Identifier: BSD-2-Clause-Patent
// Outside text on a terminal: every control and every byte outside
// well-formed UTF-8 becomes one light shade; everything else is kept as is.
#include <gtest/gtest.h>

#include <string>

#include "TerminalText.h"

namespace {

const std::string S = host::kShownInsteadUtf8;

TEST(TerminalTextTest, ControlsAndMalformedBytesBecomeOneShade) {
  const struct {
    const char *What;
    std::string In;
    std::string Out;
  } Cases[] = {
      {"plain and well-formed UTF-8", "Tavro 1.02 \xC3\xA9\xE2\x94\x8C\xF0\x9F\x98\x80",
       "Tavro 1.02 \xC3\xA9\xE2\x94\x8C\xF0\x9F\x98\x80"},
      {"clear screen", "1.0\x1B[2J", "1.0" + S + "[2J"},
      {"OSC window title", "\x1B]0;owned\x07", S + "]0;owned" + S},
      {"CR, LF, TAB, BS, DEL", "a\rb\nc\td\be\x7F", "a" + S + "b" + S + "c" + S + "d" + S + "e" + S},
      {"NUL inside", std::string("a\0b", 3), "a" + S + "b"},
      {"C1 CSI written as UTF-8",
       "x\xC2\x9B"
       "2J",
       "x" + S + "2J"},
      {"C1 CSI as a lone byte",
       "x\x9B"
       "2J",
       "x" + S + "2J"},
      {"last C1 and first after it", "\xC2\x9F\xC2\xA0", S + "\xC2\xA0"},
      {"glyph-width controls", "\xEF\xBF\xB0\xEF\xBF\xB1", S + S},
      {"overlong ESC", "\xC0\x9B\xE0\x80\x9B", S + S + S + S + S},
      {"surrogate", "\xED\xA0\x80", S + S + S},
      {"past U+10FFFF", "\xF4\x90\x80\x80", S + S + S + S},
      {"cut short at the end", "ab\xE2\x94", "ab" + S + S},
      {"Latin-1 byte", "caf\xE9!", "caf" + S + "!"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(host::TerminalText(Case.In), Case.Out) << Case.What;
  }
}

TEST(TerminalTextTest, TextOfSeveralLinesKeepsItsLineFeedsOnly) {
  EXPECT_EQ(host::TerminalLines("row 1\x1B[H\nrow 2\r\n"), "row 1" + S + "[H\nrow 2" + S + "\n");
}

}  // namespace
