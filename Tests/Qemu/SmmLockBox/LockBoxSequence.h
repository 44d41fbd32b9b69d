// SPDX-License-Identifier: BSD-2-Clause-Patent
// One fixed sequence of lock-box messages, sent through the driver's lock-box
// client and, for the transport, raw from memory of each kind: run by the
// test driver on OVMF's SMM build and by a host program on the emulated
// platform, each printing one line per answer, so that the QEMU scenario
// can compare the two. Lines hold statuses and bytes, never addresses.
#pragma once

#include "Uefi/UefiTables.h"

typedef VOID (*LOCK_BOX_LINE)(const CHAR8 *Text);

// Before the lock: save, a second save, set attributes, updates, restores.
VOID RunLockBoxesBeforeLock(LOCK_BOX_LINE Line);
// After the platform has locked SMM: what is refused and what still answers.
VOID RunLockBoxesAfterLock(LOCK_BOX_LINE Line);
