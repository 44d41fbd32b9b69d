// SPDX-License-Identifier: BSD-2-Clause-Patent
// Terminal keys for the emulated ConIn.
#include "TerminalKeys.h"

#include <cstdio>
#include <cstdlib>

namespace fus {

// Copies the emulated console into a plain snapshot and installs a key source that draws that
// snapshot before each blocking read of a terminal key, so the user sees the current screen while
// the program waits.
ConsoleSnapshot SnapshotOf(const emu::TextConsole &Console) {
  ConsoleSnapshot Snapshot;
  Snapshot.Columns = static_cast<int>(Console.Columns());
  Snapshot.Rows = static_cast<int>(Console.Rows());
  Snapshot.Cells.reserve(Console.Columns() * Console.Rows());
  for (UINTN Row = 0; Row < Console.Rows(); Row++) {
    for (UINTN Column = 0; Column < Console.Columns(); Column++) {
      emu::TextCell Cell = Console.Cell(Column, Row);
      Snapshot.Cells.push_back({Cell.Char, Cell.Attribute});
    }
  }
  Snapshot.CursorColumn = Console.Mode().CursorColumn;
  Snapshot.CursorRow = Console.Mode().CursorRow;
  Snapshot.CursorVisible = Console.Mode().CursorVisible != 0;
  return Snapshot;
}

void FeedKeysFromTerminal(emu::Platform &Machine) {
  Machine.Keys().SetKeySource([&Machine](EFI_INPUT_KEY &Key) {
    RenderConsole(SnapshotOf(Machine.Console()));
    std::optional<EFI_INPUT_KEY> Read = ReadTerminalKey();
    if (!Read) {
      // Comes before the message so that it prints below the drawn console on a restored terminal;
      // a second restore at exit does no harm, as RestoreTerminal is idempotent.
      RestoreTerminal();
      std::fprintf(stderr, "flash-update-emu: the terminal's input ended while the screen waited for a key\n");
      std::exit(3);
    }
    Key = *Read;
    return true;
  });
}

}  // namespace fus
