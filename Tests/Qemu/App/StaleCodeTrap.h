// SPDX-License-Identifier: BSD-2-Clause-Patent
// Catches code of an unloaded image that still runs. The freed pages of the
// image are claimed back and each filled with a slide of no-ops ending in a
// jump to a counter here, so that any call into the old range (a notify
// function, a protocol member) returns normally and is counted instead of
// running whatever the memory now holds.
#pragma once

#include "Uefi/UefiBaseType.h"

// Claims every still-free page of [Base, Base + Size) and arms the slide in
// it. Returns the number of pages trapped; *Pages gets the number in the range.
UINTN ArmStaleCodeTrap(UINT64 Base, UINT64 Size, UINTN *Pages);
// Gives the claimed pages back.
VOID DisarmStaleCodeTraps(VOID);
// Calls that reached the counter since the first trap was armed, the
// self-test's own call not counted.
UINTN StaleCodeCalls(VOID);
// Calls into the middle of a trapped page and confirms the counter saw it:
// proof that the trap catches rather than faults. FALSE when nothing is armed.
BOOLEAN StaleCodeTrapSelfTest(VOID);
