// SPDX-License-Identifier: BSD-2-Clause-Patent
// The real terminal behind the main job: raw keyboard input turned into
// console keys, and the emulated console drawn with colours, box-drawing
// characters and the cursor. The terminal is restored on every way out:
// RestoreTerminal, normal exit (atexit) and every signal that ends the
// program (Ctrl-C included); on Ctrl-Z before the program stops, raw mode
// and the picture coming back when it continues in the foreground. A resize
// redraws; a terminal smaller than the console says so on its last row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/SimpleTextIn.h"

namespace fus {

struct ConsoleCell {
  char16_t Char = u' ';
  std::uint8_t Attribute = 0x07;
};

struct ConsoleSnapshot {
  int Columns = 0;
  int Rows = 0;
  std::vector<ConsoleCell> Cells;  // row by row
  int CursorColumn = 0;
  int CursorRow = 0;
  bool CursorVisible = false;
  bool operator==(const ConsoleSnapshot &Other) const;
};

// True when stdin and stdout are terminals and raw mode could be set.
bool StartTerminal();
bool TerminalActive();
// Idempotent; leaves the cursor below the last drawn console.
void RestoreTerminal();

// Redraws what changed since the last call.
void RenderConsole(const ConsoleSnapshot &Snapshot);

// Blocks for one key; nullopt when input has ended.
std::optional<EFI_INPUT_KEY> ReadTerminalKey();

// Terminal escape sequences for a console cell attribute (used by RenderConsole).
std::vector<int> AttributeToSgr(std::uint8_t Attribute);
void AppendUtf8(std::string *Out, char16_t Char);

}  // namespace fus
