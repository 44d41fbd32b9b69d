// SPDX-License-Identifier: BSD-2-Clause-Patent
// Boot-script decoding and its text form.
#include "BootScript/BootScriptReader.h"

#include <cstring>

#include "Guid/BootScript.h"
#include "HexText.h"

using host::Hex;

namespace emu {

namespace {

// Turns the bytes of a boot-script table into entries, and entries into text. DecodeBootScript
// walks from offset 0, each entry's length byte giving the step to the next, and reads the wider
// fields through Load, which copies them because an entry may start at any alignment. What was
// decoded before a problem is kept, so FormatBootScript can list those entries and put the problem
// on the last line.
template <typename T>
T Load(const uint8_t *P) {
  T Value;
  std::memcpy(&Value, P, sizeof(T));
  return Value;
}

}  // namespace

BootScriptTable DecodeBootScript(const uint8_t *Table, uint64_t Size) {
  BootScriptTable Result;
  uint64_t Offset = 0;
  while (Offset + sizeof(BOOT_SCRIPT_ENTRY_HEADER) <= Size) {
    const uint8_t *P = Table + Offset;
    BootScriptEntry E;
    E.Offset = (uint32_t)Offset;
    E.OpCode = Load<uint16_t>(P);
    E.Length = P[2];
    // The length includes the header, so a smaller one is invalid, and zero would keep the loop at
    // the same offset forever.
    if (E.Length < sizeof(BOOT_SCRIPT_ENTRY_HEADER)) {
      Result.Problem = "entry length " + std::to_string(E.Length) + " at offset " + std::to_string(Offset);
      return Result;
    }
    // Checked before any field past the header is read. An entry may end exactly at Size.
    if (Offset + E.Length > Size) {
      Result.Problem = "entry at offset " + std::to_string(Offset) + " runs past the table";
      return Result;
    }
    // A known opcode whose length is too short for its structure matches neither branch; it is
    // still listed, with its fields left at zero.
    if (E.OpCode == BOOT_SCRIPT_TABLE_OPCODE && E.Length >= sizeof(BOOT_SCRIPT_TABLE_HEADER)) {
      E.TableLength = Load<uint32_t>(P + OFFSET_OF(BOOT_SCRIPT_TABLE_HEADER, TableLength));
    } else if (E.OpCode == BOOT_SCRIPT_MEM_WRITE_OPCODE && E.Length >= sizeof(BOOT_SCRIPT_MEM_WRITE)) {
      E.Width = Load<uint32_t>(P + OFFSET_OF(BOOT_SCRIPT_MEM_WRITE, Width));
      E.Count = Load<uint32_t>(P + OFFSET_OF(BOOT_SCRIPT_MEM_WRITE, Count));
      E.Address = Load<uint64_t>(P + OFFSET_OF(BOOT_SCRIPT_MEM_WRITE, Address));
      E.Data.assign(P + sizeof(BOOT_SCRIPT_MEM_WRITE), P + E.Length);
    }
    // The terminator is stored as an entry too; bytes after it are not looked at.
    Result.Entries.push_back(E);
    Offset += E.Length;
    if (E.OpCode == BOOT_SCRIPT_TERMINATE_OPCODE) {
      Result.Terminated = true;
      return Result;
    }
  }
  // Also reached when the table is empty or its remaining bytes are too few for a header.
  Result.Problem = "no terminator within " + std::to_string(Size) + " bytes";
  return Result;
}

std::string FormatBootScriptEntry(const BootScriptEntry &E) {
  std::string Line =
      "offset " + std::to_string(E.Offset) + " opcode " + Hex(E.OpCode, 4) + " length " + std::to_string(E.Length);
  if (E.OpCode == BOOT_SCRIPT_TABLE_OPCODE) {
    Line += " total " + std::to_string(E.TableLength);
  } else if (E.OpCode == BOOT_SCRIPT_MEM_WRITE_OPCODE) {
    Line += " width " + std::to_string(E.Width) + " count " + std::to_string(E.Count) + " address " +
            Hex(E.Address, 8) + " data";
    // Data shown as the units of the width code, little-endian.
    size_t Unit = (size_t)1 << (E.Width & 3);
    // Width code 2 gives units of 4 bytes, so 78 56 34 12 is shown as the value 12345678 in hex.
    // Bytes left over after the last whole unit are not shown.
    for (size_t I = 0; I + Unit <= E.Data.size(); I += Unit) {
      uint64_t Value = 0;
      std::memcpy(&Value, E.Data.data() + I, Unit);
      Line += " " + Hex(Value, (int)Unit * 2);
    }
  }
  return Line;
}

std::string FormatBootScript(const BootScriptTable &Table) {
  std::string Text;
  for (const BootScriptEntry &E : Table.Entries) {
    Text += FormatBootScriptEntry(E) + "\n";
  }
  if (!Table.Problem.empty()) {
    Text += "(" + Table.Problem + ")\n";
  }
  return Text;
}

}  // namespace emu
