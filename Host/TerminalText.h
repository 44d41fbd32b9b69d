// SPDX-License-Identifier: BSD-2-Clause-Patent
// Text from outside (file names, BVDT strings, values given on a command
// line) written to a terminal without the terminal acting on it: no escape
// sequence can clear the screen, move the cursor, set the window title or
// change later output. Every character a terminal acts on instead of showing
// (the C0 controls, DEL, the C1 controls, and the glyph-width controls the
// update screen also refuses) and every byte that is not part of well-formed
// UTF-8 is shown as U+2591, the light shade the update screen draws for them:
// one visible form wherever outside text is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

constexpr const char *kShownInsteadUtf8 = "\xE2\x96\x91";  // U+2591

// True for a character code that a terminal would act on rather than show.
bool ActedOnByTerminal(uint32_t Code);

// Text as it may be written to a terminal; one line: a line feed is shown too.
std::string TerminalText(std::string_view Text);
// The same for text of several lines: its line feeds are kept.
std::string TerminalLines(std::string_view Text);

}  // namespace host
