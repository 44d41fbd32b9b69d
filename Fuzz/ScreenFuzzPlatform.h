// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform the screen fuzzers draw on: one per process, the
// default flash BVDT, a 100 x 31 console; the screen's state is set up by the
// routines RunUpdateScreen is built from, and positions come from its layout.
// Inputs are drawn over one fixed picture, restored before each, and every
// picture is compared with the one the same lengths of plain text give:
// outside text may change nothing but the cells of its own fields.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "FileField.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Flash/FlashWindow.h"
#include "FuzzPlatform.h"
#include "ScreenLayout.h"
#include "ServiceSteps.h"
#include "UpdateFileView.h"
#include "UpdateScreen.h"

// Each print of the screen takes and zeroes a fresh 64 KiB pool buffer. With
// AddressSanitizer's default 256 MiB quarantine each of them was memory the
// cache had not seen, and zeroing it took a quarter of every input. A 1 MiB
// quarantine still holds the last dozen or so freed print buffers, and many
// more small blocks, poisoned; a use after free of older ones shows only
// while their memory is not yet handed out again. ASAN_OPTIONS overrides it
// (quarantine_size_mb=256 reproduces a crash with the default window).
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=1"; }

inline emu::Platform &ScreenFuzzPlatform() {
  static emu::Platform *Machine = [] {
    emu::Platform *M = NewFuzzPlatform();
    // The screen zeroes a 64 KiB buffer for every print; garbage in its first
    // 4 KiB still shows any reliance on fresh pool being zero.
    M->Memory().SetPoolFillLimit(4096);
    emu::FlashWindow::Get().Reset();
    StartServiceSteps(M->SystemTable());
    M->Console().SetMode(2);  // 100 x 31
    return M;
  }();
  return *Machine;
}

// The picture every input is drawn over: a fresh call's screen, redrawn.
inline const emu::TextConsole::Picture &ScreenFuzzBase() {
  static const emu::TextConsole::Picture Base = [] {
    emu::Platform &Machine = ScreenFuzzPlatform();
    static CHAR16 Option[OPTION_TEXT_CHARACTERS + 1] = {};
    StartScreenCall(Option);
    RedrawScreen(FocusFileField);
    return Machine.Console().Save();
  }();
  return Base;
}

// Characters the console acts on rather than shows.
inline bool ConsoleActsOn(CHAR16 Char) { return Char < 0x20 || Char == 0x7F || Char == 0xFFF0 || Char == 0xFFF1; }

// The fields text from outside may fill: the file field (file text, a blank,
// the option text) and the values of either identity block.
enum OutsideField : unsigned { kFileField = 1, kUpdateIdentity = 2, kFlashIdentity = 4 };

inline bool InOutsideField(unsigned Fields, UINTN Column, UINTN Row) {
  const SCREEN_LAYOUT *Layout = CurrentLayout();
  const UINTN Left = Layout->LeftColumn;
  if ((Fields & kFileField) && Row == Layout->FileRow) {
    const UINTN First = Left + FILE_FIELD_COLUMN_OFFSET;
    return Column >= First && Column < First + FILE_FIELD_CELLS;
  }
  const struct {
    unsigned Field;
    UINTN First;
  } Blocks[] = {{kUpdateIdentity, Layout->UpgradeSystemRow}, {kFlashIdentity, Layout->CurrentSystemRow}};
  for (const auto &Block : Blocks) {
    if ((Fields & Block.Field) && (Row == Block.First || Row == Block.First + 1)) {
      const UINTN First = Left + SCREEN_VALUE_COLUMN_OFFSET;
      return Column >= First && Column < First + SCREEN_IDENTITY_CHARACTERS - 1;
    }
  }
  return false;
}

// Aborts unless Drawn and Plain agree on every cell outside Fields, on the
// attribute of every cell, on the cursor and on the current attribute.
inline void RequireOnlyFieldsDiffer(const emu::TextConsole::Picture &Drawn, const emu::TextConsole::Picture &Plain,
                                    unsigned Fields) {
  if (Drawn.Columns != Plain.Columns || Drawn.Rows != Plain.Rows || Drawn.Mode.Attribute != Plain.Mode.Attribute ||
      Drawn.Mode.CursorColumn != Plain.Mode.CursorColumn || Drawn.Mode.CursorRow != Plain.Mode.CursorRow ||
      Drawn.Mode.CursorVisible != Plain.Mode.CursorVisible) {
    fprintf(stderr, "outside text moved the cursor or changed the attribute\n");
    abort();
  }
  for (UINTN Row = 0; Row < Drawn.Rows; Row++) {
    for (UINTN Column = 0; Column < Drawn.Columns; Column++) {
      const emu::TextCell &A = Drawn.Cells[Row * Drawn.Columns + Column];
      const emu::TextCell &B = Plain.Cells[Row * Drawn.Columns + Column];
      if (A.Attribute != B.Attribute || (A.Char != B.Char && !InOutsideField(Fields, Column, Row))) {
        fprintf(stderr, "outside text changed the cell at column %u row %u\n", (unsigned)Column, (unsigned)Row);
        abort();
      }
    }
  }
}

// Aborts when pool taken after Sequence is still held.
inline void RequireNoPoolSince(emu::Platform &Machine, uint64_t Sequence) {
  if (!Machine.Memory().Leaks(std::nullopt, emu::AllocationKind::Pool, Sequence).empty()) {
    fprintf(stderr, "pool taken while drawing was not given back\n");
    abort();
  }
}
