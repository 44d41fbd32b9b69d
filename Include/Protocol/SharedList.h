// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared list-head protocol: its interface is one doubly-linked list head
// that firmware modules share. The first module that finds none installs an
// empty one (both links pointing at the head).
#pragma once

#include "Uefi/UefiBaseType.h"

typedef struct LIST_ENTRY {
  struct LIST_ENTRY *ForwardLink;
  struct LIST_ENTRY *BackLink;
} LIST_ENTRY;
static_assert(sizeof(LIST_ENTRY) == 16, "LIST_ENTRY");
static_assert(OFFSET_OF(LIST_ENTRY, BackLink) == 8, "BackLink");

inline constexpr EFI_GUID gSharedListGuid = {
    0xD1D417D5, 0x5264, 0x4369, {0xA3, 0x83, 0xF5, 0xF3, 0xC6, 0x19, 0x49, 0x28}};
