// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared S3 boot script: its bookkeeping record (reached by other modules
// through a dynamic PCD, copied whole and saved in a lock box), the entry
// formats the resume-time executor reads, and the names of the PCD tokens and
// lock boxes. Entries are byte-packed and little-endian, with no gaps.
#pragma once

#include "Uefi/UefiBaseType.h"

typedef struct {
  UINT64 ScriptBase;    // start of the table; 0 until the first entry
  UINT32 ScriptLength;  // bytes recorded, header included, terminator not
  UINT16 ScriptPages;   // 4 KiB pages allocated for the table
  UINT8 Locked;         // closed and saved at the DXE SMM ready-to-lock event
  UINT8 SmmCopy;        // set in the SMM record once SMM recording took over
} BOOT_SCRIPT_STATE;
static_assert(sizeof(BOOT_SCRIPT_STATE) == 16, "BOOT_SCRIPT_STATE");
static_assert(OFFSET_OF(BOOT_SCRIPT_STATE, ScriptLength) == 8, "ScriptLength");
static_assert(OFFSET_OF(BOOT_SCRIPT_STATE, ScriptPages) == 12, "ScriptPages");
static_assert(OFFSET_OF(BOOT_SCRIPT_STATE, Locked) == 14, "Locked");
static_assert(OFFSET_OF(BOOT_SCRIPT_STATE, SmmCopy) == 15, "SmmCopy");

#define BOOT_SCRIPT_TABLE_OPCODE 0x00AAU
#define BOOT_SCRIPT_MEM_WRITE_OPCODE 0x0002U
#define BOOT_SCRIPT_TERMINATE_OPCODE 0x00FFU

#pragma pack(push, 1)
typedef struct {
  UINT16 OpCode;
  UINT8 Length;
} BOOT_SCRIPT_ENTRY_HEADER;

typedef struct {
  UINT16 OpCode;
  UINT8 Length;
  UINT16 Version;      // not written by this driver
  UINT32 TableLength;  // header and terminator included; 0 until first closed
  UINT32 Reserved;     // not written by this driver
} BOOT_SCRIPT_TABLE_HEADER;

typedef struct {
  UINT16 OpCode;
  UINT8 Length;
  UINT32 Width;
  UINT32 Count;
  UINT64 Address;
} BOOT_SCRIPT_MEM_WRITE;

typedef struct {
  UINT16 OpCode;
  UINT8 Length;
} BOOT_SCRIPT_TERMINATE;
#pragma pack(pop)

static_assert(sizeof(BOOT_SCRIPT_ENTRY_HEADER) == 3, "entry header");
static_assert(sizeof(BOOT_SCRIPT_TABLE_HEADER) == 13, "table header entry");
static_assert(OFFSET_OF(BOOT_SCRIPT_TABLE_HEADER, TableLength) == 5, "total length at 5");
static_assert(sizeof(BOOT_SCRIPT_MEM_WRITE) == 19, "memory-write head");
static_assert(OFFSET_OF(BOOT_SCRIPT_MEM_WRITE, Width) == 3, "width at 3");
static_assert(OFFSET_OF(BOOT_SCRIPT_MEM_WRITE, Count) == 7, "count at 7");
static_assert(OFFSET_OF(BOOT_SCRIPT_MEM_WRITE, Address) == 11, "address at 11");
static_assert(sizeof(BOOT_SCRIPT_TERMINATE) == 3, "terminator");

// The length byte bounds one entry: 255 - 19 bytes of data.
#define BOOT_SCRIPT_MEM_WRITE_MAX_DATA 236U

inline constexpr EFI_GUID gBootScriptTokenSpaceGuid = {
    0xA1AFF049, 0xFDEB, 0x442A, {0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC}};
#define BootScriptStateToken 0x30000U
#define SmmBootScriptStateToken 0x30001U

inline constexpr EFI_GUID gScriptLockBoxGuid = {
    0xAEA6B965, 0xDCF5, 0x4311, {0xB4, 0xB8, 0x0F, 0x12, 0x46, 0x44, 0x94, 0xD2}};
inline constexpr EFI_GUID gScriptCopyLockBoxGuid = {
    0xB5AF1D7A, 0xB8CF, 0x4EB3, {0x89, 0x25, 0xA8, 0x20, 0xE1, 0x6B, 0x68, 0x7D}};
inline constexpr EFI_GUID gScriptAddressLockBoxGuid = {
    0x1810AB4A, 0x2314, 0x4DF6, {0x81, 0xEB, 0x67, 0xC6, 0xEC, 0x05, 0x85, 0x91}};
