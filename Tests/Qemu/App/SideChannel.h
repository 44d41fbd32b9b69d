// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bytes to the harness outside the console: QEMU's debug-console port, read
// by the harness on its own socket. Used while the driver owns the console.
#pragma once

#include "Uefi/UefiBaseType.h"

VOID SideWrite(const CHAR8 *Text);
VOID SideWriteNumber(UINT64 Value);
// One UCS-2 character as UTF-8.
VOID SideWriteChar(CHAR16 Character);
