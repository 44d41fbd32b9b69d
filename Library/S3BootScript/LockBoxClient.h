// SPDX-License-Identifier: BSD-2-Clause-Patent
// Client of the SMM lock-box service: each call checks its arguments
// (EFI_INVALID_PARAMETER, nothing sent), needs EFI_SMM_COMMUNICATION_PROTOCOL
// (EFI_NOT_STARTED without it) and runtime-services-data pool for the message
// (EFI_OUT_OF_RESOURCES without it), sends one message and returns the
// handler's ReturnStatus (all ones when the handler did not answer).
#pragma once

#include "Guid/LockBox.h"

EFI_STATUS LockBoxSave(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length);
EFI_STATUS LockBoxUpdate(const EFI_GUID *Guid, UINTN Offset, const VOID *Buffer, UINTN Length);
// Buffer and Length both null restore to the saved place; otherwise *Length is
// the buffer's size on entry and the handler's answer on return.
EFI_STATUS LockBoxRestore(const EFI_GUID *Guid, VOID *Buffer, UINTN *Length);
// Only LockBoxRestoreInPlace (bit 0) may be set.
EFI_STATUS LockBoxSetAttributes(const EFI_GUID *Guid, UINT64 Attributes);
