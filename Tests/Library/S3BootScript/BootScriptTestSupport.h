// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared steps of the boot-script tests: the boot-time start-up on the test
// machine, the table as bytes, and entries of a given size.
#pragma once

#include <cstring>
#include <vector>

#include "Guid/BootScript.h"
#include "PlatformTestMachine.h"
#include "S3BootScript/S3BootScript.h"

namespace bootscripttest {

inline uint8_t *TableBytes() { return (uint8_t *)(uintptr_t)gBootScriptState->ScriptBase; }

inline uint32_t HeaderTotal() {
  uint32_t Total;
  std::memcpy(&Total, TableBytes() + OFFSET_OF(BOOT_SCRIPT_TABLE_HEADER, TableLength), sizeof(Total));
  return Total;
}

// One 32-bit register write: the 23-byte entry the flash probe records.
inline EFI_STATUS RecordRegister(UINT64 Address, UINT32 Value) { return RecordMemWrite(2, Address, 1, &Value); }

// A byte-wide entry of exactly Length bytes (19 to 255).
inline EFI_STATUS RecordEntryOfLength(UINTN Length, UINT8 Fill = 0x3C) {
  std::vector<UINT8> Data(Length - sizeof(BOOT_SCRIPT_MEM_WRITE), Fill);
  return RecordMemWrite(0, 0xFED00000, Data.size(), Data.data());
}

}  // namespace bootscripttest
