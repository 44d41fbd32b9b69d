// SPDX-License-Identifier: BSD-2-Clause-Patent
// memset and memcpy for the image: the compiler emits calls to them for
// structure copies and zeroing, and a freestanding image has no C library.
#include "BaseMemory.h"

extern "C" {

__attribute__((used)) void *memset(void *Buffer, int Value, unsigned long long Length) {
  return MemFill(Buffer, (UINTN)Length, (UINT8)Value);
}

__attribute__((used)) void *memcpy(void *Dest, const void *Src, unsigned long long Length) {
  return MemCopy(Dest, Src, (UINTN)Length);
}

__attribute__((used)) void *memmove(void *Dest, const void *Src, unsigned long long Length) {
  return MemCopy(Dest, Src, (UINTN)Length);
}
}
