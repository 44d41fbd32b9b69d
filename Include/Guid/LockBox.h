// SPDX-License-Identifier: BSD-2-Clause-Patent
// Messages of the SMM lock-box service, sent through
// EFI_SMM_COMMUNICATION_PROTOCOL. Each message is the communicate header
// followed by one parameter block; the block's size is both MessageLength and
// DataLength. The handler answers in ReturnStatus (and, for a restore, in
// Length).
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gLockBoxCommunicationGuid = {
    0x2A3CFEBD, 0x27E8, 0x4D0A, {0x8B, 0x79, 0xD6, 0x88, 0xC2, 0xA3, 0xE1, 0xC0}};

#define LOCK_BOX_COMMAND_SAVE 1U
#define LOCK_BOX_COMMAND_UPDATE 2U
#define LOCK_BOX_COMMAND_RESTORE 3U
#define LOCK_BOX_COMMAND_SET_ATTRIBUTES 4U

// Restore to the address the lock box was saved from.
#define LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE 0x1ULL
#define LockBoxRestoreInPlace LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE

// Written before sending; a handler that does not answer leaves it.
#define LOCK_BOX_NO_ANSWER 0xFFFFFFFFFFFFFFFFULL

typedef struct {
  UINT32 Command;
  UINT32 DataLength;
  UINT64 ReturnStatus;
} LOCK_BOX_PARAMETER_HEADER;
static_assert(sizeof(LOCK_BOX_PARAMETER_HEADER) == 16, "LOCK_BOX_PARAMETER_HEADER");

typedef struct {
  LOCK_BOX_PARAMETER_HEADER Header;
  EFI_GUID Guid;
  UINT64 Buffer;
  UINT64 Length;
} LOCK_BOX_PARAMETER_SAVE;
static_assert(sizeof(LOCK_BOX_PARAMETER_SAVE) == 48, "save block");

typedef struct {
  LOCK_BOX_PARAMETER_HEADER Header;
  EFI_GUID Guid;
  UINT64 Offset;
  UINT64 Buffer;
  UINT64 Length;
} LOCK_BOX_PARAMETER_UPDATE;
static_assert(sizeof(LOCK_BOX_PARAMETER_UPDATE) == 56, "update block");

typedef struct {
  LOCK_BOX_PARAMETER_HEADER Header;
  EFI_GUID Guid;
  UINT64 Buffer;
  UINT64 Length;
} LOCK_BOX_PARAMETER_RESTORE;
static_assert(sizeof(LOCK_BOX_PARAMETER_RESTORE) == 48, "restore block");

typedef struct {
  LOCK_BOX_PARAMETER_HEADER Header;
  EFI_GUID Guid;
  UINT64 Attributes;
} LOCK_BOX_PARAMETER_SET_ATTRIBUTES;
static_assert(sizeof(LOCK_BOX_PARAMETER_SET_ATTRIBUTES) == 40, "set-attributes block");

// One message: communicate header (GUID, length) and the largest block. The
// size passed to Communicate is 24 + the block's own size.
typedef struct {
  EFI_GUID HeaderGuid;
  UINT64 MessageLength;
  union {
    LOCK_BOX_PARAMETER_HEADER Header;
    LOCK_BOX_PARAMETER_SAVE Save;
    LOCK_BOX_PARAMETER_UPDATE Update;
    LOCK_BOX_PARAMETER_RESTORE Restore;
    LOCK_BOX_PARAMETER_SET_ATTRIBUTES SetAttributes;
  } Parameter;
} LOCK_BOX_MESSAGE;
#define LOCK_BOX_MESSAGE_HEADER_SIZE 24U

static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, MessageLength) == 16, "MessageLength at 16");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Header.Command) == 24, "Command at 24");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Header.DataLength) == 28, "DataLength at 28");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Header.ReturnStatus) == 32, "ReturnStatus at 32");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Save.Guid) == 40, "Guid at 40");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Save.Buffer) == 56, "save fields at 56");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Update.Offset) == 56, "update fields at 56");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.Restore.Buffer) == 56, "restore fields at 56");
static_assert(OFFSET_OF(LOCK_BOX_MESSAGE, Parameter.SetAttributes.Attributes) == 56, "attributes at 56");
static_assert(sizeof(LOCK_BOX_MESSAGE) == 24 + 56, "room for the largest block");
